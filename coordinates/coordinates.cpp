#include "coordinates/coordinates.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <charconv>
#include <numbers>
#include <vector>

#include "placedata/dms.h"
#include "placedata/text.h"

namespace tessavon {

namespace {

// The text with every way of writing a mark as one character: ° for
// degrees, ' for minutes, " for seconds, N S E W for hemispheres, blanks
// for white space; full-width forms as ASCII.
std::u16string normalised(std::u16string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= 0xFF01 && c <= 0xFF5E) c = static_cast<char16_t>(c - 0xFF01 + 0x21);
    const char16_t next = i + 1 < text.size() ? text[i + 1] : u'\0';
    switch (c) {
      case u'°': case u'º': case u'˚': case u'度':
        out += u'°';
        break;
      case u'′': case u'’': case u'‘': case u'´': case u'分':
        out += u'\'';
        break;
      case u'″': case u'”': case u'“': case u'秒':
        out += u'"';
        break;
      case u'−':
        out += u'-';
        break;
      case u'北': case u'南': case u'东': case u'西':
        if (next == u'纬' || next == u'经') {
          out += c == u'北' ? u'N' : c == u'南' ? u'S' : c == u'东' ? u'E' : u'W';
          ++i;
        } else {
          out += c;
        }
        break;
      case u'\'':
        if (next == u'\'') {  // two primes for seconds
          out += u'"';
          ++i;
        } else {
          out += c;
        }
        break;
      case u'\t': case u'\n': case u'\r': case u'\u3000': case u'\u00A0':
        out += u' ';
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool isdigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Digits with a decimal point perhaps, and an exponent perhaps, read the
// same whatever the locale (strtod would take the point for a stop under a
// comma-decimal locale); nothing for a number beyond a double's range.
std::optional<double> digitsvalue(std::u16string_view digits) {
  const std::string text = toutf8(digits);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc()) return std::nullopt;
  return value;
}

std::string quoted(std::u16string_view text) { return "\"" + toutf8(text) + "\""; }

// This program's coordinate text: "39 54.17'" (degrees, minutes, seconds)
// or "116.0000" (whole degrees).
std::optional<double> resulttext(std::u16string_view text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == u'-') ++i;
  const std::size_t digits = i;
  while (i < text.size() && isdigit(text[i])) ++i;
  if (i == digits) return std::nullopt;
  const double degrees = (text[0] == u'-' ? -1 : 1) * digitsvalue(text.substr(digits, i - digits)).value_or(HUGE_VAL);
  const std::u16string_view rest = text.substr(i);
  if (rest == u".0000") return degrees;
  if (rest.size() != 7 || rest[0] != u' ' || !isdigit(rest[1]) || !isdigit(rest[2]) ||
      rest[3] != u'.' || !isdigit(rest[4]) || !isdigit(rest[5]) || rest[6] != u'\'') {
    return std::nullopt;
  }
  const int minutes = (rest[1] - u'0') * 10 + (rest[2] - u'0');
  const int seconds = (rest[4] - u'0') * 10 + (rest[5] - u'0');
  if (minutes >= 60 || seconds >= 60) return std::nullopt;
  // Degrees below zero count down from the next lower whole degree, as the
  // text writes them.
  return degrees + minutes / 60.0 + seconds / 3600.0;
}

// "LAT'n,LON'e", as the result lines write a place's coordinates.
std::optional<GeoPoint> resultcoordinates(std::u16string_view text) {
  const std::size_t comma = text.find(u',');
  if (comma == std::u16string_view::npos || comma == 0 || text[comma - 1] != u'n' ||
      !text.ends_with(u'e')) {
    return std::nullopt;
  }
  const auto latitude = resulttext(text.substr(0, comma - 1));
  const auto longitude = resulttext(text.substr(comma + 1, text.size() - comma - 2));
  if (!latitude || !longitude) return std::nullopt;
  return GeoPoint{*latitude, *longitude};
}

// One coordinate as it was read.
struct Coordinate {
  double value = 0;
  char hemisphere = 0;  // N S E W, or 0
};

class Reader {
 public:
  // what: what the text is read as, for messages.
  Reader(std::u16string_view text, std::u16string_view original, const char* what = "a latitude and a longitude")
      : text_(text), original_(original), what_(what) {}

