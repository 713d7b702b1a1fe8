// What the window answers for a query, without a window: point or name,
// the status in Chinese and English, and errors that say what to do.
#include "window/answer.h"

#include <gtest/gtest.h>

#include "tests/placelist.h"
#include "tests/support.h"

namespace tessavon {
namespace {

using testing::placefilebytes;
using testing::u16;
using testing::u8;

TEST(Answer, AQueryIsAPointOrAName) {
  EXPECT_TRUE(querypoint(u"39.9042 116.4074", false));
  EXPECT_TRUE(querypoint(u"北京=39 54.12'n,116 23.56'e", false));
  EXPECT_FALSE(querypoint(u"39.9042 116.4074", true));  // the exact match keeps to names
  EXPECT_FALSE(querypoint(u"北京", false));
  // Two numbers alone are not enough for this one to be taken as a point.
  EXPECT_FALSE(querypoint(u"95 116", false));
}

TEST(Answer, StatusSaysHowTheLookupWent) {
  testing::TempFolder folder;
  // Three named places and 21 more named 甲0 to 甲20, one more than the 20 lines an answer shows.
  std::vector<EncodedRecord> places{testing::place("北京", 39.9, 116.39), testing::place("北京市", 39.905, 116.3975),
                                    testing::place("上海", 31.2, 121.5)};
  for (int i = 0; i < 21; ++i) places.push_back(testing::place("甲" + std::to_string(i), 1, 1));
  // Writes the places as a place file in the temporary folder; table is its path.
  const auto table = folder.write("diming.rar", placefilebytes(places));
  // Each case gives the query, the whole expected status (text, the query it quotes, the English)
  // and how many place lines the answer holds.
  const struct {
    const char* query;
    Status status;
    std::size_t lines;
  } cases[] = {
      {"北", {"2 处", "", "2 places"}, 2},
      {"上海", {"1 处", "", "1 place"}, 1},
      {" 广州 ", {"没有以“%1”开头的地名", "广州", "No place begins with “广州”."}, 0},
      {"甲", {"超过 20 处，请多输入几个字", "", "More than 20 places: type more to narrow them down."}, 20},
      {"甲2", {"2 处", "", "2 places"}, 2},  // 甲2 and 甲20: exactly as many as shown
      {"beijign",  // nothing else matches: the similar spellings
       {"没有完全相符的地名，以下是相近的拼写", "",
        "No exact match; similar spellings: no place begins with “beijign”, and 2 places are one slip of the "
        "pinyin away."},
       2},
      {"shanghia", {"没有完全相符的地名，以下是相近的拼写", "", "No exact match; similar spellings: no place begins with “shanghia”, and 1 place is one slip of the pinyin away."}, 1},
      {"beij", {"2 处", "", "2 places"}, 2},
      {"", {}, 0},
      {"39.9042 116.4074",
       {"离此点最近的 20 处", "",
        "The 20 places nearest 39.904200, 116.407400, nearest first; the distance of each is shown "
        "beside the line with the text cursor."},
       20},
      {"116.4074,39.9042",
       {"离此点最近的 20 处（按先经度后纬度读）", "",
        "The 20 places nearest 39.904200, 116.407400, nearest first; the query is a point only longitude "
        "first, and was read so. The distance of each is shown beside the line with the text cursor."},
       20},
  };
  // Covers the prefix match, a query whose blanks are trimmed in the status, an answer cut at 20,
  // pinyin prefixes and slips, an empty query with an empty status, and points in both orders,
  // answered by the 20 nearest of the 24 places.
  for (const auto& [query, status, lines] : cases) {
    testing::TextList text;
    const Answer answer = answerquery(u16(query), Matching::wide, table, text);
    const Status said = statusof(answer, u16(query));
    EXPECT_EQ(said.text, status.text) << query;
    EXPECT_EQ(said.query, status.query) << query;
    EXPECT_EQ(said.english, status.english) << query;
    EXPECT_EQ(answer.places.size(), lines) << query;
    EXPECT_EQ(text.texts.size(), lines + 1) << query;  // from empty, a line at a time
  }
}

// A large file is looked up in its index, made beside the keystrokes
// (scanned until it is made) and kept between them, with the answers of
// the scan; a file changed or replaced is scanned at the next keystroke,
// and indexed again.
TEST(Answer, TheIndexOfALargeFileAnswersAsTheScanDoes) {
  testing::TempFolder folder;
  std::vector<EncodedRecord> places;
  // indexfrom places with 5000 names repeating over a 7 by 11 grid of points, then 北京 last.
  for (std::uint64_t i = 0; i < KeptIndex::indexfrom; ++i) {
    places.push_back(testing::place("地名" + std::to_string(i % 5000), 30.0 + static_cast<double>(i % 7),
                                    110.0 + static_cast<double>(i % 11)));
  }
  places.push_back(testing::place("北京", 39.9, 116.39));
  const auto table = folder.write("big.rar", placefilebytes(places));
  KeptIndex kept;
  EXPECT_EQ(kept.of(table), nullptr);  // being made: scanned meanwhile
  // Afterwards of hands back the finished index.
  kept.wait();
  const PlaceIndex* index = kept.of(table);
  ASSERT_NE(index, nullptr);
  // A name, initials, a prefix, a prefix with a trailing blank, a point, a name that matches
  // nothing and two pinyin slips, each under every matching; the indexed and scanned answers must
  // give the same lines and status.
  for (const char* query : {"北京", "dm", "地名1", "地名49 ", "39.9 116.39", "无名", "beijign", "dimign"}) {
    for (const Matching matching : {Matching::wide, Matching::exact, Matching::fuzzy}) {
      testing::TextList scanned;
      testing::TextList indexed;
      const Answer scan = answerquery(u16(query), matching, table, scanned);
      // Passing kept lets the lookup answer from the index.
      const Answer fromindex = answerquery(u16(query), matching, table, indexed, &kept);
      EXPECT_EQ(indexed.texts, scanned.texts) << query;
      EXPECT_EQ(statusof(fromindex, u16(query)).text, statusof(scan, u16(query)).text) << query;
    }
  }
  EXPECT_EQ(kept.of(table), index);  // kept

  // The file keeps its size, so only its other identity (inode or times) shows the change.
  places.back() = testing::place("上海", 31.2, 121.5);  // the same size
  folder.write("big.rar", placefilebytes(places));
  testing::TextList text;
  // The keystroke right after the change already finds the new place, from a scan.
  answerquery(u"上海", Matching::wide, table, text, &kept);
  EXPECT_EQ(u8(text.texts.back()), "上海=31 11.59'n,121 30.00'e\r\n");
  kept.wait();
  // A new index is made for the changed file.
  ASSERT_NE(kept.of(table), nullptr);  // made again
  answerquery(u"上海", Matching::wide, table, text, &kept);
  EXPECT_EQ(u8(text.texts.back()), "上海=31 11.59'n,121 30.00'e\r\n");

  // A small file is scanned.
  const auto small = folder.write("small.rar", placefilebytes({testing::place("北京", 39.9, 116.39)}));
  // A file below indexfrom places gets no index, and it never will.
  EXPECT_EQ(kept.of(small), nullptr);
}

TEST(Answer, ErrorsSayWhatWentWrongAndWhatToDo) {
  testing::TempFolder folder;
  // A directory named like a place file.
  std::filesystem::create_directory(folder.path() / "folder.rar");
  // The header length reads 0xFFFF, over the 112 bytes a header record holds, so the file is not a
  // place file.
  const auto bad = folder.write("bad.rar", std::string("\xFF\xFF", 2) + std::string(300, ' '));
  const struct {
    std::filesystem::path file;
    std::string says;
  } cases[] = {
      {folder.path() / "missing.rar",
       "找不到地名文件 " + (folder.path() / "missing.rar").string() + "。请把地名文件 diming.rar 放到当前文件夹。\n"
       "The place file " + (folder.path() / "missing.rar").string() + " is missing: put a diming.rar in the current folder."},
      {folder.path() / "folder.rar", (folder.path() / "folder.rar").string() + " 不是地名文件，而是文件夹或设备。\n" +
                                         (folder.path() / "folder.rar").string() + " is not a place file but a folder or a device."},
      {bad, bad.string() + " 不是地名文件，或者已经损坏。\n" + bad.string() + " is not a place file, or it is damaged."},
  };
  for (const auto& [file, says] : cases) {
    testing::TextList text;
    const Answer answer = answerquery(u"北京", Matching::wide, file, text);
    // Each error is the answer's error, the only line in the result box, and leaves the status
    // empty with no places.
    EXPECT_EQ(answer.error, says);
    EXPECT_TRUE(answer.places.empty());
    ASSERT_EQ(text.texts.size(), 1u);
    EXPECT_EQ(u8(text.texts[0]), says);  // the result box says it
    EXPECT_EQ(statusof(answer, u"北京").text, "");
  }
  // A read error names the file and the system's reason, in Chinese and then English.
  EXPECT_EQ(errortext(PlaceFileError("x.rar", PlaceFileFault::readerror, "Input/output error")),
            "读取地名文件 x.rar 时出错（Input/output error）。\nThe place file x.rar could not be read: Input/output error.");
}

}  // namespace
}  // namespace tessavon
