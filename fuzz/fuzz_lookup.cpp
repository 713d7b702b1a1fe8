// A place file's bytes and a query through the reader and the lookup.
// Input: one byte n, then n bytes of query (UTF-8), then the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "lookup/lookup.h"
#include "placedata/placefile.h"
#include "placedata/text.h"

namespace {

using namespace tessavon;

class CheckingSink : public ResultSink {
 public:
  void settext(const std::u16string& text) override {
    // Each text is the last one and one more whole line.
    if (!text.starts_with(last_)) std::abort();
    if (text.size() > last_.size() && !text.ends_with(u"\r\n")) std::abort();
    last_ = text;
  }

 private:
  std::u16string last_;
};

}  // namespace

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
  CheckingSink sink;
  try {
    const int lines = lookupname(*utf16, "/proc/self/fd/" + std::to_string(fd), sink);
    if (lines < 0 || static_cast<std::size_t>(lines) > maxresultlines) std::abort();
  } catch (const PlaceFileError& error) {
    if (error.fault() != PlaceFileFault::badheader) std::abort();
  }
  return 0;
}
