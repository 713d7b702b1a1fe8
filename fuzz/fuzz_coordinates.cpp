// Arbitrary text through the coordinate reader: a point on the Earth or a
// CoordinateError, nothing else. A point read from decimal degrees reads
// the same again, and one written as result text reads back within the
// second the text cuts off.
// Input: UTF-16LE text, lone surrogates and all.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "coordinates/coordinates.h"
#include "writers/writers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessavon;
  std::u16string text;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }
  GeoPoint point;
  try {
    point = readcoordinates(text);
  } catch (const CoordinateError&) {
    if (trycoordinates(text)) std::abort();
    return 0;
  }
  if (!(std::fabs(point.latitude) <= 90) || !(std::fabs(point.longitude) <= 180)) std::abort();

  // The shortest plain decimals that are these doubles.
  char decimal[1024];
  char* end = std::to_chars(decimal, decimal + 500, point.latitude, std::chars_format::fixed).ptr;
  *end++ = ',';
  end = std::to_chars(end, decimal + sizeof decimal, point.longitude, std::chars_format::fixed).ptr;
  const GeoPoint again = readcoordinates(std::u16string(decimal, end));
  if (again.latitude != point.latitude || again.longitude != point.longitude) std::abort();

  const auto latitude = static_cast<float>(point.latitude * 200);
  const auto longitude = static_cast<float>(point.longitude * 200);
  const std::string line = "x=" + coordinatetext(latitude, longitude);
  const GeoPoint back = readcoordinates(std::u16string(line.begin(), line.end()));
  const double latitudeoff = degrees(latitude) - back.latitude;
  const double longitudeoff = degrees(longitude) - back.longitude;
  if (latitudeoff < -1e-9 || latitudeoff > 1.0 / 3600 + 1e-9) std::abort();
  if (longitudeoff < -1e-9 || longitudeoff > 1.0 / 3600 + 1e-9) std::abort();
  return 0;
}
