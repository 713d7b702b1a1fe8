// The sample table as built from data/cn-places.csv, and the help's word
// for what it answers.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

#include "lookup/lookup.h"
#include "placedata/cp936.h"
#include "placedata/placefile.h"
#include "placedata/text.h"
#include "tests/placelist.h"
#include "tests/support.h"

namespace tessavon {
namespace {

using testing::u16;
using testing::u8;

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, ',')) fields.push_back(field);
  if (!line.empty() && line.back() == ',') fields.emplace_back();
  return fields;
}

// Text as the import stores it: at most width bytes of CP936, cut at a
// character boundary.
std::string stored(const std::string& utf8, std::size_t width) {
  std::u16string text = u16(utf8);
  while (encodecp936(text).bytes.size() > width) text.pop_back();
  return u8(text);
}

std::string field(const std::u16string& text) { return u8(std::u16string(rightblanktrim(text))); }

// Every row of the CSV is a record, in order, with its province, city and
// county in the notes and its kind in head_text.
TEST(SampleTable, HoldsEveryRowWithWhereItLies) {
  std::ifstream csv(SAMPLE_CSV);
  std::string line;
  std::getline(csv, line);
  ASSERT_EQ(line, "name,latitude,longitude,province,city,county,kind");
  PlaceFile file(SAMPLE_TABLE);
  std::size_t rows = 0;
  std::map<std::string, std::size_t> kinds;
  while (std::getline(csv, line)) {
    const auto row = split(line);
    ASSERT_EQ(row.size(), 7u) << line;
    const unsigned char* bytes = file.next();
    ASSERT_NE(bytes, nullptr) << "no record for row " << rows + 2;
    const PlaceRecord place = decoderecord(RecordBytes(bytes, recordsize));
    EXPECT_EQ(field(place.name), stored(row[0], 20)) << line;
    EXPECT_NEAR(degrees(place.latitude), std::stod(row[1]), 1e-5) << line;
    EXPECT_NEAR(degrees(place.longitude), std::stod(row[2]), 1e-5) << line;
    EXPECT_EQ(field(place.note1), stored(row[3], 18)) << line;
    EXPECT_EQ(field(place.note2), stored(row[4], 18)) << line;
    EXPECT_EQ(field(place.note3), stored(row[5], 18)) << line;
    EXPECT_EQ(field(place.head_text), row[6]) << line;
    ++kinds[row[6]];
    ++rows;
  }
  EXPECT_EQ(file.next(), nullptr);
  EXPECT_EQ(rows, 17652u);
  EXPECT_EQ(kinds, (std::map<std::string, std::size_t>{
                       {"province", 34}, {"city", 396}, {"county", 2867}, {"town", 14355}}));
}

// The example of the help's "how to read a result" is a line that the
// sample table gives.
TEST(SampleTable, AnswersAsTheHelpSays) {
  std::ifstream help(HELP_INDEX);
  std::stringstream html;
  html << help.rdbuf();
  const std::string text = html.str();
  std::smatch example;
  ASSERT_TRUE(std::regex_search(text, example, std::regex("<pre>([^=<]+)=([^<]+)</pre>")));
  testing::TextList lines;
  lookupname(u16(example[1]), SAMPLE_TABLE, lines, Matching::wide);
  const std::string line = example[1].str() + "=" + example[2].str() + "\r\n";
  EXPECT_TRUE(u8(lines.texts.back()).starts_with(line)) << line << " is not the first line of\n"
                                                        << u8(lines.texts.back());
}

// Towns are there, and same-named places can be told apart by their notes.
TEST(SampleTable, HasTownsThatSayWhereTheyLie) {
  for (const auto& [query, wanted] : std::vector<std::pair<std::string, std::string>>{
           {"周庄", "周庄镇@江苏/苏州"}, {"乌镇", "乌镇@浙江/嘉兴"}, {"朝阳区", "朝阳区@北京/北京"},
           {"朝阳区", "朝阳区@吉林/长春"}}) {
    testing::PlaceList list;
    PlaceFile file(SAMPLE_TABLE);
    lookupplaces(u16(query), file, list);
    std::vector<std::string> listed;
    for (const Place& place : list.places) {
      listed.push_back(field(place.fields.name) + "@" + field(place.fields.note1) + "/" + field(place.fields.note2));
    }
    EXPECT_NE(std::find(listed.begin(), listed.end(), wanted), listed.end()) << query << " lists no " << wanted;
  }
}

// The place that people mean comes first for its Latin name.
TEST(SampleTable, ListsThePlaceOfALatinNameFirst) {
  for (const auto& [query, wanted] : std::vector<std::pair<std::string, std::string>>{
           {"Peking", "北京"}, {"canton", "广州"}, {"Hong Kong", "香港"}, {"urumqi", "乌鲁木齐"},
           {"Taipei", "台北"}, {"Tibet", "西藏"}, {"inner mongolia", "内蒙古"}, {"Hohhot", "呼和浩特"},
           {"shaanxi", "陕西"}}) {
    testing::PlaceList list;
    PlaceFile file(SAMPLE_TABLE);
    lookupplaces(u16(query), file, list);
    ASSERT_FALSE(list.places.empty()) << query;
    EXPECT_EQ(field(list.places.front().fields.name), wanted) << query;
  }
}

// The place that people mean by a reading, an initial or a traditional
// spelling is the first line after the exact ones; the lines listed before
// and after it are checked where the order is what matters.
TEST(SampleTable, ListsThePlaceMeantFirst) {
  struct Case {
    std::string query;
    std::vector<std::string> first;  // the first names listed, in order
    std::string never = {};          // a name that must not be listed at all
  };
  for (const Case& c : std::vector<Case>{{"xian", {"西安"}},
                                         {"xi'an", {"西安"}},
                                         {"xian'", {"西安"}, "香港"},
                                         {"jian", {"吉安"}},
                                         {"hz", {"杭州"}},
                                         {"hebi", {"鹤壁"}},
                                         {"bjs", {"北京"}},
                                         {"beijingsh", {"北京"}},
                                         {"beijingshi", {"北京"}},
                                         {"cs", {"长沙"}},
                                         {"cq", {"重庆"}},
                                         {"xm", {"厦门"}},
                                         {"fuzhou", {"福州", "抚州"}},
                                         {"黃山區", {"黄山区", "黄山"}},
                                         {"長沙鎮", {"长沙镇"}, "长沙"}}) {
    testing::PlaceList list;
    PlaceFile file(SAMPLE_TABLE);
    lookupplaces(u16(c.query), file, list);
    std::vector<std::string> names;
    for (const Place& place : list.places) names.push_back(field(place.fields.name));
    std::vector<std::string> first = names;
    first.resize(std::min(first.size(), c.first.size()));
    EXPECT_EQ(first, c.first) << c.query << " lists " << ::testing::PrintToString(names);
    if (!c.never.empty()) {
      EXPECT_EQ(std::find(names.begin(), names.end(), c.never), names.end()) << c.query << " lists " << c.never;
    }
  }
}

}  // namespace
}  // namespace tessavon
