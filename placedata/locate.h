// Where the programs find their files: the place file that answers, and
// the files installed with them.
#pragma once

#include <filesystem>
#include <string_view>

namespace tessavon {

// The place file the programs use: diming.rar in the current directory,
// or, when there is no such file, the sample table installed with the
// program.
struct PlaceFileChoice {
  std::filesystem::path path;
  bool sample = false;
};
PlaceFileChoice chooseplacefile();
std::filesystem::path sampleplacefile();

// A file installed with the program, in <prefix>/share/tessavon beside
// <prefix>/bin where the program runs from (in the build tree as well).
std::filesystem::path installedfile(std::string_view name);

inline constexpr const char* placefilename = "diming.rar";

}  // namespace tessavon
