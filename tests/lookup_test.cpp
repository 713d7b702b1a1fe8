#include "lookup/lookup.h"

#include <gtest/gtest.h>

#include "placedata/cp936.h"
#include "placedata/placefile.h"
#include "tests/support.h"

namespace tessavon {
namespace {

using testing::placefilebytes;
using testing::TempFolder;
using testing::u16;
using testing::u8;

// Keeps every text the lookup sets.
class RecordingSink : public ResultSink {
 public:
  void settext(const std::u16string& text) override { texts.push_back(text); }
  std::vector<std::u16string> texts;
};

EncodedRecord stored(const std::string& name, float latitude, float longitude) {
  EncodedRecord record;
  record.name = encodecp936(u16(name)).bytes;
  record.latitude = latitude;
  record.longitude = longitude;
  return record;
}

class Lookup : public ::testing::Test {
 protected:
  std::string run(const std::string& query, const std::filesystem::path& path) {
    sink.texts.clear();
    lines = lookupname(u16(query), path, sink);
    return sink.texts.empty() ? "(no text)" : u8(sink.texts.back());
  }
  std::string run(const std::string& query) { return run(query, table); }

  TempFolder folder;
  std::filesystem::path table = folder.write(
      "diming.rar", placefilebytes({
                        stored("北京", 7980.0f, 23278.0f),
                        stored("上海", 6240.0f, 24300.0f),
                        stored("北京市", 7981.0f, 23279.5f),
                        stored("  北海", 4295.0f, 21823.0f),
                        stored("Beijing", 7980.0f, 23200.0f),
                        stored("北 京", 0.0f, 100.0f),
                        stored("十个字的地名十个字的", -6700.0f, 199.0f),
                    }));
  RecordingSink sink;
  int lines = 0;
};

TEST_F(Lookup, ListsThePlacesWhoseNamesBeginWithTheQuery) {
  const std::string beijing = "北京=39 53.59'n,116 23.24'e\r\n";
  const std::string beijingcity = "北京市=39 54.18'n,116 23.50'e\r\n";
  struct Case {
    const char* query;
    std::string text;
  };
  const Case cases[] = {
      {"北", beijing + beijingcity + "北 京=0.0000n,0 30.00'e\r\n"},
      {"北京", beijing + beijingcity},
      {" 北京  ", beijing + beijingcity},      // blanks around are ignored
      {"北京市", beijingcity},
      {"北京市区", ""},                           // longer than the name
      {"北 京", "北 京=0.0000n,0 30.00'e\r\n"},  // blanks inside count
      {"北海", ""},                              // the stored name begins with blanks
      {"Bei", "Beijing=39 53.59'n,116.0000e\r\n"},
      {"bei", ""},                               // case counts
      {"十个字的地名十个字的", "十个字的地名十个字的=-34 30.00'n,0 59.42'e\r\n"},
      {"十个字的地名十个字的          ", "十个字的地名十个字的=-34 30.00'n,0 59.42'e\r\n"},
      {"十个字的地名十个字的x", ""},
      {"", ""},
      {"北京\u3000", ""},  // only U+0020 is a blank
  };
  for (const auto& [query, text] : cases) {
    EXPECT_EQ(run(query), text) << '"' << query << '"';
    EXPECT_EQ(lines, std::count(text.begin(), text.end(), '\n')) << query;
  }
}

TEST_F(Lookup, BlanksOnlyMatchEveryPlaceShownTrimmed) {
  const std::string text = run("  ");
  EXPECT_EQ(lines, 7);
  EXPECT_TRUE(text.starts_with("北京=39 53.59'n,116 23.24'e\r\n上海="));
  EXPECT_NE(text.find("\r\n北海=21 28.30'n,109 06.53'e\r\n"), std::string::npos);
}

TEST_F(Lookup, QueryOfMoreThanTwentyCharactersMatchesNothing) {
  EXPECT_EQ(run(std::string(21, 'B')), "");
  EXPECT_EQ(run("Beijing" + std::string(14, ' ') + "x"), "");
}

TEST_F(Lookup, SetsTheWholeTextFromEmptyOneLineAtATime) {
  run("北");
  ASSERT_EQ(sink.texts.size(), 4u);
  EXPECT_EQ(sink.texts[0], u"");
  for (std::size_t i = 1; i < sink.texts.size(); ++i) {
    EXPECT_TRUE(sink.texts[i].starts_with(sink.texts[i - 1]));
    EXPECT_TRUE(sink.texts[i].ends_with(u"\r\n"));
    EXPECT_EQ(std::count(sink.texts[i].begin(), sink.texts[i].end(), u'\n'),
              static_cast<long>(i));
  }
}

TEST_F(Lookup, ShowsTheFirstTwentyMatchesInFileOrder) {
  std::vector<EncodedRecord> places;
  for (int i = 0; i < 45; ++i) {
    places.push_back(stored(i % 2 ? "甲" + std::to_string(i) : "乙", 200.0f * static_cast<float>(i), 0.0f));
  }
  const auto path = folder.write("many.rar", placefilebytes(places));
  const std::string text = run("甲", path);
  EXPECT_EQ(lines, 20);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 20);
  EXPECT_TRUE(text.starts_with("甲1=1.0000n,0.0000e\r\n甲3=3.0000n,0.0000e\r\n"));
  EXPECT_TRUE(text.ends_with("甲39=39.0000n,0.0000e\r\n"));
  EXPECT_EQ(sink.texts.size(), 21u);
}

// The file is read a block at a time: matches on both sides of a block's
// edge, and the 20th in the third block.
TEST_F(Lookup, FindsMatchesInEveryBlock) {
  const std::size_t block = PlaceFile::blockrecords;
  std::vector<EncodedRecord> places(3 * block, stored("乙", 0.0f, 0.0f));
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < 21; ++i) at.push_back(block - 10 + i * 100);
  at[1] = block - 1;
  at[2] = block;
  for (std::size_t i = 0; i < at.size(); ++i) {
    places[at[i]] = stored("甲" + std::to_string(i), static_cast<float>(200 * at[i]), 0.0f);
  }
  const std::string text = run("甲", folder.write("blocks.rar", placefilebytes(places)));
  EXPECT_EQ(lines, 20);
  std::string expected;
  for (std::size_t i = 0; i < 20; ++i) {
    expected += "甲" + std::to_string(i) + "=" + std::to_string(at[i]) + ".0000n,0.0000e\r\n";
  }
  EXPECT_EQ(text, expected);
}

