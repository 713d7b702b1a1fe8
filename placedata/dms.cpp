#include "placedata/dms.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace tessavon {

namespace {

// Appends the number text of a finite value, with its sign place when
// signplace is set.
void appendnumber(std::string& out, double value, bool signplace) {
  if (signplace) out += value < 0 ? '-' : ' ';
  const double magnitude = std::fabs(value);
  char buffer[32];
  // Whole numbers below 10^15 need no rounding: their digits are the text.
  if (magnitude < 1e15 && magnitude == std::floor(magnitude)) {
    const auto end = std::to_chars(buffer, buffer + sizeof buffer,
                                   static_cast<long long>(magnitude)).ptr;
    out.append(buffer, end);
    return;
  }
  // d.dddddddddddddde±x: the 15 significant digits, rounded to nearest.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                 std::chars_format::scientific, 14).ptr;
  const char* e = std::find(buffer, end, 'e');
  char digits[15];
  std::size_t count = 0;
  for (const char* c = buffer; c != e; ++c) {
    if (*c != '.') digits[count++] = *c;
  }
  while (count > 1 && digits[count - 1] == '0') --count;
  int exponent = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent);

  if (exponent >= 0) {
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (count <= whole) {
      out.append(digits, count);
      out.append(whole - count, '0');
      return;
    }
    out.append(digits, whole);
    out += '.';
    out.append(digits + whole, count - whole);
  } else {
    out += '.';
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(digits, count);
  }
}

// Minutes and seconds: whole numbers from 0, "0" in front below 10.
void appendtwodigits(std::string& out, double whole) {
  if (whole < 10) out += '0';
  appendnumber(out, whole, false);
}

// Whether the number text of a finite value has a point. A value further
// from the nearest whole number than ten units of its 15th significant
// digit has one for certain; only values close to a whole number need the
// text itself.
bool haspoint(double value) {
  const double magnitude = std::fabs(value);
  if (magnitude > 0 && magnitude < 1e14 &&
      std::fabs(value - std::nearbyint(value)) > magnitude * 1e-13) {
    return true;
  }
  return numbertext(value).find('.') != std::string::npos;
}

}  // namespace

std::string numbertext(double value) {
  std::string text;
  appendnumber(text, value, true);
  return text;
}

std::string positional(std::string_view scientific) {
  // d[.ddd]e±x, with a sign perhaps; the digits on the stack where they
  // fit, as those of a double (17 at most) do.
  const bool negative = scientific.starts_with('-');
  if (negative) scientific.remove_prefix(1);
  const std::size_t e = scientific.find('e');
  const std::string_view mantissa = scientific.substr(0, e);
  std::array<char, 40> small{};
  std::string large(mantissa.size() > small.size() ? mantissa.size() : 0, '0');
  char* const digits = large.empty() ? small.data() : large.data();
  std::size_t count = 0;
  for (const char c : mantissa) {
    if (c != '.') digits[count++] = c;
  }
  while (count > 1 && digits[count - 1] == '0') --count;
  int exponent = 0;
  if (e != std::string_view::npos) {
    const std::string_view text = scientific.substr(e + 1);
    std::from_chars(text.data() + (text.starts_with('+') ? 1 : 0), text.data() + text.size(), exponent);
  }
  const std::string_view significant(digits, count);
  std::string out;
  out.reserve(count + static_cast<std::size_t>(std::abs(exponent)) + 3);
  if (negative) out += '-';
  if (significant == "0") return out += '0';
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    return out += significant;
  }
  const auto whole = static_cast<std::size_t>(exponent) + 1;
  if (count <= whole) {
    out += significant;
    return out.append(whole - count, '0');
  }
  out += significant.substr(0, whole);
  out += '.';
  return out += significant.substr(whole);
}

std::string fixeddecimal(double value, int places) {
  char buffer[400];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, places).ptr;
  return std::string(buffer, static_cast<std::size_t>(end - buffer));
}

