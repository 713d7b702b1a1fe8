/*
 * Turns places into result lines: coordinatetext writes a stored latitude and longitude in one of
 * three styles, and resultline joins the trimmed name, "=", that text and CR LF. ResultText
 * appends one line per place a scan reports and passes the whole text to its sink each time.
 * lookupname clears the sink, then scans the place file through a ResultText.
 */
#include "lookup/resulttext.h"

#include <cmath>

#include "placedata/dms.h"
#include "placedata/text.h"

namespace tessavon {

namespace {

void appendascii(std::u16string& out, std::string_view text) { out.append(text.begin(), text.end()); }

bool iscontrol(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Degrees, minutes and whole seconds with the hemisphere's letter:
// 39°53′59″N. Rounded to the second as a whole, so that 59.6″ carries into
// the next minute.
std::string dmstext(double value, char positive, char negative) {
  // Non-finite or huge values give "?"; the bound keeps value*3600 inside llround's range.
  if (!std::isfinite(value) || std::fabs(value) > 1e9) return "?";
  // Rounding the total seconds once lets carries ripple: 39.89999 gives 143639.964, rounded to
  // 143640, which is 39°54′00″.
  const auto seconds = static_cast<long long>(std::llround(std::fabs(value) * 3600));
  auto twodigits = [](long long n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  std::string text = std::to_string(seconds / 3600) + "°" + twodigits(seconds / 60 % 60) + "′" +
                     twodigits(seconds % 60) + "″";
  // A negative value that rounds to zero seconds takes the positive letter, so there is no
  // 0°00′00″S.
  return text + (value < 0 && seconds != 0 ? negative : positive);
}

std::string decimaltext(double value) { return std::isfinite(value) ? fixeddecimal(value, 5) : "?"; }

}  // namespace

std::string coordinatetext(float latitude, float longitude, CoordinateStyle style) {
  if (style == CoordinateStyle::decimal) {
    return decimaltext(degrees(latitude)) + ", " + decimaltext(degrees(longitude));
  }
  if (style == CoordinateStyle::dms) {
    return dmstext(degrees(latitude), 'N', 'S') + ", " + dmstext(degrees(longitude), 'E', 'W');
  }
  const std::string longitudetext = oridegtodms(degrees(longitude));
  const std::string latitudetext = oridegtodms(degrees(latitude));
  return std::string(blanktrim(std::string_view(latitudetext))) + "n," +
         std::string(blanktrim(std::string_view(longitudetext))) + "e";
}

std::u16string resultline(const PlaceRecord& place, bool marked, CoordinateStyle style) {
  std::u16string line(blanktrim(place.name));
  if (marked) {
    // Each UTF-16 unit is checked alone; a replaced unit becomes U+FFFD.
    for (char16_t& c : line) {
      if (iscontrol(c) || c == 0x2028 || c == 0x2029) c = 0xFFFD;
    }
  }
  line += u'=';
  const std::string coordinates = coordinatetext(place.latitude, place.longitude, style);
  // Original-style text is appended byte for byte, one unit per byte; the other styles hold ° ′ ″
  // in UTF-8 and must be converted, falling back to "?".
  if (style == CoordinateStyle::original) {
    appendascii(line, coordinates);
  } else {
    line += fromutf8(coordinates).value_or(u"?");  // ° ′ ″
  }
  line += u"\r\n";
  return line;
}

bool ResultText::place(const Place& place) {
  text_ += resultline(place.fields, marked_, style_);
  sink_.settext(text_);
  return true;
}

int lookupname(std::u16string_view query, const std::filesystem::path& placefile, ResultSink& sink,
               Matching matching) {
  PlaceFile file(placefile);
  sink.settext(u"");
  ResultText text(sink);
  // This ResultText uses the defaults: unmarked and in the original style.
  return static_cast<int>(lookupplaces(query, file, text, {matching, maxresultlines}).given);
}

}  // namespace tessavon
