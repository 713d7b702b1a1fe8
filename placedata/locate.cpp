#include "placedata/locate.h"

namespace tessavon {

std::filesystem::path installedfile(std::string_view name) {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::filesystem::path(TESSAVON_SHARE_FULLDIR) / name;
  // The programs live in <prefix>/bin and the table in <prefix>/share/tessavon,
  // in the build tree as where they are installed.
  auto prefix = executable.parent_path();
  for ([[maybe_unused]] const auto& part : std::filesystem::path(TESSAVON_BIN_SUBDIR)) {
    prefix = prefix.parent_path();
  }
  return prefix / TESSAVON_SHARE_SUBDIR / name;
}

std::filesystem::path sampleplacefile() { return installedfile(placefilename); }

PlaceFileChoice chooseplacefile() {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(placefilename, error);
  if (status.type() == std::filesystem::file_type::not_found) return {sampleplacefile(), true};
  return {placefilename, false};
}

}  // namespace tessavon
