// The files that diming reads whole and writes whole: an input that must
// end, and an output that is complete or not there at all.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "placedata/posix.h"

namespace tessavon {

struct FileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A file read from its start to its end: a regular file, or standard input
// for "-" (and /dev/stdin). Folders, devices and the kernel's own files,
// which may never end, are refused before anything is read.
class InputFile {
 public:
  // Throws FileError naming the input ("<stdin>" for "-").
  explicit InputFile(const std::string& path);

  // Reads up to size bytes; 0 at the end. Throws FileError naming the
  // input, a read error halfway included.
  std::size_t read(char* buffer, std::size_t size);

  const std::string& name() const { return name_; }
  // What the input is, for telling that an output is the same file.
  const struct stat& identity() const { return identity_; }

 private:
  std::string name_;
  posix::Descriptor owned_;
  int fd_ = 0;
  struct stat identity_ {};
};

// A new file that takes the target's place only when it is committed:
//   "-"                            standard output
//   a character device, a FIFO     written directly (a FIFO waits for its
//                                  reader, as cat > fifo does)
//   a regular file, or a link to one
//                                  a new file in the folder of the file the
//                                  target names, given that file's mode,
//                                  owner (where allowed), ACL and user
//                                  attributes, and renamed over it; a link
//                                  stays a link
//   nothing yet                    a new file there
// Anything else is refused: a folder, a link to nothing, a link that
// another user owns in a world-writable sticky folder (as the kernel's
// protected_symlinks refuses it). The target is resolved once, and the
// file is made relative to the folder found then. Until it is committed,
// the new file has no name where the file system allows it (O_TMPFILE);
// elsewhere it has a hidden name that SIGINT, SIGTERM and SIGHUP remove.
// What is written goes to a nameless spool first where the target is
// standard output, a device or a FIFO, so that they too are given all of
// it or nothing.
class OutputFile {
 public:
  // Throws FileError naming the target.
  explicit OutputFile(const std::string& target);
  // A file not committed is discarded.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(std::string_view bytes);
  // Puts the new file in place. Throws FileError; the target is then as
  // it was.
  void commit();

  const std::string& name() const { return name_; }
  // The file the target names now, where it names a file.
  const std::optional<struct stat>& existing() const { return existing_; }

 private:
  enum class Kind { standardoutput, direct, file };
  void flush();
  void spool();
  void commitfile();
  void commitspool(int fd);
  void discard();
  [[noreturn]] void fail(const char* what, int error) const;

  std::string name_;
  Kind kind_ = Kind::file;
  posix::Descriptor folder_;      // the folder the new file goes in (O_PATH)
  std::string entry_;             // its name there
  posix::Descriptor resolved_;    // what the target names now (O_PATH), if anything
  std::optional<struct stat> existing_;
  posix::Descriptor out_;         // the new file, or the spool
  std::string temporary_;         // the new file's hidden name, while it has one
  int cleanupslot_ = -1;          // where a signal finds that name
  bool nameless_ = false;         // out_ is an O_TMPFILE file
  std::string buffer_;
  std::string memoryspool_;       // where no spool file can be made
  bool committed_ = false;
};

// Throws FileError when input and output are the same file, through any
// link: importing a file onto itself would destroy it.
void checknotsame(const InputFile& input, const OutputFile& output);

}  // namespace tessavon
