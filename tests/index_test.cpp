// The index answers as the scan does: the same places, in the same order,
// with the same summary, for every query.
#include "index/placeindex.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "placedata/cp936.h"
#include "placedata/posix.h"
#include "placedata/text.h"
#include "tests/placelist.h"
#include "tests/support.h"

namespace tessavon {
namespace {

using testing::PlaceList;
using testing::u16;
using testing::u8;

// The places a list holds, and how the lookup went, as one text.
std::string said(const PlaceList& list) {
  std::string text = list.listed();
  for (const Place& place : list.places) {
    if (place.distancekm) text += std::to_string(*place.distancekm) + " ";
  }
  return text + (list.summary.more ? "more" : "") + std::to_string(list.summary.given);
}

void expectsame(PlaceIndex& index, const std::u16string& query, const LookupOptions& options) {
  PlaceList scanned;
  PlaceList indexed;
  PlaceFile file(index.path());
  lookupplaces(query, file, scanned, options);
  index.lookup(query, indexed, options);
  ASSERT_EQ(said(indexed), said(scanned)) << u8(query) << " limit " << options.limit;
}

void expectsamenearest(PlaceIndex& index, GeoPoint point, std::size_t limit) {
  PlaceList scanned;
  PlaceList indexed;
  PlaceFile file(index.path());
  nearestplaces(point, file, scanned, limit);
  index.nearest(point, indexed, limit);
  ASSERT_EQ(said(indexed), said(scanned)) << point.latitude << "," << point.longitude << " limit " << limit;
}

// Queries made from the sample table's names: their beginnings, with a
// suffix, with a hint; pinyin and initials; traditional characters.
TEST(PlaceIndex, ListsWhatTheScanListsOverTheSampleTable) {
  PlaceIndex index(SAMPLE_TABLE);
  std::set<std::u16string> queries = {u" ", u"  ", u"b", u"bj", u"zh", u"xian", u"Beijing", u"bei jing",
                                      u"阳区", u"朝陽", u"北京市", u"城关镇 甘肃", u"gansu cgz", u"太平镇，广东",
                                      u"zzzzzz", u"无名", u"a", u"1", u"\uFFFD", u"'", u"z",
                                      u"Peking", u"hong kong", u"inner-mon", u"tib", u"Shaanxi", u"乾安", u"鉅野", u"鉅鹿縣", u"託克", u"古鉅", u"zhengzou", u"beijign", u"nangjing", u"shangahi", u"jinagsu",
                                      u"xian'", u"xi'an", u"hz", u"hebi", u"da", u"an", u"bjs", u"beijingshi",
                                      u"黃山區", u"朝陽區", u"長沙鎮", u"fuzhou", u"bei-jing"};
  PlaceFile file(SAMPLE_TABLE);
  std::size_t record = 0;
  while (const unsigned char* bytes = file.next()) {
    if (record++ % 97 != 0) continue;
    const PlaceRecord place = decoderecord(RecordBytes(bytes, recordsize));
    const std::u16string name(rightblanktrim(place.name));
    for (std::size_t length = 1; length <= name.size(); ++length) {
      queries.insert(name.substr(0, length));
      queries.insert(name.substr(1, length));  // further in
    }
    queries.insert(name + u" " + std::u16string(blanktrim(place.note1)));
    queries.insert(std::u16string(blanktrim(place.note2)) + u"，" + name);
  }
  ASSERT_GT(queries.size(), 500u);
  for (const auto& query : queries) {
    for (const auto& options : {LookupOptions{Matching::wide, 20}, LookupOptions{Matching::exact, 20},
                                LookupOptions{Matching::wide, 3}, LookupOptions{Matching::fuzzy, 20}}) {
      expectsame(index, query, options);
    }
  }
  expectsame(index, u"z", {Matching::wide, 0});
}

// Random names of a few characters, so that many share their beginnings,
// with places at the same points and places nowhere.
TEST(PlaceIndex, ListsWhatTheScanListsOverRandomTables) {
  std::mt19937 random(17);
  const std::u16string alphabet = u"北京朝阳区城关镇河南甘肃长沙厦门乐亭 ab";
  std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(1, 6);
  std::uniform_real_distribution<float> coordinate(-20000, 20000);
  testing::TempFolder folder;
  std::vector<EncodedRecord> places;
  auto text = [&] {
    std::u16string word;
    for (int i = length(random); i > 0; --i) word += alphabet[letter(random)];
    return encodecp936(word).bytes;
  };
  for (int i = 0; i < 3000; ++i) {
    EncodedRecord place;
    place.name = text();
    place.note1 = text().substr(0, 8);
    place.latitude = i % 50 == 0 ? std::numeric_limits<float>::quiet_NaN() : coordinate(random) / 2.2f;
    // Some the same as the last, some past 180 degrees either way (taken round the Earth).
    place.longitude = i % 30 == 0   ? places.empty() ? 0 : places.back().longitude
                      : i % 13 == 0 ? coordinate(random) * 4
                                    : coordinate(random);
    places.push_back(place);
  }
  PlaceIndex index(folder.write("random.rar", testing::placefilebytes(places)));
  for (int i = 0; i < 400; ++i) {
    std::u16string query = fromutf8(text() + (i % 3 == 0 ? " " + text() : "")).value_or(u"");
    if (i % 7 == 0) query = u"c" + query;
    for (const Matching matching : {Matching::wide, Matching::exact, Matching::fuzzy}) {
      expectsame(index, query, {matching, static_cast<std::size_t>(i % 25)});
    }
  }
  std::uniform_real_distribution<double> latitude(-90, 90);
  std::uniform_real_distribution<double> longitude(-180, 180);
  for (int i = 0; i < 200; ++i) {
    const GeoPoint point{latitude(random), longitude(random)};
    for (const std::size_t limit : {std::size_t{1}, std::size_t{10}, std::size_t{37}, std::size_t{0}}) {
      expectsamenearest(index, point, limit);
    }
  }
}

// A table where tens of thousands of names may match, so that they are
// read on two threads: listed as the scan lists them, whether the list is
// settled early or only at the end, with hints or without.
TEST(PlaceIndex, ListsWhatTheScanListsWhereManyNamesMayMatch) {
  std::mt19937 random(11);
  const std::u16string alphabet = u"关镇乡南北京东西城甲乙";
  const std::u16string provinces[] = {u"河南", u"河北", u"甘肃", u"湖南"};
  std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 4);
  std::vector<EncodedRecord> places;
  for (int i = 0; i < 50000; ++i) {
    std::u16string name = i % 3 == 0 ? u"城" : u"成";
    for (int k = length(random); k > 0; --k) name += alphabet[letter(random)];
    EncodedRecord place;
    place.name = encodecp936(name).bytes;
    place.note1 = encodecp936(provinces[i % 4]).bytes;
    places.push_back(place);
  }
  testing::TempFolder folder;
  PlaceIndex index(folder.write("many.rar", testing::placefilebytes(places)));
  for (const std::u16string query :
       {u"c", u"ch", u"cheng", u"chengguan", u"城", u"城关镇", u"c 河南", u"河南 c", u"c hn", u"chengx"}) {
    for (const LookupOptions& options : {LookupOptions{Matching::wide, 20}, LookupOptions{Matching::wide, 0},
                                         LookupOptions{Matching::fuzzy, 20}}) {
      expectsame(index, query, options);
    }
  }
}

// Many places in a few strips of latitude, so that each strip is sorted by
// longitude the long way: longitudes of either sign, 0 and -0, past 180
// degrees either way, and many the same (in file order).
TEST(PlaceIndex, FindsTheNearestAsTheScanDoesInCrowdedStrips) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> latitude(6000, 6030);  // 30 to 30.15 degrees, stored
  std::uniform_real_distribution<float> longitude(-80000, 80000);
  std::vector<EncodedRecord> places;
  for (int i = 0; i < 4000; ++i) {
    EncodedRecord place;
    place.name = "p" + std::to_string(i);
    place.latitude = latitude(random);
    place.longitude = i % 9 == 0   ? -0.0f
                      : i % 7 == 0 ? 0.0f
                      : i % 5 == 0 ? static_cast<float>(i % 40) * 900  // 0 to 175.5 degrees, each many times
                                   : longitude(random);
    places.push_back(place);
  }
  testing::TempFolder folder;
  PlaceIndex index(folder.write("crowded.rar", testing::placefilebytes(places)));
  std::uniform_real_distribution<double> pointlatitude(29.9, 30.3);
  std::uniform_real_distribution<double> pointlongitude(-180, 180);
  for (int i = 0; i < 100; ++i) {
    const GeoPoint point{pointlatitude(random), i % 10 == 0 ? 0.0 : pointlongitude(random)};
    for (const std::size_t limit : {std::size_t{1}, std::size_t{5}, std::size_t{60}}) {
      expectsamenearest(index, point, limit);
    }
  }
}