  // Where set, a pair that is a point only longitude first (116.4074,
  // 39.9042) is read so, and *longitudefirst says it was.
  bool* longitudefirst = nullptr;

  // One coordinate alone, of an axis.
  double readone(Axis axis) {
    skipblanks();
    if (i_ == text_.size()) fail("it is empty");
    const Coordinate c = coordinate();
    skipblanks();
    if (i_ != text_.size()) fail(quoted(text_.substr(i_)) + " after the number");
    const bool latitude = c.hemisphere == 'N' || c.hemisphere == 'S';
    const bool longitude = c.hemisphere == 'E' || c.hemisphere == 'W';
    if (axis == Axis::latitude && longitude) fail("it is a longitude");
    if (axis == Axis::longitude && latitude) fail("it is a latitude");
    if (axis == Axis::latitude && !(std::fabs(c.value) <= 90)) fail("latitude " + number(c.value) + " is outside -90..90");
    if (axis == Axis::longitude && !(std::fabs(c.value) <= 180)) {
      fail("longitude " + number(c.value) + " is outside -180..180");
    }
    return c.value;
  }

  GeoPoint read() {
    Coordinate first = coordinate();
    skipblanks();
    if (at(u',') || at(u';') || at(u'/')) ++i_;
    skipblanks();
    if (i_ == text_.size()) fail("only one coordinate; want a latitude and a longitude");
    Coordinate second = coordinate();
    skipblanks();
    if (i_ != text_.size()) fail(quoted(text_.substr(i_)) + " after the longitude");

    auto islatitude = [](const Coordinate& c) { return c.hemisphere == 'N' || c.hemisphere == 'S'; };
    auto islongitude = [](const Coordinate& c) { return c.hemisphere == 'E' || c.hemisphere == 'W'; };
    if ((islatitude(first) && islatitude(second)) || (islongitude(first) && islongitude(second))) {
      fail("both coordinates name the same axis");
    }
    if (islongitude(first) || islatitude(second)) std::swap(first, second);
    if (longitudefirst != nullptr && first.hemisphere == 0 && second.hemisphere == 0 &&
        !(std::fabs(first.value) <= 90) && std::fabs(first.value) <= 180 && std::fabs(second.value) <= 90) {
      std::swap(first, second);
      *longitudefirst = true;
    }
    if (!(std::fabs(first.value) <= 90)) fail("latitude " + number(first.value) + " is outside -90..90");
    if (!(std::fabs(second.value) <= 180)) {
      fail("longitude " + number(second.value) + " is outside -180..180");
    }
    return {first.value, second.value};
  }

 private:
  [[noreturn]] void fail(const std::string& problem) const {
    throw CoordinateError("cannot read " + quoted(original_) + " as " + what_ + ": " + problem);
  }

  static std::string number(double value) { return shortestdecimal(value); }

  bool at(char16_t c) const { return i_ < text_.size() && text_[i_] == c; }

  void skipblanks() {
    while (at(u' ')) ++i_;
  }

  char hemisphere() {
    if (i_ >= text_.size()) return 0;
    const char16_t c = text_[i_];
    for (const char letter : {'N', 'S', 'E', 'W'}) {
      const auto upper = static_cast<char16_t>(letter);
      if (c == upper || c == upper - u'A' + u'a') {
        ++i_;
        return letter;
      }
    }
    return 0;
  }

