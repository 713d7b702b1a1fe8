/*
 * Checks the code page 936 conversions. decodecp936 is tested against expected UTF-8 for ASCII,
 * ideographs, the single euro byte, user-defined codes and malformed byte runs. decodefield is
 * tested for padding a 20-byte field with blanks. fieldstartswith and FieldPrefix are tested
 * against prefixes of the decoded, padded field. encodecp936 is tested for round trips and for its
 * report of the first character it cannot hold. Byte strings become Bytes through bytesof, and
 * UTF-16 results are compared directly or through the u8 and u16 helpers.
 */
#include "placedata/cp936.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/support.h"

namespace tessavon {
namespace {

using testing::u16;
using testing::u8;

// Reinterprets the characters of text as unsigned bytes of the same count, so values above 0x7F
// reach the decoder as they are and not as negative chars.
Bytes bytesof(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// One row of the parameterized decode test: a label that also names the generated test, the CP936
// input, and the UTF-8 text that input must decode to.
struct DecodeCase {
  const char* what;
  std::string bytes;
  std::string utf8;
};

// GoogleTest calls this to print a parameter, so a failing case shows its label instead of its raw
// bytes.
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.what; }

class Decode : public ::testing::TestWithParam<DecodeCase> {};

// The decoded UTF-16 goes back to UTF-8, so the expected text can be written as ordinary literals.
TEST_P(Decode, MatchesWindowsCodePage936) {
  EXPECT_EQ(u8(decodecp936(bytesof(GetParam().bytes))), GetParam().utf8);
}

// The malformed cases fix how a bad pair is consumed. A lead byte followed by an ASCII trail, or
// by DEL, costs only the lead: the trail is read again as its own character, so \x81\x30 gives
// U+FFFD then 0. A lead followed by a non-ASCII trail becomes a single U+FFFD. The NUL case is
// built with an explicit length, since a literal alone would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cp936, Decode,
    ::testing::Values(
        DecodeCase{"ascii", "Beijing 1", "Beijing 1"},
        DecodeCase{"ideographs", "\xB1\xB1\xBE\xA9", "北京"},
        DecodeCase{"euro single byte", "\x80", "€"},
        DecodeCase{"middle dot and em dash as Windows", "\xA1\xA4\xA1\xAA", "·—"},
        DecodeCase{"user-defined area AAA1", "\xAA\xA1", "\uE000"},
        DecodeCase{"user-defined area F8A1", "\xF8\xA1", "\uE234"},
        DecodeCase{"user-defined area A140", "\xA1\x40", "\uE4C6"},
        DecodeCase{"user-defined area A7A0", "\xA7\xA0", "\uE765"},
        DecodeCase{"byte FF", "\xFF" "A", "\uFFFD" "A"},
        DecodeCase{"lead byte at the end", "A\xB1", "A\uFFFD"},
        DecodeCase{"bad lead keeps its ASCII trail", "\x81\x30" "x", "\uFFFD" "0x"},
        DecodeCase{"DEL after a lead is read again", "\xB1\x7F", "\uFFFD\x7F"},
        DecodeCase{"bad lead swallows a non-ASCII trail", "\xB1\xFF" "A", "\uFFFD" "A"},
        DecodeCase{"unmapped pair with a high trail", "\xA2\xE3", "\uFFFD"},
        DecodeCase{"NUL bytes", std::string("a\0b", 3), std::string("a\0b", 3)}),
    [](const auto& row) {
      std::string name;
      // GoogleTest allows only letters, digits and underscores in a test name, so every other
      // character of the label becomes an underscore; "byte FF" becomes byte_FF.
      for (const char c : std::string(row.param.what)) name += std::isalnum(c) ? c : '_';
      return name;
    });

TEST(DecodeField, PadsToTheFieldWidthWithBlanks) {
  // Two ideographs and 16 blanks: 18 characters, padded to 20.
  const std::string twochars = "\xB1\xB1\xBE\xA9" + std::string(16, ' ');
  EXPECT_EQ(decodefield(bytesof(twochars)), u"北京" + std::u16string(18, u' '));

  // Ten ideographs fill the field: ten characters and ten blanks.
  std::string tenchars;
  for (int i = 0; i < 10; ++i) tenchars += "\xB1\xB1";
  // The result is as long as the field has bytes, whatever mix of one- and two-byte characters it
  // holds: twenty bytes make ten characters here, so ten blanks are added, while the four bytes
  // below give four characters and nothing is trimmed.
  const std::u16string decoded = decodefield(bytesof(tenchars));
  EXPECT_EQ(decoded.size(), 20u);
  EXPECT_EQ(decoded, std::u16string(10, u'北') + std::u16string(10, u' '));

  // Leading blanks stay.
  EXPECT_EQ(decodefield(bytesof("  AB")), u"  AB");
}

// fieldstartswith and FieldPrefix must agree with comparing against the
// padded field, for every prefix length up to and past the field's width.
TEST(FieldStartsWith, AgreesWithThePaddedField) {
  // A fixed seed makes the rounds repeatable, so a failure reported by its round number can be
  // reproduced.
  std::mt19937 random(936);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> kind(0, 3);
  for (int round = 0; round < 20000; ++round) {
    std::string field(20, ' ');
    for (char& c : field) {
      // Mostly lead and trail bytes, some ASCII and blanks.
      switch (kind(random)) {
        case 0: c = ' '; break;
        case 1: c = static_cast<char>('A' + byte(random) % 4); break;
        // Bytes from 0xA0 to 0xBF can serve as either byte of a pair, so random runs of them,
        // broken up by ASCII letters and blanks, produce mapped pairs, unmapped pairs and pairs
        // split across other characters.
        default: c = static_cast<char>(0xA0 + byte(random) % 32); break;
      }
    }
    const std::u16string padded = decodefield(bytesof(field));
    // Every prefix must match, from the empty one to the whole padded field, through both the free
    // function and a FieldPrefix built from the same prefix.
    for (std::size_t n = 0; n <= padded.size(); ++n) {
      std::u16string prefix = padded.substr(0, n);
      ASSERT_TRUE(fieldstartswith(bytesof(field), prefix)) << "round " << round << " n " << n;
      ASSERT_TRUE(FieldPrefix(prefix).matches(bytesof(field))) << "round " << round << " n " << n;
      if (n == 0) continue;
      // Flipping the low bit changes only the last character, so a match must compare that final
      // position too; a blank (0x20) becomes 0x21.
      prefix.back() = static_cast<char16_t>(prefix.back() ^ 1);
      ASSERT_FALSE(fieldstartswith(bytesof(field), prefix)) << "round " << round << " n " << n;
      ASSERT_FALSE(FieldPrefix(prefix).matches(bytesof(field))) << "round " << round << " n " << n;
    }
    // One character past the padded width never matches, even when that character is a blank,
    // because the padding stops at the field's width.
    ASSERT_FALSE(fieldstartswith(bytesof(field), padded + u" "));
    ASSERT_FALSE(FieldPrefix(padded + u" ").matches(bytesof(field)));
  }
}

TEST(FieldStartsWith, ComparesPaddingAsBlanks) {
  const std::string field = "\xB1\xB1\xBE\xA9" + std::string(16, ' ');
  EXPECT_TRUE(fieldstartswith(bytesof(field), u"北京   "));
  EXPECT_FALSE(fieldstartswith(bytesof(field), u"北京市"));
  EXPECT_TRUE(fieldstartswith(bytesof(field), u""));
  // 北京 plus 18 blanks fills all 20 characters, so a query of 北京 plus 19 blanks runs one past the
  // field.
  EXPECT_FALSE(fieldstartswith(bytesof(field), u"北京" + std::u16string(19, u' ')));
}

// Every pair that decodes to a character encodes back to the same bytes, so
// that valid CP936 text survives an export and an import unchanged.
TEST(Encode, RoundTripsEveryMappedPair) {
  int mapped = 0;
  // Tries every lead from 0x81 to 0xFE with every trail from 0x40 to 0xFE; a pair that decodes to
  // other than exactly one character, or to U+FFFD, is skipped as unmapped.
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      const std::u16string decoded = decodecp936(bytesof(pair));
      if (decoded.size() != 1 || decoded[0] == 0xFFFD) continue;
      ++mapped;
      // The encoder must choose these same two bytes, so no character that has two encodings can
      // change the file across an export and an import.
      ASSERT_EQ(encodecp936(decoded).bytes, pair) << std::hex << lead << ' ' << trail;
    }
  }
  // Code page 936's 21,791 double-byte characters and the 1,894
  // user-defined codes.
  EXPECT_EQ(mapped, 21791 + 1894);
  // The euro sign encodes to the single byte 0x80 that decodes to it.
  EXPECT_EQ(encodecp936(u"€A").bytes, "\x80" "A");
}

TEST(Encode, ReportsTheFirstCharacterCp936CannotHold) {
  EXPECT_EQ(encodecp936(u"北京").unencodable, std::u16string_view::npos);
  // unencodable is the UTF-16 index of the first character that has no code, or npos when every
  // character has one. U+FFFD at index 2 is refused even though the decoder produces it, and the
  // emoji is reported at index 1, the first unit of its surrogate pair.
  EXPECT_EQ(encodecp936(u"ab\uFFFDc").unencodable, 2u);
  EXPECT_EQ(encodecp936(u16("北😀")).unencodable, 1u);
  EXPECT_EQ(encodecp936(u"한").unencodable, 0u);
}

}  // namespace
}  // namespace tessavon
