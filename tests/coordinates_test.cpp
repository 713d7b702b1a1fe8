#include "coordinates/coordinates.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include <clocale>
#include <random>

#include "writers/writers.h"
#include "placedata/placefile.h"
#include "tests/support.h"

namespace tessavon {
namespace {

using testing::u16;

constexpr double second = 1.0 / 3600;

void checkthewayspeoplewritethem() {
  const struct {
    const char* text;
    double latitude;
    double longitude;
  } cases[] = {
      {"39.9042 116.4074", 39.9042, 116.4074},
      {"39.9042,116.4074", 39.9042, 116.4074},
      {" 39.9042 ,  116.4074 ", 39.9042, 116.4074},
      {"-33.86,151.21", -33.86, 151.21},
      {"+10 -20.5", 10, -20.5},
      {".5 .25", 0.5, 0.25},
      {"39.9042N 116.4074E", 39.9042, 116.4074},
      {"N39.9042 E116.4074", 39.9042, 116.4074},
      {"33.86 S, 151.21 E", -33.86, 151.21},
      {"116.4074E 39.9042N", 39.9042, 116.4074},  // hemispheres decide the order
      {"39°54'15\"N 116°24'27\"E", 39 + 54 / 60.0 + 15 * second, 116 + 24 / 60.0 + 27 * second},
      {"39° 54′ 15″ N, 116° 24′ 27″ E", 39 + 54 / 60.0 + 15 * second,
       116 + 24 / 60.0 + 27 * second},
      {"39°54'15.5\"S 116°24'27''W", -(39 + 54 / 60.0 + 15.5 * second),
       -(116 + 24 / 60.0 + 27 * second)},
      {"39°54.25'N 116°24.45'E", 39 + 54.25 / 60, 116 + 24.45 / 60},  // decimal minutes
      {"39° 116°", 39, 116},
      {"北纬39度54分15秒 东经116度24分27秒", 39 + 54 / 60.0 + 15 * second,
       116 + 24 / 60.0 + 27 * second},
      {"３９．９，１１６．４", 39.9, 116.4},  // full width
      // This program's coordinate text: 54.17' is 54 minutes 17 seconds.
      {"39 54.17'n,116 24.19'e", 39 + 54 / 60.0 + 17 * second, 116 + 24 / 60.0 + 19 * second},
      {"北京=39 54.12'n,116 23.56'e", 39 + 54 / 60.0 + 12 * second, 116 + 23 / 60.0 + 56 * second},
      {"-34 30.00'n,0 59.42'e", -33.5, 59 / 60.0 + 42 * second},
      {"39.0000n,116.0000e", 39, 116},
      {"90 -180", 90, -180},
      // Degrees, minutes and seconds by blanks alone, or by colons.
      {"39 54 15 116 24 27", 39 + 54 / 60.0 + 15 * second, 116 + 24 / 60.0 + 27 * second},
      {"-33 51 36 151 12 36.5", -(33 + 51 / 60.0 + 36 * second), 151 + 12 / 60.0 + 36.5 * second},
      {"39:54:15N 116:24:27E", 39 + 54 / 60.0 + 15 * second, 116 + 24 / 60.0 + 27 * second},
      {"39:54.25, -116:24.45", 39 + 54.25 / 60, -(116 + 24.45 / 60)},
      // geo URIs (RFC 5870), an altitude and parameters left out.
      {"geo:39.9042,116.4074", 39.9042, 116.4074},
      {"geo:-33.86,151.21,50;u=10", -33.86, 151.21},
      {"geo:39.9,116.4;crs=wgs84", 39.9, 116.4},
  };
  for (const auto& [text, latitude, longitude] : cases) {
    try {
      const GeoPoint point = readcoordinates(u16(text));
      EXPECT_NEAR(point.latitude, latitude, 1e-12) << text;
      EXPECT_NEAR(point.longitude, longitude, 1e-12) << text;
    } catch (const CoordinateError& error) {
      ADD_FAILURE() << text << ": " << error.what();
    }
  }
}

TEST(ReadCoordinates, AcceptsTheWaysPeopleWriteThem) { checkthewayspeoplewritethem(); }

// Under a locale that writes a decimal comma (as the window runs when the
// desktop's is German or French), a point is still a decimal point.
TEST(ReadCoordinates, ReadsTheSameUnderCommaDecimalLocales) {
  for (const char* locale : {"de_DE.UTF-8", "fr_FR.UTF-8"}) {
    ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr)
        << locale << " is missing: run the tests through ctest, which makes it";
    checkthewayspeoplewritethem();
    const auto point = trycoordinates(u"39.9042 116.4074");
    ASSERT_TRUE(point);
    EXPECT_EQ(point->latitude, 39.9042) << locale;
    try {
      readcoordinates(u"95.5 116");
    } catch (const CoordinateError& error) {
      EXPECT_NE(std::string(error.what()).find("latitude 95.5 is outside"), std::string::npos) << error.what();
    }
  }
  std::setlocale(LC_ALL, "C");
}

TEST(ReadCoordinates, RefusesWhatItCannotReadAndSaysWhat) {
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"", "no number"},
      {"北京", "no number at \"北京\""},
      {"39.9", "only one coordinate"},
      {"39.9x 116.4", "no number at \"x 116.4\""},
      {"39.9 116.4 7", "\"7\" after the longitude"},
      {"39 54 15 N", "\"15 N\" after the longitude"},
      {"95 116", "latitude 95 is outside -90..90"},
      {"39 181", "longitude 181 is outside -180..180"},
      {"39°61'N 116E", "minutes 61 are not below 60"},
      {"39°54'60\"N 116E", "seconds 60 are not below 60"},
      {"39.5°30'N 116E", "degrees with minutes must be whole"},
      {"39°54 N 116E", "\"116E\" after the longitude"},  // 54 without its mark is a coordinate
      {"54' 116", "minutes or seconds without degrees"},
      {"39N 40S", "both coordinates name the same axis"},
      {"-39N 116E", "a sign and a hemisphere letter"},
      {"1.2.3 4", "no number at \"1.2.3 4\""},
      {"39 54.17'n,116 61.00'e", "minutes or seconds without degrees"},  // 61 minutes
      {"39 61 15 116 24 27", "\"15 116 24 27\" after the longitude"},  // not six of a point
      {"39:61 116", "minutes 61 are not below 60"},
      {"geo:39.9,116.4;crs=nad27", "only geo URIs in WGS-84"},
      {"116.4074,39.9042", "latitude 116.4074 is outside -90..90"},  // unless asked (below)
  };
  for (const auto& [text, says] : cases) {
    try {
      readcoordinates(u16(text));
      ADD_FAILURE() << "read: " << text;
    } catch (const CoordinateError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(says), std::string::npos) << text << ": " << message;
      EXPECT_NE(message.find(std::string("\"") + text + "\""), std::string::npos) << message;
    }
    EXPECT_EQ(trycoordinates(u16(text)).has_value(), false) << text;
  }
}

