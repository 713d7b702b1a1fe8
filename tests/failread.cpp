// LD_PRELOAD stand-ins for read() and pread() that fail with EIO once a
// file descriptor has given TESSAVON_FAIL_READ_AFTER bytes, and for the
// bytes from that offset on: a disk that fails halfway through a file.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

long limit() {
  static const long bytes = [] {
    const char* value = std::getenv("TESSAVON_FAIL_READ_AFTER");
    return value ? std::atol(value) : -1L;
  }();
  return bytes;
}

ssize_t preadupto(int fd, void* buffer, std::size_t count, off_t offset, const char* name) {
  using Pread = ssize_t (*)(int, void*, std::size_t, off_t);
  const auto real = reinterpret_cast<Pread>(::dlsym(RTLD_NEXT, name));
  if (limit() < 0 || offset < 0) return real(fd, buffer, count, offset);
  if (offset >= limit()) {
    errno = EIO;
    return -1;
  }
  if (static_cast<long>(count) > limit() - offset) count = static_cast<std::size_t>(limit() - offset);
  return real(fd, buffer, count, offset);
}

}  // namespace

extern "C" ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) {
  return preadupto(fd, buffer, count, offset, "pread");
}

extern "C" ssize_t pread64(int fd, void* buffer, std::size_t count, off_t offset) {
  return preadupto(fd, buffer, count, offset, "pread64");
}

extern "C" ssize_t read(int fd, void* buffer, std::size_t count) {
  using Read = ssize_t (*)(int, void*, std::size_t);
  static const auto real = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "read"));
  static std::size_t given[1024];
  if (limit() < 0 || fd < 0 || fd >= 1024) return real(fd, buffer, count);
  const auto allowed = static_cast<std::size_t>(limit());
  if (given[fd] >= allowed) {
    errno = EIO;
    return -1;
  }
  if (count > allowed - given[fd]) count = allowed - given[fd];
  const ssize_t got = real(fd, buffer, count);
  if (got > 0) given[fd] += static_cast<std::size_t>(got);
  return got;
}
