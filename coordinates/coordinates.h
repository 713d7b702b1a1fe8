// Points on the Earth: read from the ways people write them, and the
// great-circle distance between two.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tessavon {

// Decimal degrees, north and east positive.
struct GeoPoint {
  double latitude = 0;
  double longitude = 0;
};

class CoordinateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a latitude and a longitude, in this order unless hemisphere letters
// say otherwise, split by a comma, blanks or both:
//   decimal degrees                39.9042 116.4074, -33.86,151.21, 39.9N 116.4E
//   degrees, minutes and seconds   39°54'15"N 116°24'27"E, 北纬39度54分 东经116度24分
//   degrees and decimal minutes    39°54.25'N 116°24.45'E
//   this program's result text     39 54.17'n,116 24.19'e (and a whole result
//                                  line, 北京=39 54.17'n,116 24.19'e): 54.17'
//                                  is 54 minutes and 17 seconds here
//   by colons, or blanks alone     39:54:15N 116:24:27E, 39 54 15 116 24 27
//   a geo URI (RFC 5870)           geo:39.9042,116.4074 (WGS-84 only)
// Where longitudefirst is given, a pair without hemisphere letters that is
// a point only longitude first (116.4074,39.9042) is read so, and it is set
// to say so; else that is an error. Throws CoordinateError that says what
// could not be read.
GeoPoint readcoordinates(std::u16string_view text, bool* longitudefirst = nullptr);

// A latitude and a longitude each written as a plain decimal (31.2,
// -121.49, 3.12e1), as most tables hold them, read as readcoordinates reads the
// two with a blank between, but without its general reader; nothing for
// any other text, and for a value outside -90..90 or -180..180 (which
// readcoordinates refuses, saying why).
std::optional<GeoPoint> plaindecimals(std::string_view latitude, std::string_view longitude);

// The same, nothing when the text does not read as a point.
std::optional<GeoPoint> trycoordinates(std::u16string_view text, bool* longitudefirst = nullptr);

// One coordinate in any of those notations (39°54'15"N, 北纬39度54分,
// -33.86, 3.99e1, 116 24.27'e), as a latitude or a longitude: a hemisphere
// letter of the other axis, or a value outside -90..90 or -180..180, is an
// error. Throws CoordinateError that says what could not be read.
enum class Axis { latitude, longitude };
double readcoordinate(std::u16string_view text, Axis axis);
// The same, nothing where readcoordinate throws.
std::optional<double> trycoordinate(std::u16string_view text, Axis axis);

// The great-circle distance in kilometres, on a sphere of the Earth's mean
// radius.
inline constexpr double earthradiuskm = 6371.0088;
double distancekm(GeoPoint a, GeoPoint b);

}  // namespace tessavon
