// The files that diming reads whole and writes whole: an input that must
// end, and outputs that are complete or not there at all, together.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <span>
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
//   "-"                  standard output: written as it comes where that
//                        is a character device (a terminal), else given
//                        all of it at the commit
//   a character device   written as it comes (/dev/null, a terminal)
//   a FIFO               given all of it at the commit (waiting there for
//                        its reader, as cat > fifo does)
//   a regular file, or a link to one
//                        a new file in the folder of the file the target
//                        names, given that file's mode, owner (where
//                        allowed), ACL and user attributes, and renamed
//                        over it; a link stays a link
//   nothing yet          a new file there
// Anything else is refused: a folder, a link to nothing. The target is
// resolved once, every link on its path followed as the kernel follows
// it, except a link that another user owns in a world-writable sticky
// folder, anywhere on the path (the kernel's protected_symlinks rule, kept
// where the kernel has it off); the file is made relative to the folder
// found then. Until it is committed, the new file has no name where the
// file system allows it (O_TMPFILE); elsewhere it has a hidden name,
// .NAME.incomplete-XXXXXXXX, that SIGINT, SIGTERM and SIGHUP remove (where
// the caller has not set them to be ignored).
// A write that fails fails the output for good: every later write and the
// commit throw the same error, and nothing is put in place.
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
  // Whether two outputs would write one file, by any names: the same file,
  // or the same new name in the same folder. Two outputs to one character
  // device are not one file: both are written to it.
  bool sameas(const OutputFile& other) const;

  // Puts several outputs in place, all or none: every file made complete
  // and kept beside its target first, then what goes to standard output
  // and FIFOs written, and only then the files renamed over their
  // targets, one after the other with SIGINT, SIGTERM, SIGHUP and SIGQUIT
  // held back. A failure before the renames leaves every target as it
  // was. Throws FileError.
  static void commitall(std::span<OutputFile* const> outputs);

 private:
  enum class Kind { spooled, direct, file };
  // Everything that can fail before the rename, and the rename.
  void prepare();
  void publish();
  void flush();
  void spool();
  void writespool(int fd);
  void discard();
  void hide(int fd);
  [[noreturn]] void fail(const char* what, int error);

  std::string name_;
  Kind kind_ = Kind::file;
  posix::Descriptor folder_;      // the folder the new file goes in (O_PATH)
  struct stat folderidentity_ {};
  std::string entry_;             // its name there
  posix::Descriptor resolved_;    // what the target names now (O_PATH), if anything
  std::optional<struct stat> existing_;
  std::optional<struct stat> device_;  // the device or FIFO the target names
  posix::Descriptor out_;         // the new file, the spool, or the device
  int direct_ = -1;               // where bytes go as they come, for Kind::direct
  std::string temporary_;         // the new file's hidden name, while it has one
  int cleanupslot_ = -1;          // where a signal finds that name
  bool nameless_ = false;         // out_ is an O_TMPFILE file
  std::string buffer_;
  std::string memoryspool_;       // where no spool file can be made
  std::optional<std::string> failed_;  // the error that failed it for good
  bool prepared_ = false;
  bool committed_ = false;
};

// Throws FileError when input and output are the same file, through any
// link: importing a file onto itself would destroy it.
void checknotsame(const InputFile& input, const OutputFile& output);

}  // namespace tessavon