// A pair that is a point only longitude first is read so where the caller
// asks, and says so; where both orders are points, latitude first.
TEST(ReadCoordinates, LongitudeFirstWhereOnlyThatIsAPoint) {
  bool longitudefirst = false;
  GeoPoint point = readcoordinates(u"116.4074,39.9042", &longitudefirst);
  EXPECT_TRUE(longitudefirst);
  EXPECT_EQ(point.latitude, 39.9042);
  EXPECT_EQ(point.longitude, 116.4074);
  point = readcoordinates(u"39.9042 116.4074", &longitudefirst);
  EXPECT_FALSE(longitudefirst);
  EXPECT_EQ(point.latitude, 39.9042);
  point = readcoordinates(u"50 60", &longitudefirst);  // both are points: as written
  EXPECT_FALSE(longitudefirst);
  EXPECT_EQ(point.latitude, 50);
  EXPECT_FALSE(trycoordinates(u"116.4E 39.9E", &longitudefirst));  // letters decide, and here refuse
  EXPECT_FALSE(trycoordinates(u"181 39", &longitudefirst));
}

// A copied result line reads back as the point it was made of, within the
// second that the text cuts off.
TEST(ReadCoordinates, ResultTextReadsBackWithinASecond) {
  std::mt19937 random(3600);
  std::uniform_real_distribution<float> latitude(-90 * 200, 90 * 200);
  std::uniform_real_distribution<float> longitude(-180 * 200, 180 * 200);
  for (int i = 0; i < 10000; ++i) {
    const float storedlatitude = latitude(random);
    const float storedlongitude = longitude(random);
    const std::string line = "甲=" + coordinatetext(storedlatitude, storedlongitude);
    const GeoPoint point = readcoordinates(u16(line));
    // Cut off, never rounded: the text lies up to a second below the value
    // (and the formatter's own rounding a hair more).
    EXPECT_LE(degrees(storedlatitude) - point.latitude, second + 1e-9) << line;
    EXPECT_GE(degrees(storedlatitude) - point.latitude, -1e-9) << line;
    EXPECT_LE(degrees(storedlongitude) - point.longitude, second + 1e-9) << line;
    EXPECT_GE(degrees(storedlongitude) - point.longitude, -1e-9) << line;
  }
}