  // Digits with a decimal point perhaps, and an exponent perhaps (3.99e1;
  // an e not followed by digits is a hemisphere letter).
  double unsignednumber() {
    const std::size_t start = i_;
    while (i_ < text_.size() && (isdigit(text_[i_]) || text_[i_] == u'.')) ++i_;
    const std::u16string_view digits = text_.substr(start, i_ - start);
    const std::size_t point = digits.find(u'.');
    if (digits.empty() || digits == u"." || (point != std::u16string_view::npos &&
                                             digits.find(u'.', point + 1) != std::u16string_view::npos)) {
      i_ = start;
      fail("no number at " + quoted(text_.substr(start)));
    }
    if (at(u'e') || at(u'E')) {
      std::size_t exponent = i_ + 1;
      if (exponent < text_.size() && (text_[exponent] == u'-' || text_[exponent] == u'+')) ++exponent;
      if (exponent < text_.size() && isdigit(text_[exponent])) {
        while (exponent < text_.size() && isdigit(text_[exponent])) ++exponent;
        i_ = exponent;
      }
    }
    const std::u16string_view number = text_.substr(start, i_ - start);
    const auto value = digitsvalue(number);
    if (!value) fail(quoted(number) + " is beyond the range of a number");
    return *value;
  }

  bool atnumber() const { return i_ < text_.size() && (isdigit(text_[i_]) || text_[i_] == u'.'); }

  // A number followed by its mark (' for minutes, " for seconds); nothing,
  // and nothing read, where there is no such.
  std::optional<double> marked(char16_t mark) {
    const std::size_t start = i_;
    skipblanks();
    if (atnumber()) {
      const double value = unsignednumber();
      skipblanks();
      if (at(mark)) {
        ++i_;
        return value;
      }
    }
    i_ = start;
    return std::nullopt;
  }

  Coordinate coordinate() {
    Coordinate c;
    c.hemisphere = hemisphere();
    skipblanks();
    double sign = 1;
    const bool signed_ = at(u'-') || at(u'+');
    if (signed_) sign = text_[i_++] == u'-' ? -1 : 1;
    const double degrees = unsignednumber();
    double value = degrees;
    skipblanks();
    if (at(u'°')) {
      ++i_;
      // Minutes and seconds follow with their marks; a number without one
      // is the next coordinate.
      if (const auto minutes = marked(u'\'')) {
        if (degrees != std::floor(degrees)) fail("degrees with minutes must be whole");
        if (!(*minutes < 60)) fail("minutes " + number(*minutes) + " are not below 60");
        value += *minutes / 60;
        if (const auto seconds = marked(u'"')) {
          if (*minutes != std::floor(*minutes)) fail("minutes with seconds must be whole");
          if (!(*seconds < 60)) fail("seconds " + number(*seconds) + " are not below 60");
          value += *seconds / 3600;
        }
      }
    } else if (at(u':')) {
      // 39:54:15, or 39:54.25.
      ++i_;
      if (degrees != std::floor(degrees)) fail("degrees with minutes must be whole");
      const double minutes = unsignednumber();
      if (!(minutes < 60)) fail("minutes " + number(minutes) + " are not below 60");
      value += minutes / 60;
      if (at(u':')) {
        ++i_;
        if (minutes != std::floor(minutes)) fail("minutes with seconds must be whole");
        const double seconds = unsignednumber();
        if (!(seconds < 60)) fail("seconds " + number(seconds) + " are not below 60");
        value += seconds / 3600;
      }
    } else if (at(u'\'') || at(u'"')) {
      fail("minutes or seconds without degrees at " + quoted(text_.substr(i_)));
    }
    skipblanks();
    if (c.hemisphere == 0) c.hemisphere = hemisphere();
    if (c.hemisphere != 0 && signed_) fail("a sign and a hemisphere letter for one coordinate");
    c.value = (c.hemisphere == 'S' || c.hemisphere == 'W' ? -1 : 1) * sign * value;
    return c;
  }

  std::u16string_view text_;
  std::u16string_view original_;
  const char* what_;
  std::size_t i_ = 0;
};

}  // namespace

