// Where the programs find their files: the place file that answers, and
// the files installed with them.
#pragma once

#include <filesystem>
#include <string_view>

namespace tessavon {

// The place file the programs use: diming.rar in the current directory;
// where there is none, the user's own, $XDG_DATA_HOME/tessavon/diming.rar
// (~/.local/share/tessavon/diming.rar when XDG_DATA_HOME is not set); where
// there is none either, the sample table installed with the program.
struct PlaceFileChoice {
  std::filesystem::path path;
  bool here = false;    // diming.rar in the current directory
  bool sample = false;  // the sample table
};
PlaceFileChoice chooseplacefile();
std::filesystem::path sampleplacefile();

// $XDG_DATA_HOME/tessavon/diming.rar, or ~/.local/share/tessavon/diming.rar;
// empty when neither variable names a folder.
std::filesystem::path userplacefile();

// A file installed with the program, in <prefix>/share/tessavon beside
// <prefix>/bin where the program runs from (in the build tree as well).
std::filesystem::path installedfile(std::string_view name);

inline constexpr const char* placefilename = "diming.rar";

}  // namespace tessavon
