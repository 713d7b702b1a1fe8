#include "placedata/locate.h"

#include <cstdlib>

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

std::filesystem::path userplacefile() {
  // The XDG base directory rules: only an absolute XDG_DATA_HOME counts.
  const char* data = std::getenv("XDG_DATA_HOME");
  std::filesystem::path folder;
  if (data && std::filesystem::path(data).is_absolute()) {
    folder = data;
  } else if (const char* home = std::getenv("HOME"); home && std::filesystem::path(home).is_absolute()) {
    folder = std::filesystem::path(home) / ".local" / "share";
  } else {
    return {};
  }
  return folder / "tessavon" / placefilename;
}

PlaceFileChoice chooseplacefile() {
  // A name that is there in any way, a link to nowhere too, is the one
  // that answers; its faults are reported, not passed over.
  auto there = [](const std::filesystem::path& path) {
    std::error_code error;
    return !path.empty() &&
           std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
  };
  if (there(placefilename)) return {placefilename, true, false};
  if (const auto user = userplacefile(); there(user)) return {user, false, false};
  return {sampleplacefile(), false, true};
}

}  // namespace tessavon
