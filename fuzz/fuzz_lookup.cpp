// A place file's bytes and a query through the reader and the lookup.
// Input: one byte n, then n bytes of query (UTF-8), then the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "placedata/placefile.h"
#include "placedata/text.h"
#include "tests/placelist.h"
#include "writers/writers.h"

using namespace tessavon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t querysize = std::min<std::size_t>(data[0], size - 1);
  const std::string query(reinterpret_cast<const char*>(data) + 1, querysize);
  const auto utf16 = fromutf8(query);
  if (!utf16) return 0;

  // The file lives in memory under a path of its own.
  static const int fd = ::memfd_create("places", 0);
  if (fd < 0) std::abort();
  const std::uint8_t* file = data + 1 + querysize;
  const std::size_t filesize = size - 1 - querysize;
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, file, filesize, 0) != static_cast<ssize_t>(filesize)) {
    std::abort();
  }
  testing::TextList sink;
  try {
    const int lines = lookupname(*utf16, "/proc/self/fd/" + std::to_string(fd), sink);
    if (lines < 0 || static_cast<std::size_t>(lines) > maxresultlines) std::abort();
    // The text is set from empty, then each time one whole line longer.
    if (sink.texts.size() != static_cast<std::size_t>(lines) + 1 || !sink.texts[0].empty()) std::abort();
    for (std::size_t i = 1; i < sink.texts.size(); ++i) {
      if (!sink.texts[i].starts_with(sink.texts[i - 1]) || !sink.texts[i].ends_with(u"\r\n")) std::abort();
    }
  } catch (const PlaceFileError& error) {
    if (error.fault() != PlaceFileFault::badheader) std::abort();
  }
  return 0;
}
