#include "coordinates/coordinates.h"

#include <cmath>
#include <charconv>
#include <numbers>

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

// Digits with a decimal point perhaps, read the same whatever the locale
// (strtod would take the point for a stop under a comma-decimal locale).
double digitsvalue(std::u16string_view digits) {
  const std::string text = toutf8(digits);
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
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
  const double degrees = (text[0] == u'-' ? -1 : 1) * digitsvalue(text.substr(digits, i - digits));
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
  Reader(std::u16string_view text, std::u16string_view original)
      : text_(text), original_(original) {}

  // One coordinate alone, of an axis.
  std::optional<double> readone(Axis axis) {
    const Coordinate c = coordinate();
    skipblanks();
    if (i_ != text_.size()) return std::nullopt;
    const bool latitude = c.hemisphere == 'N' || c.hemisphere == 'S';
    const bool longitude = c.hemisphere == 'E' || c.hemisphere == 'W';
    if ((axis == Axis::latitude && longitude) || (axis == Axis::longitude && latitude)) return std::nullopt;
    if (!(std::fabs(c.value) <= (axis == Axis::latitude ? 90 : 180))) return std::nullopt;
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
    if (!(std::fabs(first.value) <= 90)) fail("latitude " + number(first.value) + " is outside -90..90");
    if (!(std::fabs(second.value) <= 180)) {
      fail("longitude " + number(second.value) + " is outside -180..180");
    }
    return {first.value, second.value};
  }

 private:
  [[noreturn]] void fail(const std::string& problem) const {
    throw CoordinateError("cannot read " + quoted(original_) + " as a latitude and a longitude: " +
                          problem);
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

  // Digits with a decimal point perhaps.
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
    return digitsvalue(digits);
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
  std::size_t i_ = 0;
};

}  // namespace

GeoPoint readcoordinates(std::u16string_view text) {
  std::u16string_view given = text;
  // A whole result line: the name before the last "=".
  if (const std::size_t equals = given.rfind(u'='); equals != std::u16string_view::npos) {
    given.remove_prefix(equals + 1);
  }
  const std::u16string clean = normalised(given);
  const std::u16string_view trimmed = blanktrim(std::u16string_view(clean));
  if (const auto point = resultcoordinates(trimmed)) {
    if (!(std::fabs(point->latitude) <= 90) || !(std::fabs(point->longitude) <= 180)) {
      throw CoordinateError("cannot read " + quoted(text) +
                            " as a latitude and a longitude: it lies outside -90..90, -180..180");
    }
    return *point;
  }
  return Reader(trimmed, text).read();
}

std::optional<double> trycoordinate(std::u16string_view text, Axis axis) {
  const std::u16string clean = normalised(text);
  const std::u16string_view trimmed = blanktrim(std::u16string_view(clean));
  // This program's own text of one coordinate: 39 54.17'n, 116 24.19'e.
  const char16_t mark = axis == Axis::latitude ? u'n' : u'e';
  if (!trimmed.empty() && trimmed.back() == mark) {
    if (const auto value = resulttext(trimmed.substr(0, trimmed.size() - 1))) {
      if (!(std::fabs(*value) <= (axis == Axis::latitude ? 90 : 180))) return std::nullopt;
      return *value;
    }
  }
  try {
    return Reader(trimmed, text).readone(axis);
  } catch (const CoordinateError&) {
    return std::nullopt;
  }
}

std::optional<GeoPoint> trycoordinates(std::u16string_view text) {
  try {
    return readcoordinates(text);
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