// Names that end after one or two characters are left out of a query that
// cannot end there; names with blanks there and more behind them are not
// (the match passes over the blanks: 北  京 is bj, 北京  海 is bjh).
TEST(PlaceIndex, ListsNamesWithBlanksInsideAsTheScanDoes) {
  testing::TempFolder folder;
  std::vector<EncodedRecord> places;
  for (const std::u16string name : {u"北", u"北京", u"北  京", u"北京  海", u"北 京", u"北京 海", u"北京海", u"北京市"}) {
    EncodedRecord place;
    place.name = encodecp936(name).bytes;
    places.push_back(place);
  }
  PlaceIndex index(folder.write("blanks.rar", testing::placefilebytes(places)));
  for (const std::u16string query : {u"bj", u"bjh", u"bjs", u"beijinghai", u"bei", u"bjhx"}) {
    PlaceList listed;
    index.lookup(query, listed, {Matching::wide, 20});
    EXPECT_FALSE(listed.places.empty()) << u8(query);
    expectsame(index, query, {Matching::wide, 20});
  }
}

// The index knows when the file it was made of has changed or been
// replaced.
TEST(PlaceIndex, KnowsWhenItsFileHasChanged) {
  testing::TempFolder folder;
  const auto path = folder.write("diming.rar", testing::placefilebytes({testing::place("北京", 39.9, 116.39)}));
  PlaceIndex index(path);
  EXPECT_TRUE(index.current());
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::seconds(5));
  EXPECT_FALSE(index.current());  // changed in place, the same size
  PlaceIndex again(path);
  EXPECT_TRUE(again.current());
  const auto other = folder.write("other.rar", testing::placefilebytes({testing::place("上海", 31.2, 121.5)}));
  std::filesystem::rename(other, path);
  EXPECT_FALSE(again.current());  // replaced
  std::filesystem::remove(path);
  EXPECT_FALSE(again.current());
}