// One coordinate alone, as a table's cell holds it: any notation that a
// point may be written in, of its own axis.
TEST(ReadCoordinates, OneCoordinateOfAnAxis) {
  const struct {
    const char* text;
    Axis axis;
    std::optional<double> value;
  } cases[] = {
      {"39.9042", Axis::latitude, 39.9042},
      {"39°54'15\"N", Axis::latitude, 39.904166666666667},
      {"北纬39度54分", Axis::latitude, 39.9},
      {"33.86S", Axis::latitude, -33.86},
      {"39 54.15'n", Axis::latitude, 39.904166666666667},   // the result text's own
      {"116 24.27'e", Axis::longitude, 116.4075},
      {"116°24′27″E", Axis::longitude, 116.4075},
      {"-151.21", Axis::longitude, -151.21},
      {"116°24′27″E", Axis::latitude, std::nullopt},         // the other axis
      {"39.9N", Axis::longitude, std::nullopt},
      {"116.4", Axis::latitude, std::nullopt},               // outside -90..90
      {"39.9 116.4", Axis::latitude, std::nullopt},          // a point, not one coordinate
      {"3.99e1", Axis::latitude, 39.9},
      {"39.9e", Axis::longitude, 39.9},                      // e alone is east
      {"foo=39.9", Axis::latitude, std::nullopt},
      {"north", Axis::latitude, std::nullopt},
      {"", Axis::latitude, std::nullopt},
  };
  for (const auto& [text, axis, value] : cases) {
    const auto read = trycoordinate(testing::u16(text), axis);
    ASSERT_EQ(read.has_value(), value.has_value()) << text;
    if (value) {
      EXPECT_NEAR(*read, *value, 1e-12) << text;
    }
  }
}
// Two cells of plain decimals read exactly as the general reader reads
// them joined by a blank, to the bit; any other text is left to it.
TEST(ReadCoordinates, PlainDecimalsAsTheGeneralReaderReadsThem) {
  const struct {
    const char* latitude;
    const char* longitude;
    bool plain;
  } cases[] = {
      {"31.20100", "121.49900", true},
      {"-33.86", "-151.21", true},
      {"0", "-0", true},
      {"-0.0", "0.", true},
      {".5", "5.", true},
      {"90", "-180", true},
      {"39.904200000000000000000000000000000000000000000000001", "116.40739999999999999999999999999", true},
      {"00039.9", "0116.4", true},
      {"90.000000000000001", "180", true},  // rounds to 90, as the general reader reads it
      {"90.0000001", "116", false},          // outside: the general reader says why
      {"39.9", "180.5", false},
      {"39.9", "", false},
      {"", "116.4", false},
      {"-", "116.4", false},
      {".", "116.4", false},
      {"39.9.1", "116.4", false},
      {"--39.9", "116.4", false},
      {"+39.9", "116.4", false},
      {" 39.9", "116.4", false},
      {"39.9", "116.4 ", false},
      {"1e1", "116.4", true},
      {"3.99e1", "1.164E+2", true},
      {"1e", "116.4", false},
      {"1e400", "116.4", false},  // beyond a double: the general reader says so
      {"1e-400", "116.4", false},
      {"39.9N", "116.4E", false},
      {"39°54'", "116.4", false},
      {"３９．９", "116.4", false},
      {"nan", "116.4", false},
      {"inf", "116.4", false},
  };
  for (const auto& [latitude, longitude, plain] : cases) {
    const std::string text = std::string(latitude) + " " + longitude;
    const auto fast = plaindecimals(latitude, longitude);
    ASSERT_EQ(fast.has_value(), plain) << text;
    if (!fast) continue;
    const GeoPoint general = readcoordinates(u16(text));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(fast->latitude), std::bit_cast<std::uint64_t>(general.latitude)) << text;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(fast->longitude), std::bit_cast<std::uint64_t>(general.longitude)) << text;
  }
}


TEST(Distance, GreatCircleOnTheMeanSphere) {
  const GeoPoint beijing{39.9042, 116.4074};
  const GeoPoint shanghai{31.2304, 121.4737};
  EXPECT_NEAR(distancekm(beijing, shanghai), 1067.3, 0.5);
  EXPECT_EQ(distancekm(beijing, beijing), 0);
  EXPECT_NEAR(distancekm({0, 0}, {0, 180}), 20015.1, 0.1);  // half the equator
  EXPECT_NEAR(distancekm({90, 0}, {-90, 0}), 20015.1, 0.1);
  EXPECT_NEAR(distancekm({0, 179.5}, {0, -179.5}), 111.2, 0.1);  // across the date line
  // Longitudes beyond a turn, as a damaged file may hold them: taken round
  // exactly, however large.
  EXPECT_NEAR(distancekm({0, 10}, {0, 370}), 0, 1e-9);
  EXPECT_NEAR(distancekm({0, 0}, {0, 540}), 20015.1, 0.1);
  EXPECT_NEAR(distancekm({0, 0}, {0, 1e19}), distancekm({0, 0}, {0, std::remainder(1e19, 360.0)}), 1e-9);
}

}  // namespace
}  // namespace tessavon
