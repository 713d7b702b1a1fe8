// Reading a whole input and writing a whole output for diming import:
// every error is an error, naming the file, and a file is replaced only
// when its new bytes are all written.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tessavon {

struct FileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The bytes of a file, or of standard input for "-". Throws FileError
// naming the input ("<stdin>" for "-") on any error, a read error halfway
// included.
std::string readwhole(const std::string& input);

// Writes bytes to target:
//   "-"                      standard output
//   a character device, a FIFO  opened and written directly
//   a regular file, or a link to one  a new file in the folder of the file
//                            the target names, given its mode and (where
//                            allowed) owner, renamed over it when complete;
//                            a link stays a link
//   nothing yet              a new file, created the same way
// and refuses anything else (a folder, a link to nothing, a socket). Throws
// FileError naming the target; an existing file is then as it was.
void writewhole(const std::string& target, std::string_view bytes);

}  // namespace tessavon