namespace {

// A geo URI (RFC 5870): geo:39.9,116.4 with an altitude perhaps, and
// parameters after semicolons; its coordinates as a pair, split by a
// comma. Only the WGS-84 reference system, which is the URI's default.
std::optional<std::u16string> geouri(std::u16string_view text, std::u16string_view original) {
  if (text.size() < 4 || (text.substr(0, 4) != u"geo:" && text.substr(0, 4) != u"GEO:")) return std::nullopt;
  std::u16string_view rest = text.substr(4);
  const std::size_t semicolon = rest.find(u';');
  std::u16string_view parameters = semicolon == std::u16string_view::npos ? u"" : rest.substr(semicolon);
  rest = rest.substr(0, semicolon == std::u16string_view::npos ? rest.size() : semicolon);
  for (std::size_t at = parameters.find(u";crs="); at != std::u16string_view::npos;
       at = parameters.find(u";crs=", at + 1)) {
    std::u16string crs(parameters.substr(at + 5, parameters.find(u';', at + 1) - at - 5));
    for (char16_t& c : crs) c = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    if (crs != u"wgs84") {
      throw CoordinateError("cannot read " + quoted(original) +
                            " as a latitude and a longitude: only geo URIs in WGS-84 are read");
    }
  }
  // An altitude after the second comma is left out.
  if (const std::size_t first = rest.find(u','); first != std::u16string_view::npos) {
    if (const std::size_t second = rest.find(u',', first + 1); second != std::u16string_view::npos) {
      rest = rest.substr(0, second);
    }
  }
  return std::u16string(rest);
}

// Degrees, minutes and seconds of both, by blanks alone: 39 54 15 116 24
// 27, the degrees signed perhaps.
std::optional<GeoPoint> sixnumbers(std::u16string_view text) {
  std::vector<std::u16string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == u' ') ++at;
    if (at == text.size()) break;
    const std::size_t start = at;
    while (at < text.size() && text[at] != u' ') ++at;
    words.push_back(text.substr(start, at - start));
  }
  if (words.size() != 6) return std::nullopt;
  std::array<double, 6> values{};
  for (std::size_t k = 0; k < 6; ++k) {
    std::u16string_view digits = words[k];
    const bool sign = (k == 0 || k == 3) && !digits.empty() && (digits[0] == u'-' || digits[0] == u'+');
    if (sign) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char16_t c) { return isdigit(c) || c == u'.'; }) ||
        std::count(digits.begin(), digits.end(), u'.') > (k == 2 || k == 5 ? 1 : 0)) {
      return std::nullopt;
    }
    values[k] = digitsvalue(digits).value_or(HUGE_VAL);
  }
  if (!(values[1] < 60 && values[2] < 60 && values[4] < 60 && values[5] < 60)) return std::nullopt;
  auto angle = [&](std::size_t k) {
    const double magnitude = values[k] + values[k + 1] / 60 + values[k + 2] / 3600;
    return words[k][0] == u'-' ? -magnitude : magnitude;
  };
  return GeoPoint{angle(0), angle(3)};
}

}  // namespace

GeoPoint readcoordinates(std::u16string_view text, bool* longitudefirst) {
  if (longitudefirst != nullptr) *longitudefirst = false;
  std::u16string_view given = blanktrim(text);
  std::u16string clean;
  if (auto uri = geouri(given, text)) {
    clean = std::move(*uri);
  } else {
    // A whole result line: the name before the last "=".
    if (const std::size_t equals = given.rfind(u'='); equals != std::u16string_view::npos) {
      given.remove_prefix(equals + 1);
    }
    clean = normalised(given);
  }
  const std::u16string_view trimmed = blanktrim(std::u16string_view(clean));
  // Six numbers by blanks, or this program's own text of a point.
  std::optional<GeoPoint> point = sixnumbers(trimmed);
  if (!point) point = resultcoordinates(trimmed);
  if (point) {
    if (!(std::fabs(point->latitude) <= 90) || !(std::fabs(point->longitude) <= 180)) {
      throw CoordinateError("cannot read " + quoted(text) +
                            " as a latitude and a longitude: it lies outside -90..90, -180..180");
    }
    return *point;
  }
  Reader reader(trimmed, text);
  reader.longitudefirst = longitudefirst;
  return reader.read();
}

