/*
 * Routes each file call through a thin wrapper that first asks a per-kind failure plan whether
 * this call should fail, then makes the system call. The plans sit in one global array indexed by
 * Call: failcall arms a countdown, every counted call steps it down, and the call that takes it
 * from 1 to 0 fails with the planned errno. Open, read, pread, write and fsync are retried on
 * EINTR; link and rename are planned but not retried, and the remaining calls pass straight
 * through.
 */
#include "placedata/posix.h"

#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tessavon::posix {

namespace {

// Atomic: threads that read a place file side by side call at once.
struct Planned {
  // Calls of this kind still to make, the failing one included; 0 or less plans nothing.
  std::atomic<int> countdown{0};  // 0: none planned
  std::atomic<int> error{0};
  std::atomic<int> calls{0};
};
std::array<Planned, static_cast<std::size_t>(Call::count)> planned;

// Whether this call is one planned to fail; sets errno when it is.
bool fails(Call call) {
  Planned& plan = planned[static_cast<std::size_t>(call)];
  // Counted whether or not a failure is planned, so callcount sees every call of the kind.
  ++plan.calls;
  int left = plan.countdown.load();
  // Steps down only while positive, and a failed exchange reloads left, so each concurrent caller
  // takes exactly one step. With failcall(Call::read, 3, EIO), three reads see 3, 2 and 1, the
  // third fails, and later reads see 0 and go through.
  while (left > 0 && !plan.countdown.compare_exchange_weak(left, left - 1)) {
  }
  // Only the call that saw 1, and so took the countdown to 0, fails.
  if (left != 1) return false;
  errno = plan.error;
  return true;
}

template <typename Function>
auto retried(Function function) {
  while (true) {
    const auto result = function();
    // A result of 0 or more is success for both int and ssize_t returns; any error other than
    // EINTR is handed back with errno as the call left it.
    if (result >= 0 || errno != EINTR) return result;
  }
}

}  // namespace

int Descriptor::close() {
  // Closing an already closed or empty descriptor succeeds and does nothing.
  if (fd_ < 0) return 0;
  // Linux frees the descriptor even when close fails; it is never retried.
  const int result = ::close(std::exchange(fd_, -1));
  // EINTR counts as success because the descriptor is already gone; fd_ is -1 before close runs,
  // so it is never closed twice.
  return result == 0 || errno == EINTR ? 0 : -1;
}

void Descriptor::reset(int fd) {
  // The result of close is dropped here; only close() reports it.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int open(const char* path, int flags, mode_t mode) {
  // The planned failure is checked once, before the retry loop, so an injected EINTR is not
  // retried.
  if (fails(Call::open)) return -1;
  // O_CLOEXEC is added to every open, so no descriptor outlives an exec into a child program.
  return retried([&] { return ::open(path, flags | O_CLOEXEC, mode); });
}

int openat(int folder, const char* path, int flags, mode_t mode) {
  if (fails(Call::open)) return -1;
  return retried([&] { return ::openat(folder, path, flags | O_CLOEXEC, mode); });
}

ssize_t read(int fd, void* buffer, std::size_t count) {
  // read and pread share Call::read, so one plan counts both.
  if (fails(Call::read)) return -1;
  return retried([&] { return ::read(fd, buffer, count); });
}

ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) {
  if (fails(Call::read)) return -1;
  return retried([&] { return ::pread(fd, buffer, count, offset); });
}

ssize_t writeall(int fd, const void* buffer, std::size_t count) {
  const auto* bytes = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    // Each pass counts as one write call, so after a short write the next chunk can be the one
    // planned to fail.
    if (fails(Call::write)) return -1;
    const ssize_t wrote = retried([&] { return ::write(fd, bytes + done, count - done); });
    if (wrote < 0) return -1;
    // A short write goes on from where it stopped until every byte is out.
    done += static_cast<std::size_t>(wrote);
  }
  return static_cast<ssize_t>(done);
}

int fstat(int fd, struct stat* info) { return ::fstat(fd, info); }

int fstatat(int folder, const char* path, struct stat* info, int flags) {
  return ::fstatat(folder, path, info, flags);
}

int fsync(int fd) {
  if (fails(Call::fsync)) return -1;
  return retried([&] { return ::fsync(fd); });
}

int fchown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }
int fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }

int linkat(int fromfolder, const char* from, int tofolder, const char* to, int flags) {
  if (fails(Call::link)) return -1;
  // Not retried: a repeated link could meet the name it made itself.
  return ::linkat(fromfolder, from, tofolder, to, flags);
}

int renameat(int fromfolder, const char* from, int tofolder, const char* to) {
  if (fails(Call::rename)) return -1;
  return ::renameat(fromfolder, from, tofolder, to);
}

int unlinkat(int folder, const char* path, int flags) { return ::unlinkat(folder, path, flags); }

int stat(const char* path, struct stat* info) { return ::stat(path, info); }
int access(const char* path, int mode) { return ::access(path, mode); }
int setblocking(int fd) { return ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK); }

std::string readlinkat(int folder, const char* path) {
  std::string text(256, '\0');
  while (true) {
    // readlinkat neither terminates nor reports a cut text; a result that fills the buffer may be
    // cut, so the buffer doubles and the call repeats. A 300-byte link fills 256, then returns 300
    // of 512 and is trimmed to 300.
    const ssize_t got = ::readlinkat(folder, path, text.data(), text.size());
    if (got < 0) return {};
    if (static_cast<std::size_t>(got) < text.size()) {
      text.resize(static_cast<std::size_t>(got));
      return text;
    }
    text.resize(text.size() * 2);
  }
}

long filesystemtype(int fd) {
  struct statfs filesystem {};
  // 0 when fstatfs fails.
  return ::fstatfs(fd, &filesystem) == 0 ? static_cast<long>(filesystem.f_type) : 0;
}

ssize_t listxattr(const char* path, char* names, std::size_t size) { return ::listxattr(path, names, size); }
ssize_t getxattr(const char* path, const char* name, void* value, std::size_t size) {
  return ::getxattr(path, name, value, size);
}
int fsetxattr(int fd, const char* name, const void* value, std::size_t size) {
  return ::fsetxattr(fd, name, value, size, 0);
}

void failcall(Call call, int nth, int error) {
  // Leaves calls untouched; only clearfailures resets the count.
  planned[static_cast<std::size_t>(call)].countdown = nth;
  planned[static_cast<std::size_t>(call)].error = error;
}

void clearfailures() {
  for (Planned& plan : planned) {
    plan.countdown = 0;
    plan.error = 0;
    plan.calls = 0;
  }
}

int callcount(Call call) { return planned[static_cast<std::size_t>(call)].calls; }

std::string errortext(int error) { return std::strerror(error); }

}  // namespace tessavon::posix