TEST_F(Lookup, ErrorLeavesTheSinkAlone) {
  EXPECT_THROW(run("北", folder.path() / "missing.rar"), PlaceFileError);
  EXPECT_TRUE(sink.texts.empty());
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing.rar"));
}

// Whatever a name's bytes, the lookup lists it: bad CP936 becomes U+FFFD.
TEST_F(Lookup, OddNamesAndCoordinatesAreListed) {
  auto raw = [](std::string bytes, float latitude, float longitude) {
    EncodedRecord record;
    record.name = std::move(bytes);
    record.latitude = latitude;
    record.longitude = longitude;
    return record;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const auto path = folder.write(
      "odd.rar",
      placefilebytes({
          raw("\xB1\xB1\xBE", 7980.0f, 23278.0f),         // lead byte at the end
          raw(std::string(19, 'a') + "\xB1", 0.0f, 0.0f),  // ... of a full field
          raw("\x80\xFF" "A", nan, -inf),
          raw("\x81\x30\xA2\xE3", inf, nan),
          raw(std::string("N\0L", 3), 3.4e38f, -3.4e38f),
          raw("sub", std::numeric_limits<float>::denorm_min(), -1e-40f),
      }));
  EXPECT_EQ(run(" ", path),
            "北\uFFFD=39 53.59'n,116 23.24'e\r\n" +
                std::string(19, 'a') + "\uFFFD=0.0000n,0.0000e\r\n"
                "€\uFFFDA=?n,?e\r\n"
                "\uFFFD0\uFFFD=?n,?e\r\n" +
                std::string("N\0L", 3) +
                "=1699999976072180000000000000000000000.0000n,"
                "-1699999976072180000000000000000000000.0000e\r\n"
                "sub=0 00.00'n,0 00.00'e\r\n");  // -1 degree and 60 minutes, carried
  EXPECT_EQ(run("北\uFFFD", path), "北\uFFFD=39 53.59'n,116 23.24'e\r\n");
  EXPECT_EQ(run("€", path), "€\uFFFDA=?n,?e\r\n");
}

TEST(ResultLine, NotFiniteCoordinates) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(resultline(u"  甲  ", nan, -inf), u"甲=?n,?e\r\n");
}

}  // namespace
}  // namespace tessavon
