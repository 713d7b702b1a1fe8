#include "lookup/lookup.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "index/placeindex.h"
#include "placedata/cp936.h"
#include "placedata/placefile.h"
#include "placedata/text.h"
#include "tests/placelist.h"
#include "tests/support.h"
#include "writers/writers.h"

namespace tessavon {
namespace {

using testing::placefilebytes;
using testing::TempFolder;
using testing::u16;
using testing::u8;

using RecordingSink = testing::TextList;
using testing::PlaceList;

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

class WideLookup : public ::testing::Test {
 protected:
  std::string run(const std::string& query, LookupOptions options = {}) {
    PlaceFile file(table);
    list.places.clear();
    list.count = 0;
    list.finished = 0;
    list.summary = {};
    summary = lookupplaces(u16(query), file, list, options);
    EXPECT_EQ(summary.given, list.places.size());
    // The scan tells the sink how it went, unless the sink stopped it.
    EXPECT_EQ(list.finished, summary.stopped ? 0 : 1);
    EXPECT_EQ(list.summary.given, summary.stopped ? 0 : summary.given);
    return list.listed();
  }

  TempFolder folder;
  std::filesystem::path table = folder.write(
      "diming.rar", placefilebytes({
                        stored("朝阳区", 7980.0f, 23278.0f),  // record 3
                        stored("北京市", 0.0f, 0.0f),
                        stored("北京", 0.0f, 0.0f),
                        stored("臺北", 0.0f, 0.0f),
                        stored("朝陽", 0.0f, 0.0f),
                        stored("南阳区", 0.0f, 0.0f),
                        stored("朝阳区", 0.0f, 0.0f),          // record 9
                    }));
  PlaceList list;
  ScanSummary summary;
};

// Exact matches first, then the wider readings, then the names that hold
// the query further in, each in file order and each place once.
TEST_F(WideLookup, ListsEachKindOfMatchInTurn) {
  const struct {
    const char* query;
    std::string listed;
  } cases[] = {
      {"朝阳", "朝阳区#3:exact 朝阳区#9:exact 朝陽#7:reading "},
      {"chaoyang", "朝陽#7:reading 朝阳区#3:reading 朝阳区#9:reading "},  // the whole name first
      {"阳区", "朝阳区#3:contains 南阳区#8:contains 朝阳区#9:contains "},
      {"北京市", "北京市#4:exact 北京#5:reading "},
      {"台北", "臺北#6:reading "},
      {"bj", "北京#5:reading 北京市#4:reading "},
      {" ", "朝阳区#3:exact 北京市#4:exact 北京#5:exact 臺北#6:exact 朝陽#7:exact "
            "南阳区#8:exact 朝阳区#9:exact "},
      {"	", ""},
      {"", ""},
  };
  for (const auto& [query, listed] : cases) EXPECT_EQ(run(query), listed) << query;
}

TEST_F(WideLookup, ExactMatchingListsExactMatchesAlone) {
  EXPECT_EQ(run("朝阳", {Matching::exact, 20}), "朝阳区#3:exact 朝阳区#9:exact ");
  EXPECT_EQ(run("chaoyang", {Matching::exact, 20}), "");
}

TEST_F(WideLookup, PlacesCarryTheirFields) {
  run("朝阳");
  ASSERT_EQ(list.places.size(), 3u);
  EXPECT_EQ(u8(list.places[0].fields.name), "朝阳区" + std::string(17, ' '));
  EXPECT_EQ(list.places[0].fields.latitude, 7980.0f);
  EXPECT_EQ(list.places[0].fields.longitude, 23278.0f);
}

// The scan tells the sink whether more places would have been found
// beyond the limit, and whether the sink stopped it.
TEST_F(WideLookup, LimitAndStop) {
  const struct {
    const char* query;
    std::size_t limit;
    std::string listed;
    bool more;
  } cases[] = {
      {"朝阳", 2, "朝阳区#3:exact 朝阳区#9:exact ", true},  // and 朝陽 by its reading
      {"朝阳", 3, "朝阳区#3:exact 朝阳区#9:exact 朝陽#7:reading ", false},
      {"朝阳", 0, "朝阳区#3:exact 朝阳区#9:exact 朝陽#7:reading ", false},
      {"阳区", 1, "朝阳区#3:contains ", true},
      {"阳区", 3, "朝阳区#3:contains 南阳区#8:contains 朝阳区#9:contains ", false},
      {"朝阳区", 1, "朝阳区#3:exact ", true},
      {"朝阳区", 2, "朝阳区#3:exact 朝阳区#9:exact ", true},  // and 朝陽 with its suffix
      {"朝阳区", 3, "朝阳区#3:exact 朝阳区#9:exact 朝陽#7:reading ", false},
      {" ", 7, "朝阳区#3:exact 北京市#4:exact 北京#5:exact 臺北#6:exact 朝陽#7:exact 南阳区#8:exact 朝阳区#9:exact ",
       false},
      {" ", 6, "朝阳区#3:exact 北京市#4:exact 北京#5:exact 臺北#6:exact 朝陽#7:exact 南阳区#8:exact ", true},
  };
  for (const auto& [query, limit, listed, more] : cases) {
    EXPECT_EQ(run(query, {Matching::wide, limit}), listed) << query << " " << limit;
    EXPECT_EQ(summary.more, more) << query << " " << limit;
    EXPECT_EQ(list.summary.more, more) << query << " " << limit;
    EXPECT_FALSE(summary.stopped);
  }
  list.stopafter = 1;
  EXPECT_EQ(run("朝阳"), "朝阳区#3:exact ");
  EXPECT_TRUE(summary.stopped);
  list.stopafter = 3;
  EXPECT_EQ(run(" ", {Matching::wide, 0}), "朝阳区#3:exact 北京市#4:exact 北京#5:exact ");
  list.stopafter = 2;
  EXPECT_EQ(run("阳区"), "朝阳区#3:contains 南阳区#8:contains ");  // held places stop it too
  EXPECT_TRUE(summary.stopped);
}

// After the exact matches, the readings by how well the query fits: the
// whole name, to the end of a character's reading, inside one; common
// readings before rare ones; a name the query names with a suffix that it
// leaves out last. In file order within each, over the scan's whole file.
class RankedLookup : public WideLookup {
 protected:
  RankedLookup() {
    table = folder.write("ranked.rar", placefilebytes({
                                           stored("香港", 0, 0),    // 3: xiang, the query ends inside it
                                           stored("仙桃", 0, 0),    // 4: xian, then more name
                                           stored("石家庄", 0, 0),  // 5: dàn, rare, for da
                                           stored("西安", 0, 0),    // 6: xi an, the whole name
                                           stored("大庆", 0, 0),    // 7
                                           stored("定安", 0, 0),    // 8: d+a, the a of an cut short
                                           stored("朝阳", 0, 0),    // 9
                                           stored("朝阳区", 0, 0),  // 10
                                           stored("北京", 0, 0),    // 11
                                           stored("哈尔滨", 0, 0),  // 12
                                           stored("鹤壁", 0, 0),    // 13
                                           stored("长沙", 0, 0),    // 14
                                       }));
  }
};

TEST_F(RankedLookup, ListsReadingsByHowWellTheQueryFits) {
  const struct {
    const char* query;
    std::string listed;
  } cases[] = {
      {"xian", "西安#6:reading 仙桃#4:reading 香港#3:reading "},
      {"xian'", "西安#6:reading 仙桃#4:reading "},  // the apostrophe closes the syllable
      {"xi-an", "西安#6:reading "},
      {"da", "大庆#7:reading 定安#8:reading 石家庄#5:reading "},
      {"hebi", "鹤壁#13:reading 哈尔滨#12:reading "},
      {"bjs", "北京#11:reading "},  // and its 市
      {"beijingshi", "北京#11:reading "},
      {"chaoyang", "朝阳#9:reading 朝阳区#10:reading "},  // both whole: file order
      {"朝阳区", "朝阳区#10:exact 朝阳#9:reading "},
      {"朝陽區", "朝阳区#10:reading 朝阳#9:reading "},  // the suffix taken off comes last
      {"長沙鎮", ""},                                   // 镇 belongs to a town's name
      {"长沙市", "长沙#14:reading "},
  };
  for (const auto& [query, listed] : cases) {
    EXPECT_EQ(run(query, {Matching::wide, 0}), listed) << query;
    EXPECT_EQ(run(query), listed) << query;
  }
  // The limit keeps the best, wherever in the file they are.
  EXPECT_EQ(run("xian", {Matching::wide, 1}), "西安#6:reading ");
  EXPECT_TRUE(summary.more);
  EXPECT_EQ(run("da", {Matching::wide, 2}), "大庆#7:reading 定安#8:reading ");
}

// A query of several words names a place by one word while the others
// agree with its notes, in either order, typed as a name may be; after the
// exact match, as written, and after the whole query read as one name.
TEST(HintedLookup, NamesAPlaceByItsNotes) {
  auto noted = [](const std::string& name, const std::string& province, const std::string& city,
                  const std::string& county) {
    EncodedRecord record = testing::place(name, 30, 110);
    record.note1 = encodecp936(u16(province)).bytes;
    record.note2 = encodecp936(u16(city)).bytes;
    record.note3 = encodecp936(u16(county)).bytes;
    return record;
  };
  TempFolder folder;
  const auto table = folder.write("hints.rar", placefilebytes({
      noted("城关镇", "甘肃", "陇南", ""),              // 3
      noted("城关镇", "河南", "洛阳", "嵩县"),          // 4
      noted("城关镇", "河南", "信阳", ""),              // 5
      noted("城关镇 河南", "", "", ""),                 // 6: a name with a blank
      noted("太平镇", "广东", "广州", "从化区"),        // 7
      noted("北京", "北京", "", ""),                    // 8
      noted("景山街道", "北京", "北京", ""),            // 9
      noted("河南", "河南", "", ""),                    // 10
  }));
  auto run = [&table](const std::string& query, Matching matching = Matching::wide) {
    PlaceList list;
    PlaceFile file(table);
    lookupplaces(u16(query), file, list, {matching, maxresultlines});
    return list.listed();
  };
  const struct {
    const char* query;
    std::string listed;
  } cases[] = {
      {"城关镇 河南", "城关镇 河南#6:exact 城关镇#4:hinted 城关镇#5:hinted "},
      {"河南 城关镇", "城关镇#4:hinted 城关镇#5:hinted "},
      {"城关镇,河南,洛阳", "城关镇#4:hinted "},
      {"城关镇，河南省、洛阳市", "城关镇#4:hinted "},
      {"城关镇　嵩县", "城关镇#4:hinted "},
      // The name with a blank is the whole query read widely.
      {"chengguanzhen henan", "城关镇 河南#6:reading 城关镇#4:hinted 城关镇#5:hinted "},
      {"cgz hn", "城关镇 河南#6:reading 城关镇#4:hinted 城关镇#5:hinted "},
      {"城關鎮 河南", "城关镇 河南#6:reading 城关镇#4:hinted 城关镇#5:hinted "},
      {"hn cgz", "城关镇#4:hinted 城关镇#5:hinted "},
      {"城关 甘肃", "城关镇#3:hinted "},
      {"城关镇 广东", ""},
      {"太平镇 广州 从化", "太平镇#7:hinted "},
      {"bei jing", "北京#8:reading 景山街道#9:hinted "},  // read as one name first
      {"城关镇 河南 洛阳 嵩县 甘肃", ""},  // more words than a name and three notes
  };
  for (const auto& [query, listed] : cases) EXPECT_EQ(run(query), listed) << query;
  EXPECT_EQ(run("城关镇 河南", Matching::exact), "城关镇 河南#6:exact ");
}

// Every tier of a query's answer in its order, whatever the file's order:
// exact, reading, hinted, contains, similar; the index lists the same.
TEST(TierOrder, EachTierAfterTheOneBefore) {
  auto noted = [](const std::string& name, const std::string& province) {
    EncodedRecord record = testing::place(name, 30, 110);
    record.note1 = encodecp936(u16(province)).bytes;
    return record;
  };
  TempFolder folder;
  // In the file, each tier's place before the places of the tiers above it.
  const auto table = folder.write("tiers.rar", placefilebytes({
      noted("城南河南路", "广东"),  // 3: contains 南河南
      noted("南阳", "河南"),        // 4: hinted: 南, and 河南 its province
      noted("南河南村", "广东"),    // 5: reading: the blank read past
      noted("南 河南", "广东"),     // 6: exact
      noted("郑州", "河南"),        // 7: similar to zhengzou, a letter missing
      noted("郑邹", "河南"),        // 8: reading
      noted("zhengzou", ""),        // 9: exact
  }));
  const struct {
    const char* query;
    std::string listed;
  } cases[] = {
      {"南 河南", "南 河南#6:exact 南河南村#5:reading 南阳#4:hinted 城南河南路#3:contains "},
      {"zhengzou", "zhengzou#9:exact 郑邹#8:reading 郑州#7:similar "},
  };
  PlaceIndex index(table);
  for (const auto& [query, listed] : cases) {
    PlaceList scanned;
    PlaceFile file(table);
    lookupplaces(u16(query), file, scanned, {Matching::fuzzy, maxresultlines});
    EXPECT_EQ(scanned.listed(), listed) << query;
    PlaceList indexed;
    index.lookup(u16(query), indexed, {Matching::fuzzy, maxresultlines});
    EXPECT_EQ(indexed.listed(), listed) << query;
  }
}

// Similar spellings where nothing else matches, and only then, as the
// window lists them: by the scan and the index alike, the sink told once
// how the lookup went.
TEST(SimilarIfNone, OnlyWhereNothingElseMatches) {
  TempFolder folder;
  const auto table = folder.write("similar.rar", placefilebytes({testing::place("北京", 39.9, 116.4),
                                                                 testing::place("背景", 30, 110),
                                                                 testing::place("上海", 31.2, 121.5)}));
  const struct {
    const char* query;
    std::string listed;
  } cases[] = {
      {"beijign", "北京#3:similar 背景#4:similar "},
      {"beijing", "北京#3:reading 背景#4:reading "},  // read as it is: no similar ones
      {"北", "北京#3:exact "},
      {"xyzq", ""},
  };
  const PlaceIndex index(table);
  for (const auto& [query, listed] : cases) {
    PlaceList scanned;
    PlaceFile file(table);
    const LookupOptions options{Matching::wide, maxresultlines, true};
    const ScanSummary summary = lookupplaces(u16(query), file, scanned, options);
    EXPECT_EQ(summary.given, scanned.places.size());
    EXPECT_EQ(scanned.listed(), listed) << query;
    EXPECT_EQ(scanned.finished, 1) << query;
    PlaceList indexed;
    index.lookup(u16(query), indexed, options);
    EXPECT_EQ(indexed.listed(), listed) << query;
    EXPECT_EQ(indexed.finished, 1) << query;
  }
}

// Exact matches late in the file still come before wide ones found early,
// and the twenty lines hold as many exact ones as there are.
TEST_F(WideLookup, ExactMatchesLateInTheFileComeFirst) {
  std::vector<EncodedRecord> places;
  for (int i = 0; i < 30; ++i) places.push_back(stored("朝陽" + std::to_string(i), 0, 0));
  for (int i = 0; i < 15; ++i) places.push_back(stored("朝阳" + std::to_string(i), 0, 0));
  table = folder.write("late.rar", placefilebytes(places));
  run("朝阳");
  ASSERT_EQ(list.places.size(), 20u);
  for (std::size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(list.places[i].match, i < 15 ? MatchKind::exact : MatchKind::reading) << i;
    EXPECT_EQ(list.places[i].record, i < 15 ? 33 + i : 3 + (i - 15)) << i;
  }
}

// Whatever the query, the exact lines are the beginning of the wide ones:
// a check over the sample table with queries made from its names.
TEST(WideLookupProperty, ExactTextBeginsTheWideText) {
  // Each query once: names share their beginnings.
  std::set<std::u16string> queries = {u" ", u"  ", u"b", u"bj", u"zh", u"xian", u"Beijing",
                                      u"阳区", u"朝陽", u"北京市"};
  PlaceFile file(SAMPLE_TABLE);
  std::size_t record = 0;
  while (const unsigned char* bytes = file.next()) {
    if (record++ % 31 != 0) continue;
    const std::u16string name(rightblanktrim(decoderecord(RecordBytes(bytes, recordsize)).name));
    for (std::size_t length = 1; length <= name.size(); ++length) {
      queries.insert(name.substr(0, length));
      queries.insert(u" " + name.substr(0, length) + u"市");
    }
  }
  ASSERT_GT(queries.size(), 500u);
  // The lines are the places': the exact places must begin the wide ones.
  for (const auto& query : queries) {
    PlaceList exact;
    PlaceList wide;
    PlaceFile exactfile(SAMPLE_TABLE);
    PlaceFile widefile(SAMPLE_TABLE);
    lookupplaces(query, exactfile, exact, {Matching::exact, maxresultlines});
    lookupplaces(query, widefile, wide, {Matching::wide, maxresultlines});
    ASSERT_GE(wide.places.size(), exact.places.size()) << u8(query);
    for (std::size_t i = 0; i < exact.places.size(); ++i) {
      ASSERT_EQ(wide.places[i].record, exact.places[i].record) << u8(query) << " line " << i;
    }
  }
}

// The nearest places against the answer of sorting every place by its
// distance: random places in a small area (so that the latitude bound has
// work to do), places at the same point (ties go in file order), and
// places that are nowhere.
TEST(Nearest, AgreesWithSortingEveryPlace) {
  std::mt19937 random(10);
  std::uniform_real_distribution<float> latitude(30 * 200, 32 * 200);
  std::uniform_real_distribution<float> longitude(120 * 200, 122 * 200);
  std::vector<EncodedRecord> places;
  for (int i = 0; i < 3000; ++i) {
    if (i % 100 == 50) {
      places.push_back(places[static_cast<std::size_t>(i - 7)]);  // the same point again
    } else {
      places.push_back(stored("地" + std::to_string(i), latitude(random), longitude(random)));
    }
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  places.push_back(stored("nowhere", nan, 24000.0f));
  places.push_back(stored("beyond the pole", 95 * 200.0f, 24000.0f));
  places.push_back(stored("no longitude", 6200.0f, std::numeric_limits<float>::infinity()));
  TempFolder folder;
  const auto path = folder.write("near.rar", placefilebytes(places));

  // Every place's distance, nearest first, ties in file order.
  auto bruteforce = [&](GeoPoint point) {
    std::vector<std::pair<double, std::uint64_t>> all;
    for (std::size_t i = 0; i < places.size(); ++i) {
      const GeoPoint at{degrees(places[i].latitude), degrees(places[i].longitude)};
      if (std::fabs(at.latitude) <= 90 && std::isfinite(at.longitude)) {
        all.emplace_back(distancekm(point, at), i + 3);
      }
    }
    std::sort(all.begin(), all.end());
    return all;
  };
  for (const GeoPoint point : {GeoPoint{31, 121}, GeoPoint{30.5, 121.9}, GeoPoint{-33.86, 151.21},
                               GeoPoint{degrees(places[43].latitude), degrees(places[43].longitude)}}) {
    const auto expected = bruteforce(point);
    ASSERT_EQ(expected.size(), places.size() - 3);
    for (const std::size_t limit : {std::size_t{1}, std::size_t{10}, std::size_t{250}, std::size_t{0}}) {
      PlaceList list;
      PlaceFile file(path);
      const ScanSummary summary = nearestplaces(point, file, list, limit);
      const std::size_t wanted = limit == 0 ? expected.size() : limit;
      ASSERT_EQ(summary.given, wanted);
      EXPECT_EQ(summary.more, wanted < expected.size());
      ASSERT_EQ(list.places.size(), wanted);
      for (std::size_t i = 0; i < wanted; ++i) {
        EXPECT_EQ(list.places[i].record, expected[i].second) << i << " of " << limit;
        EXPECT_EQ(list.places[i].distancekm, expected[i].first) << i;
        EXPECT_FALSE(list.places[i].match.has_value());
      }
    }
  }
}

}  // namespace
}  // namespace tessavon
