// The coordinate text of arbitrary doubles, NaN and infinities included.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "placedata/dms.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessavon;
  if (size < sizeof(double)) return 0;
  double value;
  std::memcpy(&value, data, sizeof value);
  const std::string text = oridegtodms(value);
  if (!std::isfinite(value)) {
    if (text != nonfinitetext) std::abort();
    return 0;
  }
  // " d mm.ss'" or the short form " d.0000", the sign place first.
  if (text.size() < 7 || text.size() > 400 || (text[0] != ' ' && text[0] != '-')) std::abort();
  if (text.ends_with(".0000")) {
    if (numbertext(value) + ".0000" != text) std::abort();
    return 0;
  }
  const std::size_t blank = text.find(' ', 1);
  if (!text.ends_with("'") || blank == std::string::npos || text.size() - blank != 7 ||
      text[blank + 3] != '.') {
    std::abort();
  }
  const int minutes = std::atoi(text.c_str() + blank + 1);
  const int seconds = std::atoi(text.c_str() + blank + 4);
  if (minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59) std::abort();
  return 0;
}
