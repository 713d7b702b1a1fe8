#include "placedata/dms.h"

#include <gtest/gtest.h>

#include <charconv>
#include <random>

#include <bit>

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <random>

#include "placedata/placefile.h"

namespace tessavon {
namespace {

struct NumberCase {
  double value;
  const char* text;
};

TEST(NumberText, PlainDecimalWithASignPlace) {
  const NumberCase cases[] = {
      {116, " 116"},
      {39.9, " 39.9"},
      {0.5, " .5"},
      {-33.5, "-33.5"},
      {-0.25, "-.25"},
      {5, " 5"},
      {0, " 0"},
      {-0.0, " 0"},
      {0.001, " .001"},
      {1e-7, " .0000001"},
      {123456789012345678.0, " 123456789012346000"},
      {1.0 / 3, " .333333333333333"},
      {2.0 / 3, " .666666666666667"},
      {116.0000000000001, " 116"},  // within 15 digits of a whole number
      {0.9999999999999999, " 1"},
      {39.899999999999999, " 39.9"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(numbertext(value), text) << value;
}

struct DmsCase {
  float stored;  // 1/200 degree, as in the place file
  const char* text;
};

void PrintTo(const DmsCase& c, std::ostream* out) { *out << c.stored; }

class Dms : public ::testing::TestWithParam<DmsCase> {};

TEST_P(Dms, CutsMinutesAndSeconds) {
  EXPECT_EQ(oridegtodms(degrees(GetParam().stored)), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(StoredValues, Dms,
                         ::testing::Values(DmsCase{23278.0f, " 116 23.24'"},
                                           DmsCase{7980.0f, " 39 53.59'"},
                                           DmsCase{23279.5f, " 116 23.50'"},
                                           DmsCase{23200.0f, " 116.0000"},
                                           DmsCase{0.0f, " 0.0000"},
                                           DmsCase{100.0f, " 0 30.00'"},
                                           DmsCase{1.0f, " 0 00.18'"},
                                           DmsCase{199.0f, " 0 59.42'"},
                                           DmsCase{-6700.0f, "-34 30.00'"},
                                           DmsCase{12345.6f, " 61 43.40'"},
                                           DmsCase{-200.0f, "-1.0000"},
                                           DmsCase{-1.0f, "-1 59.42'"}),
                         [](const auto& row) {
                           std::string name = std::to_string(row.param.stored);
                           for (char& c : name) c = std::isalnum(c) ? c : '_';
                           return "stored_" + name;
                         });

TEST(Dms, DividesInDoublePrecision) {
  // Rounded to single precision first, 39.9 would become 39 54.00.
  EXPECT_EQ(oridegtodms(static_cast<float>(7980.0f / 200.0f)), " 39 54.00'");
  EXPECT_EQ(oridegtodms(degrees(7980.0f)), " 39 53.59'");
}

TEST(Dms, ShortFormExactlyForMultiplesOf200) {
  for (int stored = -72000; stored <= 72000; stored += 7) {
    const std::string text = oridegtodms(degrees(static_cast<float>(stored)));
    EXPECT_EQ(text.ends_with(".0000"), stored % 200 == 0) << stored << " " << text;
  }
}

// The short form is taken exactly when the number text has no point, also
// for values a few units of the last place away from a whole number.
TEST(Dms, ShortFormExactlyWhenTheNumberTextHasNoPoint) {
  std::mt19937_64 random(15);
  std::uniform_real_distribution<double> whole(-1e6, 1e6);
  std::uniform_int_distribution<int> steps(-400, 400);
  for (int i = 0; i < 100000; ++i) {
    double value = std::round(whole(random)) * std::pow(10.0, i % 9 - 4);
    for (int k = steps(random); k != 0; k += k > 0 ? -1 : 1) {
      value = std::nextafter(value, k > 0 ? HUGE_VAL : -HUGE_VAL);
    }
    const bool point = numbertext(value).find('.') != std::string::npos;
    ASSERT_EQ(oridegtodms(value).ends_with(".0000"), !point) << std::hexfloat << value;
  }
}

TEST(Dms, NotFiniteGivesAFixedText) {
  EXPECT_EQ(oridegtodms(std::numeric_limits<double>::quiet_NaN()), "?");
  EXPECT_EQ(oridegtodms(std::numeric_limits<double>::infinity()), "?");
  EXPECT_EQ(oridegtodms(-std::numeric_limits<double>::infinity()), "?");
}

TEST(Dms, ExtremeFiniteValuesDoNotFail) {
  EXPECT_EQ(oridegtodms(degrees(std::numeric_limits<float>::max())),
            " 1701411733192640000000000000000000000.0000");
  EXPECT_EQ(oridegtodms(degrees(std::numeric_limits<float>::denorm_min())), " 0 00.00'");
  // floor gives -1 degree and 60 minutes, carried into 0 degrees.
  EXPECT_EQ(oridegtodms(-std::numeric_limits<double>::denorm_min()), " 0 00.00'");
  EXPECT_FALSE(oridegtodms(std::numeric_limits<double>::max()).empty());
}

// Decimal degrees: the fewest digits that read back to the stored value,
// in plain positional notation, never with an exponent.
TEST(Dms, DecimalDegreesArePlainAndShortest) {
  const struct {
    float stored;
    const char* text;
  } cases[] = {
      {6000.0f, "30"}, {24000.0f, "120"}, {-2000.0f, "-10"}, {-24000.0f, "-120"}, {0.01f, "0.00005"},
      {7980.0f, "39.9"}, {23278.0f, "116.39"}, {7884.9219f, "39.42461"}, {0.0f, "0"}, {-0.0f, "-0"},
      {1e-40f, "0.0000000000000000000000000000000000000000005"},
      {std::numeric_limits<float>::max(), "1701411700000000000000000000000000000"},
      {std::numeric_limits<float>::denorm_min(), "0.000000000000000000000000000000000000000000000007"},
  };
  for (const auto& [stored, text] : cases) {
    EXPECT_EQ(decimaldegrees(stored), text) << stored;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(static_cast<float>(std::stod(text) * 200.0)),
              std::bit_cast<std::uint32_t>(stored)) << text;
  }
  EXPECT_EQ(shortestdecimal(0.00001), "0.00001");
  EXPECT_EQ(shortestdecimal(1071.8812), "1071.8812");
  // Any number of digits, not only those of a double.
  EXPECT_EQ(positional("-1.2345678901234567890123456789012345678901234567890e3"),
            "-1234.567890123456789012345678901234567890123456789");
  EXPECT_EQ(fixeddecimal(1071.885, 2), "1071.88");
}

// The same texts as the plain search, from one digit up, that the quick
// start of the search must not change: any float's bits, and coordinates
// with few digits.
TEST(Dms, DecimalDegreesAreThoseOfThePlainSearch) {
  auto plain = [](float stored) {
    const double value = static_cast<double>(stored) / 200.0;
    char buffer[64];
    for (int digits = 1;; ++digits) {
      const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, digits - 1).ptr;
      double back = 0;
      std::from_chars(buffer, end, back);
      if (static_cast<float>(back * 200.0) == stored || digits == 17) {
        return positional(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
      }
    }
  };
  std::mt19937 random(200);
  std::uniform_int_distribution<std::uint32_t> bits;
  std::uniform_real_distribution<float> coordinates(-36000, 36000);
  for (int i = 0; i < 300000; ++i) {
    float stored = i % 2 ? std::bit_cast<float>(bits(random)) : coordinates(random);
    if (i % 3 == 0) stored = std::round(stored * 10) / 10;
    if (!std::isfinite(stored)) continue;
    ASSERT_EQ(decimaldegrees(stored), plain(stored)) << std::bit_cast<std::uint32_t>(stored);
  }
}

// The locale made by the test set-up; the decimal comma must not leak in.
TEST(Dms, TextIsTheSameInACommaLocale) {
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
      << "de_DE.UTF-8 is missing: run the tests through ctest, which makes it";
  std::locale::global(std::locale("de_DE.UTF-8"));
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%.1f", 39.9);
  ASSERT_STREQ(buffer, "39,9");  // the locale is in force

  EXPECT_EQ(numbertext(39.9), " 39.9");
  EXPECT_EQ(oridegtodms(degrees(7980.0f)), " 39 53.59'");
  EXPECT_EQ(oridegtodms(degrees(23279.5f)), " 116 23.50'");
  EXPECT_EQ(decimaldegrees(7980.0f), "39.9");
  EXPECT_EQ(fixeddecimal(1071.885, 2), "1071.88");

  std::locale::global(std::locale::classic());
  std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace tessavon