// A file of tens of thousands of places is read in two halves, the second
// on a second thread, and its names grouped and strips sorted likewise:
// the index holds every place as the scan reads it, with notes first seen
// in either half, and lists and finds the nearest as the scan does; the
// same where the second half cannot be read there (its opening of the
// file fails) and is read after the first.
TEST(PlaceIndex, HoldsEveryPlaceOfALargeFileAsTheScanReadsIt) {
  std::vector<EncodedRecord> places;
  for (int i = 0; i < 70000; ++i) {
    EncodedRecord place = testing::place("地" + std::to_string(i) + (i % 5 == 0 ? "关镇" : ""), 20 + i % 30 + i % 7 * 0.01,
                                         100 + i % 40);
    place.note1 = encodecp936(u16("省" + std::to_string(i < 35000 ? i % 5 : i % 9))).bytes;
    place.note2 = encodecp936(u16("市" + std::to_string(i % 13))).bytes;
    places.push_back(place);
  }
  testing::TempFolder folder;
  const auto path = folder.write("large.rar", testing::placefilebytes(places));
  for (const bool secondfails : {false, true}) {
    posix::clearfailures();
    if (secondfails) posix::failcall(posix::Call::open, 2, EIO);
    PlaceIndex index(path);
    EXPECT_EQ(posix::callcount(posix::Call::open), 2);
    posix::clearfailures();
    ASSERT_EQ(index.places(), places.size());
    PlaceFile file(path);
    std::uint32_t place = 0;
    eachrecord(file, [&](std::uint64_t, const unsigned char* data) {
      const RecordBytes bytes(data, recordsize);
      const Bytes name = fieldbytes(bytes, fields::name);
      EXPECT_TRUE(std::equal(name.begin(), name.end(), index.name(place).begin())) << place;
      EXPECT_EQ(index.notes(place), notesof(bytes)) << place;
      const Place brief = index.brief(place);
      EXPECT_EQ(brief.fields.latitude, storedcoordinate(bytes, fields::latitude)) << place;
      EXPECT_EQ(brief.fields.longitude, storedcoordinate(bytes, fields::longitude)) << place;
      return ++place < places.size() && !::testing::Test::HasFailure();
    });
    // 地34999 ends the first half, 地35000 begins the second.
    for (const std::u16string query : {u"地3499", u"地3500", u"地6999", u"地", u"di1", u"关镇"}) {
      expectsame(index, query, {Matching::wide, 20});
      expectsame(index, query, {Matching::exact, 20});
    }
    expectsame(index, u"关镇", {Matching::wide, 0});  // contained further in, in both halves
    expectsamenearest(index, {35, 120}, 0);
    for (const GeoPoint point : {GeoPoint{20, 100}, GeoPoint{-10, -170}}) {
      expectsamenearest(index, point, 1);
      expectsamenearest(index, point, 20);
    }
  }
}

}  // namespace
}  // namespace tessavon