std::optional<GeoPoint> plaindecimals(std::string_view latitude, std::string_view longitude) {
  // -digits.digits, with the sign, the point and either run of digits
  // left out perhaps, but at least one digit; an exponent perhaps (3.99e1).
  auto plain = [](std::string_view text) -> std::optional<double> {
    std::size_t at = !text.empty() && text[0] == '-' ? 1 : 0;
    std::size_t digits = 0;
    bool point = false;
    for (; at < text.size(); ++at) {
      if (text[at] >= '0' && text[at] <= '9') {
        ++digits;
      } else if (text[at] == '.' && !point) {
        point = true;
      } else if ((text[at] == 'e' || text[at] == 'E') && digits > 0) {
        std::size_t exponent = at + 1;
        if (exponent < text.size() && (text[exponent] == '-' || text[exponent] == '+')) ++exponent;
        if (exponent == text.size()) return std::nullopt;
        for (; exponent < text.size(); ++exponent) {
          if (text[exponent] < '0' || text[exponent] > '9') return std::nullopt;
        }
        break;
      } else {
        return std::nullopt;
      }
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (digits == 0 || end != text.data() + text.size() || error != std::errc()) return std::nullopt;
    return value;
  };
  const auto north = plain(latitude);
  const auto east = plain(longitude);
  if (!north || !east || !(std::fabs(*north) <= 90) || !(std::fabs(*east) <= 180)) return std::nullopt;
  return GeoPoint{*north, *east};
}

double readcoordinate(std::u16string_view text, Axis axis) {
  const std::u16string clean = normalised(text);
  const std::u16string_view trimmed = blanktrim(std::u16string_view(clean));
  const char* what = axis == Axis::latitude ? "a latitude" : "a longitude";
  // This program's own text of one coordinate: 39 54.17'n, 116 24.19'e.
  const char16_t mark = axis == Axis::latitude ? u'n' : u'e';
  if (!trimmed.empty() && trimmed.back() == mark) {
    if (const auto value = resulttext(trimmed.substr(0, trimmed.size() - 1))) {
      if (std::fabs(*value) <= (axis == Axis::latitude ? 90 : 180)) return *value;
    }
  }
  return Reader(trimmed, text, what).readone(axis);
}

std::optional<double> trycoordinate(std::u16string_view text, Axis axis) {
  try {
    return readcoordinate(text, axis);
  } catch (const CoordinateError&) {
    return std::nullopt;
  }
}

std::optional<GeoPoint> trycoordinates(std::u16string_view text, bool* longitudefirst) {
  try {
    return readcoordinates(text, longitudefirst);
  } catch (const CoordinateError&) {
    return std::nullopt;
  }
}

double distancekm(GeoPoint a, GeoPoint b) {
  constexpr double radians = std::numbers::pi / 180;
  const double dlatitude = (b.latitude - a.latitude) * radians;
  // Longitudes beyond a turn (a stored 540 is 180) taken round exactly
  // first, so that a huge one is not lost to rounding in radians.
  const double dlongitude =
      std::remainder(std::remainder(b.longitude, 360.0) - std::remainder(a.longitude, 360.0), 360.0) * radians;
  const double h = std::sin(dlatitude / 2) * std::sin(dlatitude / 2) +
                   std::cos(a.latitude * radians) * std::cos(b.latitude * radians) *
                       std::sin(dlongitude / 2) * std::sin(dlongitude / 2);
  return 2 * earthradiuskm * std::asin(std::min(1.0, std::sqrt(h)));
}

}  // namespace tessavon
