// Coordinate text: decimal degrees as whole degrees, minutes and seconds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessavon {

// The number text of a value: rounded to 15 significant digits, plain
// decimal with "." whatever the locale, no trailing zeros in the fraction,
// no digit before the point below 1, a blank in front when not negative.
// 116 gives " 116", 39.9 " 39.9", 0.5 " .5", -33.5 "-33.5". For finite
// values.
std::string numbertext(double value);

// The coordinate text of an angle: " 116 23.24'" for 116.39 degrees.
// Minutes and seconds are cut off, never rounded. A value whose number text
// has no point takes the short form " 116.0000". A value that is not a
// finite number gives nonfinitetext.
std::string oridegtodms(double deg);

inline constexpr const char* nonfinitetext = "?";

// The decimal degrees of a stored coordinate (1/200 degree) as the shortest
// text that reads back to the same stored value (degrees times 200, the
// nearest float): as exact as the stored float allows, and no more digits,
// in plain positional notation (30, 120.5, -0.00005), never with an
// exponent.
// "inf" or "-inf" for infinities; "nan" for the default quiet NaN
// (0x7fc00000), and "nan(0x7fc00001)", the stored float's bits, for others.
std::string decimaldegrees(float stored);
inline constexpr std::uint32_t defaultnan = 0x7fc00000;

// A finite value as the shortest text that reads back to it, in plain
// positional notation: 1071.88, 0.00001.
std::string shortestdecimal(double value);

// A finite value with a set number of decimal places, rounded, with "."
// whatever the locale: 1071.88.
std::string fixeddecimal(double value, int places);

// A number written as d[.ddd]e±x in plain positional notation.
std::string positional(std::string_view scientific);

}  // namespace tessavon
