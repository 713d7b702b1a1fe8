#include "placedata/dms.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace tessavon {

namespace {

std::string trimmednumber(double value) {
  std::string text = numbertext(value);
  if (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return text;
}

// "0" in front of a whole number below 10: minutes and seconds are always
// two digits.
std::string twodigits(double whole) {
  return whole < 10 ? "0" + trimmednumber(whole) : trimmednumber(whole);
}

}  // namespace

std::string numbertext(double value) {
  const std::string sign = value < 0 ? "-" : " ";
  if (value == 0) return sign + "0";

  // d.dddddddddddddde±x: the 15 significant digits, rounded to nearest.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                    std::chars_format::scientific, 14);
  const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = scientific.find('e');
  std::string digits;
  for (const char c : scientific.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string whole;
  std::string fraction;
  if (exponent >= 0) {
    const auto wholedigits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= wholedigits) {
      whole = digits + std::string(wholedigits - digits.size(), '0');
    } else {
      whole = digits.substr(0, wholedigits);
      fraction = digits.substr(wholedigits);
    }
  } else {
    fraction = std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  }
  return fraction.empty() ? sign + whole : sign + whole + "." + fraction;
}

std::string oridegtodms(double deg) {
  if (!std::isfinite(deg)) return nonfinitetext;

  const double tempdeg = deg;
  std::string text = numbertext(deg);
  if (text.find('.') == std::string::npos) return text + ".0000";

  double zd = std::floor(tempdeg);
  const double allf = (tempdeg - zd) * 60;
  const double zf = std::floor(allf);
  std::string strzf = twodigits(zf);
  if (zf == 60) {
    strzf = "00";
    zd = zd + 1;
  }
  const double sec = std::floor((allf - zf) * 60);
  return numbertext(zd) + " " + strzf + "." + twodigits(sec) + "'";
}

}  // namespace tessavon
