// diming import over arbitrary CSV text. What imports must export and
// import again to the same bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "placedata/placecsv.h"
#include "placedata/placefile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessavon;
  if (size == 0) return 0;
  ImportOptions options;
  options.truncate = data[0] & 1;
  options.warn = [](std::size_t line, const std::string&) {
    if (line == 0) std::abort();
  };
  const std::string_view csv(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string placefile;
  try {
    placefile = importcsv(csv, options);
  } catch (const CsvError& error) {
    if (error.line() == 0) std::abort();
    return 0;
  }
  if (placefile.size() < headersize || (placefile.size() - headersize) % recordsize != 0) {
    std::abort();
  }

  static const int fd = ::memfd_create("imported", 0);
  if (fd < 0) std::abort();
  if (::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, placefile.data(), placefile.size(), 0) != static_cast<ssize_t>(placefile.size())) {
    std::abort();
  }
  std::ostringstream exported;
  exportcsv("/proc/self/fd/" + std::to_string(fd), exported);
  if (importcsv(exported.str(), {}) != placefile) std::abort();
  return 0;
}
