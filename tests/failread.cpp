// An LD_PRELOAD stand-in for read() that fails with EIO once a file
// descriptor has given TESSAVON_FAIL_READ_AFTER bytes: a disk that fails
// halfway through a file.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern "C" ssize_t read(int fd, void* buffer, std::size_t count) {
  using Read = ssize_t (*)(int, void*, std::size_t);
  static const auto real = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "read"));
  static const long limit = [] {
    const char* value = std::getenv("TESSAVON_FAIL_READ_AFTER");
    return value ? std::atol(value) : -1L;
  }();
  static std::size_t given[1024];
  if (limit < 0 || fd < 0 || fd >= 1024) return real(fd, buffer, count);
  const auto allowed = static_cast<std::size_t>(limit);
  if (given[fd] >= allowed) {
    errno = EIO;
    return -1;
  }
  if (count > allowed - given[fd]) count = allowed - given[fd];
  const ssize_t got = real(fd, buffer, count);
  if (got > 0) given[fd] += static_cast<std::size_t>(got);
  return got;
}