std::string shortestdecimal(double value) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  return positional(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

namespace {

// A positive value rounded to a number of significant digits (at most 15)
// as to_chars rounds it, half to even from its exact binary value, and read
// back as from_chars reads that: worked out exactly in 128-bit integers,
// without writing text. Nothing where those cannot hold the work; lead is
// the exponent of the first digit, perhaps one off.
struct Rounded {
  std::uint64_t digits = 0;  // as many as asked for
  int lead = 0;              // the exponent of the first
  double back = 0;           // the nearest double to digits × 10^(lead - count + 1)
};
std::optional<Rounded> roundedexactly(double value, int count, int lead) {
  __extension__ using Wide = unsigned __int128;
  static const auto powers = [] {
    std::array<Wide, 28> fives{};
    std::array<std::uint64_t, 19> tens{};
    fives[0] = 1;
    for (std::size_t i = 1; i < fives.size(); ++i) fives[i] = fives[i - 1] * 5;
    tens[0] = 1;
    for (std::size_t i = 1; i < tens.size(); ++i) tens[i] = tens[i - 1] * 10;
    return std::pair{fives, tens};
  }();
  const auto& [fives, tens] = powers;
  if (!(value > 0) || count < 1 || count > 15) return std::nullopt;
  // value = mantissa × 2^twos, the mantissa odd.
  int binary = 0;
  std::uint64_t mantissa = static_cast<std::uint64_t>(std::ldexp(std::frexp(value, &binary), 53));
  int twos = binary - 53 + std::countr_zero(mantissa);
  mantissa >>= std::countr_zero(mantissa);
  auto bits = [](Wide number) {
    const auto high = static_cast<std::uint64_t>(number >> 64);
    return high != 0 ? 128 - std::countl_zero(high) : 64 - std::countl_zero(static_cast<std::uint64_t>(number));
  };
  for (int attempt = 0; attempt < 3; ++attempt) {
    // digits = value × 10^scale, rounded: numerator / denominator.
    const int scale = count - 1 - lead;
    if (scale >= static_cast<int>(fives.size()) || -scale >= static_cast<int>(fives.size())) return std::nullopt;
    Wide numerator = mantissa;
    Wide denominator = 1;
    if (scale >= 0) {
      numerator *= fives[static_cast<std::size_t>(scale)];
    } else {
      denominator = fives[static_cast<std::size_t>(-scale)];
    }
    const int shift = twos + scale;
    if (shift >= 0) {
      if (bits(numerator) + shift > 126) return std::nullopt;
      numerator <<= shift;
    } else {
      if (bits(denominator) - shift > 126) return std::nullopt;
      denominator <<= -shift;
    }
    Wide quotient = numerator / denominator;
    const Wide twice = 2 * (numerator % denominator);
    if (twice > denominator || (twice == denominator && (quotient & 1) != 0)) ++quotient;
    if (quotient < tens[static_cast<std::size_t>(count - 1)]) {
      --lead;
    } else if (quotient >= tens[static_cast<std::size_t>(count)]) {
      ++lead;  // too few digits for this lead, or rounded up to the next power of ten
    } else {
      // Exact digits (below 2^53) and a power of ten that is exact as a
      // double: one operation, rounded once, as from_chars reads them.
      const int exponent = lead - count + 1;
      if (exponent > 22 || exponent < -22) return std::nullopt;
      static constexpr std::array<double, 23> exact = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
      const auto digits = static_cast<std::uint64_t>(quotient);
      const double power = exact[static_cast<std::size_t>(std::abs(exponent))];
      const double back = exponent >= 0 ? static_cast<double>(digits) * power : static_cast<double>(digits) / power;
      return Rounded{digits, lead, back};
    }
  }
  return std::nullopt;
}

}  // namespace

std::string decimaldegrees(float stored) {
  const double value = static_cast<double>(stored) / 200.0;
  char buffer[64];
  if (std::isinf(stored)) return stored > 0 ? "inf" : "-inf";
  if (std::isnan(stored)) {
    // Any NaN but the default one keeps its bits, so that the import can
    // store it again as it was.
    const auto bits = std::bit_cast<std::uint32_t>(stored);
    if (bits == defaultnan) return "nan";
    std::snprintf(buffer, sizeof buffer, "nan(0x%08x)", bits);
    return buffer;
  }
  // The fewest significant digits that the import, which stores degrees
  // times 200 as the nearest float, reads back to this value; at 17 digits
  // the text is the double itself. Fewer digits than the first count at
  // which some decimal lies within (a little more than) half the float's
  // spacing of the value cannot read back, so the exact check starts there.
  const float next = std::nextafter(stored, std::numeric_limits<float>::infinity());
  const double reach = std::fabs(static_cast<double>(next) - static_cast<double>(stored)) / 200.0 * 0.5 * 1.01 +
                       std::numeric_limits<double>::denorm_min();
  const int lead = value == 0 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(value))));
  // Powers of ten, exact as doubles where they can be.
  static const std::array<double, 700> powers = [] {
    std::array<double, 700> table{};
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = std::pow(10.0, static_cast<double>(i) - 350);
    return table;
  }();
  int start = 1;
  while (start < 17) {
    const int exponent = lead - start + 1;
    const int power = exponent + 350;
    const double unit = power >= 0 && power < 700 ? powers[static_cast<std::size_t>(power)]
                                                           : std::pow(10.0, exponent);
    if (std::fabs(std::nearbyint(value / unit) * unit - value) <= reach * 1.01) break;
    ++start;
  }
  for (int digits = std::max(1, start - 1); digits <= 17; ++digits) {
    if (const auto rounded = roundedexactly(std::fabs(value), digits, lead)) {
      if (static_cast<float>(std::copysign(rounded->back, value) * 200.0) != stored) continue;
      // The digits and the first one's exponent, as positional reads them.
      std::string scientific = value < 0 ? "-" : "";
      scientific.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, rounded->digits).ptr);
      scientific += 'e';
      scientific.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, rounded->lead).ptr);
      return positional(scientific);
    }
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific,
                                   digits - 1).ptr;
    double back = 0;
    std::from_chars(buffer, end, back);
    if (static_cast<float>(back * 200.0) == stored || digits == 17) {
      return positional(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
    }
  }
  return {};
}

std::string oridegtodms(double deg) {
  if (!std::isfinite(deg)) return nonfinitetext;

  const double tempdeg = deg;
  if (!haspoint(deg)) return numbertext(deg) + ".0000";

  double zd = std::floor(tempdeg);
  const double allf = (tempdeg - zd) * 60;
  const double zf = std::floor(allf);
  std::string strzf;
  if (zf == 60) {
    strzf = "00";
    zd = zd + 1;
  } else {
    appendtwodigits(strzf, zf);
  }
  const double sec = std::floor((allf - zf) * 60);
  std::string text;
  text.reserve(16);
  appendnumber(text, zd, true);
  text += ' ';
  text += strzf;
  text += '.';
  appendtwodigits(text, sec);
  text += '\'';
  return text;
}

}  // namespace tessavon
