// Every call the programs make on files goes through this layer: a
// descriptor that closes itself, and thin calls that retry on EINTR and
// fail as the system's do (-1 with errno). A test can make the nth call of
// a kind fail with an error of its choosing, as a failing disk would.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <utility>

namespace tessavon::posix {

// An open file descriptor, closed with the object.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes it now; -1 with errno when close reports an error (a write that
  // the file system could not keep).
  int close();
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

int open(const char* path, int flags, mode_t mode = 0);
int openat(int folder, const char* path, int flags, mode_t mode = 0);
ssize_t read(int fd, void* buffer, std::size_t count);
ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset);
// Writes every byte; -1 with errno on an error.
ssize_t writeall(int fd, const void* buffer, std::size_t count);
int fstat(int fd, struct stat* info);
int fstatat(int folder, const char* path, struct stat* info, int flags);
int fsync(int fd);
int fchown(int fd, uid_t owner, gid_t group);
int fchmod(int fd, mode_t mode);
int linkat(int fromfolder, const char* from, int tofolder, const char* to, int flags);
int renameat(int fromfolder, const char* from, int tofolder, const char* to);
int unlinkat(int folder, const char* path, int flags);
int stat(const char* path, struct stat* info);
// Clears O_NONBLOCK.
int setblocking(int fd);
int access(const char* path, int mode);
// What a link says, or empty with errno; path may be empty for a
// descriptor opened on the link itself (O_PATH | O_NOFOLLOW).
std::string readlinkat(int folder, const char* path);
// The magic number of the file system a descriptor's file is on, or 0.
long filesystemtype(int fd);
ssize_t listxattr(const char* path, char* names, std::size_t size);
ssize_t getxattr(const char* path, const char* name, void* value, std::size_t size);
int fsetxattr(int fd, const char* name, const void* value, std::size_t size);

// The kinds of call that a test can make fail.
enum class Call { open, read, write, fsync, rename, link, count };

// Makes the nth call of a kind from now on (1: the next) fail with error.
void failcall(Call call, int nth, int error);
// Ends every planned failure.
void clearfailures();
// How many calls of a kind have been made since the last clearfailures.
int callcount(Call call);

// The text of an errno value.
std::string errortext(int error);

}  // namespace tessavon::posix
