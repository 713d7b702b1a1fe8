// Settling names on places, alone and in tables.
#include "geocode/geocoder.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include "geocode/table.h"
#include "placedata/cp936.h"
#include "placedata/csv.h"
#include "placedata/files.h"
#include "placedata/posix.h"
#include "tests/support.h"

namespace tessavon {
namespace {

using testing::placefilebytes;
using testing::readbytes;
using testing::u16;
namespace fs = std::filesystem;

// The names in a folder.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The rows of a CSV text after its header.
std::vector<std::vector<std::string>> csvrows(const std::string& text) {
  CsvReader reader(csvsource(text), CsvEncoding::utf8, false, {1 << 20, 1 << 22, 1000});
  reader.header();
  std::vector<std::vector<std::string>> rows;
  for (std::vector<std::string> row; reader.next(row);) rows.push_back(row);
  return rows;
}

EncodedRecord noted(const std::string& name, double latitude, double longitude, const std::string& province,
                    const std::string& city = "", const std::string& county = "") {
  EncodedRecord record = testing::place(name, latitude, longitude);
  record.note1 = encodecp936(u16(province)).bytes;
  record.note2 = encodecp936(u16(city)).bytes;
  record.note3 = encodecp936(u16(county)).bytes;
  return record;
}

class Geocode : public ::testing::Test {
 protected:
  testing::TempFolder folder;
  std::filesystem::path table = folder.write(
      "diming.rar", placefilebytes({
                        noted("城关镇", 33.7, 105.7, "甘肃", "陇南"),          // 0
                        noted("城关镇", 34.6, 112.4, "河南", "洛阳", "嵩县"),  // 1
                        noted("城关镇", 32.1, 114.1, "河南", "信阳"),          // 2
                        noted("杭州", 30.3, 120.1, "浙江", "杭州"),            // 3
                        noted("周庄镇", 31.1, 120.8, "江苏", "苏州"),          // 4
                        noted("太平镇", 23.4, 113.5, "广东", "广州", "从化区"), // 5
                        noted("朝阳区", 39.9, 116.5, "北京", "北京"),          // 6
                        noted("朝阳区", 43.8, 125.3, "吉林", "长春"),          // 7
                        noted("长沙", 28.2, 112.9, "湖南", "长沙"),            // 8
                        noted("西安", 34.3, 108.9, "陕西", "西安"),            // 9
                        noted("杭州湾", 30.3, 121.2, "浙江", "宁波"),          // 10
                        noted("干溪乡", 29.2, 114.3, "湖北", "咸宁"),          // 11
                        noted("乾县", 34.5, 108.2, "陕西", "咸阳"),            // 12
                        noted("干县", 30.0, 110.0, "湖北"),                    // 13
                        noted("浦东新区", 31.2, 121.5, "上海", "上海"),        // 14
                    }));
};

TEST_F(Geocode, SettlesANameOnItsPlace) {
  PlaceIndex index(table);
  const Geocoder geocoder(index);
  const struct {
    const char* name;
    std::vector<std::u16string> hints;
    GeocodeStatus status;
    std::vector<std::uint32_t> candidates;
    const char* kind;
  } cases[] = {
      {"城关镇", {}, GeocodeStatus::ambiguous, {0, 1, 2}, "exact"},
      {"城关镇", {u"河南"}, GeocodeStatus::ambiguous, {1, 2}, "exact"},
      {"城关镇", {u"河南省", u"洛阳市"}, GeocodeStatus::unique, {1}, "exact"},
      {"城关镇", {u"", u"信阳", u""}, GeocodeStatus::unique, {2}, "exact"},
      {"城关镇", {u"广东"}, GeocodeStatus::hintconflict, {0, 1, 2}, "exact"},  // none chosen
      {"城关镇 河南 洛阳", {}, GeocodeStatus::unique, {1}, "exact"},
      {"河南，城关镇", {}, GeocodeStatus::ambiguous, {1, 2}, "exact"},
      {"城关镇", {u"henan", u"xy"}, GeocodeStatus::unique, {2}, "exact"},
      {" 城關鎮 ", {u"甘肅"}, GeocodeStatus::unique, {0}, "exact"},  // traditional, blanks around
      {"乾溪鄉", {}, GeocodeStatus::unique, {11}, "exact"},          // 乾 may stand for 干
      {"乾縣", {}, GeocodeStatus::unique, {12}, "exact"},            // but is itself first
      {"杭州市", {}, GeocodeStatus::unique, {3}, "exact"},            // the suffix taken off
      {"周庄", {}, GeocodeStatus::unique, {4}, "exact"},              // the suffix added
      {"浦东", {}, GeocodeStatus::unique, {14}, "exact"},             // a longer suffix added
      {"浦东新", {}, GeocodeStatus::notfound, {}, ""},                // 新区 is one suffix: no 浦东新 + 区
      {"杭州", {}, GeocodeStatus::unique, {3}, "exact"},              // not 杭州湾: the whole name
      {"朝阳区", {u"吉林"}, GeocodeStatus::unique, {7}, "exact"},
      {"zhouzhuang", {}, GeocodeStatus::unique, {4}, "reading"},      // the reading, suffix unread
      {"Chang Sha", {}, GeocodeStatus::unique, {8}, "reading"},
      {"xian", {}, GeocodeStatus::unique, {9}, "reading"},
      {"xi", {}, GeocodeStatus::notfound, {}, ""},                    // a reading of the whole name only
      {"hz", {}, GeocodeStatus::notfound, {}, ""},                    // initials name no place whole
      {"Xi'an", {}, GeocodeStatus::unique, {9}, "reading"},
      {"xia'n", {}, GeocodeStatus::notfound, {}, ""},                 // no mark inside a syllable
      {"Hangchow", {}, GeocodeStatus::unique, {3}, "reading"},        // a Latin name, whole
      {"Hang-chow", {u"zhejiang"}, GeocodeStatus::unique, {3}, "reading"},
      {"Hangch", {}, GeocodeStatus::notfound, {}, ""},
      {"无此地名", {}, GeocodeStatus::notfound, {}, ""},
      {"한국", {}, GeocodeStatus::notfound, {}, ""},                  // nothing CP936 holds
      {"", {}, GeocodeStatus::notfound, {}, ""},
  };
  // Each alone, and all together as a table's rows are settled.
  std::vector<GeocodeRow> rows;
  for (const auto& each : cases) rows.push_back({u16(each.name), each.hints});
  const std::vector<Geocoded> together = geocoder.geocode(rows);
  ASSERT_EQ(together.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& [name, hints, status, candidates, kind] = cases[i];
    for (const Geocoded& found : {geocoder.geocode(u16(name), hints), together[i]}) {
      EXPECT_EQ(statusname(found.status), statusname(status)) << name;
      EXPECT_EQ(found.candidates, candidates) << name;
      EXPECT_EQ(found.kind ? matchkindname(*found.kind) : "", kind) << name;
    }
  }
}

// A table in, the same table out: every column and row in order, the
// added columns, a clash prefixed, read back by a CSV reader.
TEST_F(Geocode, WritesTheTableWithItsPlaces) {
  folder.write("towns.csv",
               "id,Name,province,latitude,\"note, quoted\"\n"
               "1,城关镇,河南,x,\"a \"\"b\"\"\"\n"
               "2,周庄,,y,\n"
               "3,无此地名,,z,\n"
               "4,城关镇,广东,,\n");
  TableJob job;
  job.input = (folder.path() / "towns.csv").string();
  job.output = (folder.path() / "out.csv").string();
  job.report = (folder.path() / "report.csv").string();
  job.placefile = table.string();
  job.bom = true;
  const TableCounts counts = geocodetable(job);
  EXPECT_EQ(summarytext(counts), "4 rows: 1 unique, 1 ambiguous, 1 hint conflict, 1 not found");
  EXPECT_FALSE(counts.complete());
  EXPECT_EQ(summarytext({1234567, 100, 1000, 0, 999}), "1,234,567 rows: 100 unique, 1,000 ambiguous, 0 hint conflicts, 999 not found");
  const std::string out = readbytes(folder.path() / "out.csv");
  ASSERT_TRUE(out.starts_with("\xEF\xBB\xBF"));
  CsvReader reader(csvsource(out), CsvEncoding::utf8);
  EXPECT_EQ(reader.header(),
            (std::vector<std::string>{"id", "Name", "province", "latitude", "note, quoted", "geocoded_latitude",
                                      "longitude", "match_name", "match_province", "match_city", "match_county",
                                      "match_kind", "match_status", "match_candidates"}));
  const std::vector<std::vector<std::string>> rows = {
      {"1", "城关镇", "河南", "x", "a \"b\"", "34.6", "112.4", "城关镇", "河南", "洛阳", "嵩县", "exact", "ambiguous", "2"},
      {"2", "周庄", "", "y", "", "31.1", "120.8", "周庄镇", "江苏", "苏州", "", "exact", "unique", "1"},
      {"3", "无此地名", "", "z", "", "", "", "", "", "", "", "", "not_found", "0"},
      {"4", "城关镇", "广东", "", "", "", "", "", "", "", "", "exact", "hint_conflict", "0"},
  };
  std::vector<std::string> row;
  for (const auto& expected : rows) {
    ASSERT_TRUE(reader.next(row));
    EXPECT_EQ(row, expected);
  }
  EXPECT_FALSE(reader.next(row));
  EXPECT_EQ(readbytes(folder.path() / "report.csv"),
            "line,match_status,name,candidate,province,city,county,latitude,longitude,note\n"
            "2,ambiguous,城关镇,城关镇,河南,洛阳,嵩县,34.6,112.4\n"
            "2,ambiguous,城关镇,城关镇,河南,信阳,,32.1,114.1\n"
            "4,not_found,无此地名\n"
            "5,hint_conflict,城关镇,城关镇,甘肃,陇南,,33.7,105.7\n"
            "5,hint_conflict,城关镇,城关镇,河南,洛阳,嵩县,34.6,112.4\n"
            "5,hint_conflict,城关镇,城关镇,河南,信阳,,32.1,114.1\n");
}

TEST_F(Geocode, ReadsGbkAndGivenColumnsAndWritesPlaces) {
  folder.write("gbk.csv", encodecp936(u16("地点,省份,备注\n太平镇,广东,x\n朝阳区,吉林,\n")).bytes);
  TableJob job;
  job.input = (folder.path() / "gbk.csv").string();
  job.placefile = table.string();
  job.encoding = CsvEncoding::gbk;
  job.name = "地点";
  for (const Format format : {Format::json, Format::jsonl, Format::geojson, Format::kml}) {
    job.format = format;
    job.output = (folder.path() / "out").string();
    EXPECT_TRUE(geocodetable(job).complete());
    const std::string out = readbytes(job.output);
    if (format == Format::geojson) {
      const auto json = nlohmann::json::parse(out);
      ASSERT_EQ(json["features"].size(), 2u);
      EXPECT_EQ(json["features"][1]["properties"]["match_city"], "长春");
      EXPECT_EQ(json["features"][1]["geometry"]["coordinates"][0], 125.3);
    } else if (format == Format::json) {
      EXPECT_EQ(nlohmann::json::parse(out).at(0)["备注"], "x");
    } else if (format == Format::jsonl) {
      EXPECT_EQ(nlohmann::json::parse(out.substr(0, out.find('\n')))["备注"], "x");
    } else {
      xmlDoc* doc = xmlReadMemory(out.data(), static_cast<int>(out.size()), "out.kml", nullptr, XML_PARSE_NONET);
      ASSERT_NE(doc, nullptr);
      xmlFreeDoc(doc);
      EXPECT_NE(out.find("<coordinates>125.3,43.8</coordinates>"), std::string::npos) << out;
    }
  }
  job.name = "名字";
  try {
    geocodetable(job);
    ADD_FAILURE() << "a column that is not there";
  } catch (const CsvError& error) {
    EXPECT_EQ(std::string(error.what()), "line 1, column 名字: there is no such column; the columns are 地点, 省份, 备注");
  }
}

TEST_F(Geocode, FindsThePlaceNearestEachPoint) {
  folder.write("points.csv",
               "纬度,经度,what\n"
               "34.6,112.41,near 城关镇\n"
               "\"39°54'N\",116°30'E,朝阳区\n"
               "north,116,not a point\n"
               "95,116,beyond the pole\n");
  TableJob job;
  job.input = (folder.path() / "points.csv").string();
  job.output = (folder.path() / "out.csv").string();
  job.report = (folder.path() / "report.csv").string();
  job.placefile = table.string();
  EXPECT_EQ(summarytext(reversetable(job), true), "4 rows: 2 found, 2 not found");
  const std::string out = readbytes(folder.path() / "out.csv");
  EXPECT_TRUE(out.starts_with("纬度,经度,what,match_name,match_province,match_city,match_county,match_latitude,"
                              "match_longitude,distance_km,match_status\n"
                              "34.6,112.41,near 城关镇,城关镇,河南,洛阳,嵩县,34.6,112.4,0.915,unique\n"
                              "39°54'N,116°30'E,朝阳区,朝阳区,北京,北京,,39.9,116.5,0.000,unique\n"))
      << out;
  const std::string report = readbytes(folder.path() / "report.csv");
  EXPECT_NE(report.find("4,not_found,north,116,"), std::string::npos) << report;
  EXPECT_NE(report.find("latitude 95 is outside -90..90"), std::string::npos) << report;
}

// A table of many batches of rows: every row in its order, each report
// line with its own line number; ended halfway (the window's cancel, from
// the progress), it writes nothing.
TEST_F(Geocode, ManyRowsKeepTheirOrderAndCancelWritesNothing) {
  const char* const names[] = {"城关镇", "周庄", "无此地名", "杭州"};
  std::string input = "id,name\n";
  for (int i = 0; i < 10000; ++i) input += std::to_string(i) + "," + names[i % 4] + "\n";
  folder.write("many.csv", input);
  TableJob job;
  job.input = (folder.path() / "many.csv").string();
  job.output = (folder.path() / "out.csv").string();
  job.report = (folder.path() / "report.csv").string();
  job.placefile = table.string();
  EXPECT_EQ(summarytext(geocodetable(job)), "10,000 rows: 5,000 unique, 2,500 ambiguous, 0 hint conflicts, 2,500 not found");
  const std::string out = readbytes(folder.path() / "out.csv");
  CsvReader reader(csvsource(out), CsvEncoding::utf8);
  std::vector<std::string> row;
  for (int i = 0; i < 10000; ++i) {
    ASSERT_TRUE(reader.next(row));
    ASSERT_EQ(row[0], std::to_string(i));
    ASSERT_EQ(row[9], i % 4 == 0 ? "ambiguous" : i % 4 == 2 ? "not_found" : "unique") << i;
  }
  EXPECT_FALSE(reader.next(row));
  const std::string reported = readbytes(folder.path() / "report.csv");
  CsvReader report(csvsource(reported), CsvEncoding::utf8);
  for (int i = 0; i < 10000; i += 2) {  // three lines for 城关镇, one for 无此地名
    for (int line = 0; line < (i % 4 == 0 ? 3 : 1); ++line) {
      ASSERT_TRUE(report.next(row));
      ASSERT_EQ(row[0], std::to_string(i + 2)) << i;
    }
  }
  EXPECT_FALSE(report.next(row));

  std::filesystem::remove(job.output);
  std::filesystem::remove(job.report);
  job.progress = [](std::size_t rows) {
    if (rows >= 6000) throw std::runtime_error("cancelled");
  };
  EXPECT_THROW(geocodetable(job), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(job.output));
  EXPECT_FALSE(std::filesystem::exists(job.report));

  // The same for points: every tenth not one.
  std::string points = "id,lat,lon\n";
  for (int i = 0; i < 10000; ++i) points += std::to_string(i) + (i % 10 == 0 ? ",x,y\n" : ",34.6,112.41\n");
  folder.write("points.csv", points);
  job.input = (folder.path() / "points.csv").string();
  EXPECT_THROW(reversetable(job), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(job.output));
  job.progress = nullptr;
  EXPECT_EQ(summarytext(reversetable(job), true), "10,000 rows: 9,000 found, 1,000 not found");
  const std::string reversedout = readbytes(folder.path() / "out.csv");
  CsvReader reversed(csvsource(reversedout), CsvEncoding::utf8);
  for (int i = 0; i < 10000; ++i) {
    ASSERT_TRUE(reversed.next(row));
    ASSERT_EQ(row[0], std::to_string(i));
    ASSERT_EQ(row[3], i % 10 == 0 ? "" : "城关镇") << i;
  }
  const std::string unplacedout = readbytes(folder.path() / "report.csv");
  CsvReader unplaced(csvsource(unplacedout), CsvEncoding::utf8);
  for (int i = 0; i < 10000; i += 10) {
    ASSERT_TRUE(unplaced.next(row));
    ASSERT_EQ(row[0], std::to_string(i + 2));
  }
  EXPECT_FALSE(unplaced.next(row));
}

// A bad row names its line, and nothing is written.
TEST_F(Geocode, ABadRowWritesNothing) {
  folder.write("bad.csv", "name,x\n北京,1\n上海\n");
  TableJob job;
  job.input = (folder.path() / "bad.csv").string();
  job.output = (folder.path() / "out.csv").string();
  job.report = (folder.path() / "report.csv").string();
  job.placefile = table.string();
  EXPECT_THROW(geocodetable(job), CsvError);
  EXPECT_FALSE(std::filesystem::exists(job.output));
  EXPECT_FALSE(std::filesystem::exists(job.report));
}

// A write that fails anywhere in a job (a disk full for a moment: the
// write fails once, and would succeed again) fails the job, in every
// format and for each of its outputs: the old files stay as they were, and
// nothing new is left beside them. A stream that only marked itself bad
// wrote on, dropped rows and wrote the failed bytes again at the end.
TEST_F(Geocode, AWriteThatFailsAnywhereKeepsEveryOldFile) {
  std::string input = "id,name\n";
  for (int i = 0; i < 3000; ++i) input += std::to_string(i) + ",城关镇\n";  // reported, three lines each
  folder.write("towns.csv", input);
  for (const Format format : {Format::csv, Format::json, Format::jsonl, Format::geojson, Format::kml}) {
    TableJob job;
    job.input = (folder.path() / "towns.csv").string();
    job.output = (folder.path() / "out").string();
    job.report = (folder.path() / "report.csv").string();
    job.kml = (folder.path() / "out.kml").string();
    job.placefile = table.string();
    job.format = format;
    int failed = 0;
    for (int nth = 1;; nth += 7) {
      for (const char* old : {"out", "report.csv", "out.kml"}) folder.write(old, "old");
      posix::clearfailures();
      posix::failcall(posix::Call::write, nth, ENOSPC);
      bool threw = false;
      try {
        geocodetable(job);
      } catch (const FileError& error) {
        threw = true;
        EXPECT_NE(std::string(error.what()).find("No space left"), std::string::npos) << error.what();
      }
      const bool reached = posix::callcount(posix::Call::write) >= nth;
      posix::clearfailures();
      if (!reached) {
        // Past the last write: the job is whole.
        EXPECT_FALSE(threw);
        EXPECT_EQ(csvrows(readbytes(folder.path() / "report.csv")).size(), 9000u);
        break;
      }
      ++failed;
      ASSERT_TRUE(threw) << "write " << nth << " failed unseen";
      for (const char* old : {"out", "report.csv", "out.kml"}) {
        ASSERT_EQ(readbytes(folder.path() / old), "old") << old << " after write " << nth;
      }
      ASSERT_EQ(entries(folder.path()),
                (std::vector<std::string>{"diming.rar", "out", "out.kml", "report.csv", "towns.csv"}));
    }
    EXPECT_GT(failed, 3) << "writes were failed in the middle of the job";
  }
  // Standard output that is a file is given all of the table or nothing.
  const auto redirected = folder.write("stdout", "");
  const int saved = ::dup(1);
  const int file = ::open(redirected.c_str(), O_WRONLY);
  ASSERT_GE(file, 0);
  ::dup2(file, 1);
  TableJob job;
  job.input = (folder.path() / "towns.csv").string();
  job.placefile = table.string();
  posix::clearfailures();
  posix::failcall(posix::Call::write, 3, ENOSPC);  // in the middle of the spool
  EXPECT_THROW(geocodetable(job), FileError);
  const int reached = posix::callcount(posix::Call::write);
  posix::clearfailures();
  ::dup2(saved, 1);
  ::close(saved);
  ::close(file);
  EXPECT_EQ(reached, 3);  // and none after it
  EXPECT_EQ(readbytes(redirected).size(), 0u);
}

// Outputs that would be one file, or an input, are refused before anything
// is written: by the same name, another name, a link; the input table and
// the place file are never replaced.
TEST_F(Geocode, RefusesOutputsThatAreOneFileOrAnInput) {
  const auto towns = folder.write("towns.csv", "name\n杭州\n");
  fs::create_directory(folder.path() / "sub");
  fs::create_symlink("towns.csv", folder.path() / "link.csv");
  fs::create_hard_link(table, folder.path() / "places.rar");
  folder.write("kept.csv", "kept");
  const std::string in = folder.path().string() + "/";
  const struct {
    std::string output, report, kml, message;
  } cases[] = {
      {in + "same.csv", in + "same.csv", "", "the output and the report are one file"},
      {in + "same.csv", in + "sub/../same.csv", "", "the output and the report are one file"},
      {in + "kept.csv", in + "./kept.csv", "", "the output and the report are one file"},
      {in + "out.csv", in + "r.csv", in + "out.csv", "the output and the KML are one file"},
      {in + "out.csv", in + "r.csv", in + "sub/../r.csv", "the report and the KML are one file"},
      {in + "towns.csv", "", "", "the output is the input table"},
      {in + "link.csv", "", "", "the output is the input table"},
      {in + "out.csv", in + "towns.csv", "", "the report is the input table"},
      {in + "diming.rar", "", "", "the output is the place file"},
      {in + "out.csv", in + "places.rar", "", "the report is the place file"},
  };
  for (const auto& [output, report, kml, message] : cases) {
    TableJob job;
    job.input = towns.string();
    job.placefile = table.string();
    job.output = output;
    job.report = report;
    job.kml = kml;
    try {
      geocodetable(job);
      ADD_FAILURE() << output << " " << report << " " << kml;
    } catch (const FileError& error) {
      EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
    }
    EXPECT_EQ(entries(folder.path()), (std::vector<std::string>{"diming.rar", "kept.csv", "link.csv", "places.rar",
                                                                "sub", "towns.csv"}));
    EXPECT_EQ(readbytes(towns), "name\n杭州\n");
    EXPECT_EQ(readbytes(folder.path() / "kept.csv"), "kept");
  }
  EXPECT_EQ(PlaceIndex(table).places(), 15u);  // the place file as it was
}

// An output that fails at its end (a device that is full) fails the job
// before any file is put in place: the table keeps its old content.
TEST_F(Geocode, AllOutputsOrNone) {
  folder.write("towns.csv", "name\n杭州\n");
  folder.write("keep.csv", "old");
  TableJob job;
  job.input = (folder.path() / "towns.csv").string();
  job.placefile = table.string();
  job.output = (folder.path() / "keep.csv").string();
  job.report = "/dev/full";
  EXPECT_THROW(geocodetable(job), FileError);
  EXPECT_EQ(readbytes(folder.path() / "keep.csv"), "old");
  // A device takes what it is given as it comes: the job writes nothing
  // first to a spool.
  job.report.clear();
  job.output = "/dev/null";
  EXPECT_EQ(geocodetable(job).unique, 1u);
}

// Every row of a table comes back, a blank line as a row of empty cells,
// whatever the table's width; names and numbers safe for a spreadsheet on
// request; an added column never takes the name of one the table has.
TEST_F(Geocode, EveryRowComesBackUnderColumnsOfTheirOwn) {
  folder.write("one.csv", "name\n杭州\n\n周庄\r\n\r\n");
  TableJob job;
  job.input = (folder.path() / "one.csv").string();
  job.output = (folder.path() / "out.csv").string();
  job.placefile = table.string();
  EXPECT_EQ(summarytext(geocodetable(job)), "4 rows: 2 unique, 0 ambiguous, 0 hint conflicts, 2 not found");
  const auto rows = csvrows(readbytes(job.output));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1][0], "");
  EXPECT_EQ(rows[1].back(), "0");
  EXPECT_EQ(rows[2][3], "周庄镇");

  folder.write("wide.csv",
               "Latitude,geocoded_latitude,MATCH_NAME,note,note\n"
               "\n"
               "=1+2,-33.5,@SUM,+86 10,3.5e2\n");
  job.input = (folder.path() / "wide.csv").string();
  job.excelsafe = true;
  geocodetable(job);
  const std::string wide = readbytes(job.output);
  CsvReader reader(csvsource(wide), CsvEncoding::utf8);
  EXPECT_EQ(reader.header(),
            (std::vector<std::string>{"Latitude", "geocoded_latitude", "MATCH_NAME", "note", "note",
                                      "geocoded_latitude_2", "longitude", "geocoded_match_name", "match_province",
                                      "match_city", "match_county", "match_kind", "match_status",
                                      "match_candidates"}));
  std::vector<std::string> row;
  ASSERT_TRUE(reader.next(row));
  EXPECT_EQ(row, (std::vector<std::string>{"", "", "", "", "", "", "", "", "", "", "", "", "not_found", "0"}));
  ASSERT_TRUE(reader.next(row));
  EXPECT_EQ(std::vector<std::string>(row.begin(), row.begin() + 5),
            (std::vector<std::string>{"'=1+2", "-33.5", "'@SUM", "'+86 10", "3.5e2"}));
  EXPECT_FALSE(reader.next(row));

  // As JSON, keys of one object are never one: the table's own twice get
  // _2.
  job.format = Format::json;
  folder.write("twice.csv", "name,name,name_2\n杭州,a,b\n");
  job.input = (folder.path() / "twice.csv").string();
  job.output = (folder.path() / "out.json").string();
  geocodetable(job);
  const auto json = nlohmann::json::parse(readbytes(job.output));
  ASSERT_EQ(json.size(), 1u);
  EXPECT_EQ(json[0]["name"], "杭州");
  EXPECT_EQ(json[0]["name_3"], "a");
  EXPECT_EQ(json[0]["name_2"], "b");
  EXPECT_EQ(json[0].size(), 12u);
}

// A cell of many words is read as one name, not word by word (each word
// was a lookup, and held a matcher of its own), and its report line says
// so.
TEST_F(Geocode, ACellOfManyWordsIsOneName) {
  std::string words;
  for (int i = 0; i < 20000; ++i) words += "zz ";
  folder.write("many.csv", "name\n城关镇 河南 洛阳 嵩县 x\n" + words + "\n");
  TableJob job;
  job.input = (folder.path() / "many.csv").string();
  job.output = (folder.path() / "out.csv").string();
  job.report = (folder.path() / "report.csv").string();
  job.placefile = table.string();
  EXPECT_EQ(summarytext(geocodetable(job)), "2 rows: 0 unique, 0 ambiguous, 0 hint conflicts, 2 not found");
  const auto report = csvrows(readbytes(job.report));
  ASSERT_EQ(report.size(), 2u);
  EXPECT_EQ(report[0].back(), "more than 4 words: read as one name");
  EXPECT_EQ(report[1].back(), "more than 4 words: read as one name");
}

// Points read from their two cells, each in any notation of one
// coordinate, or from one cell of both; a coordinate is never joined with
// the other cell's text.
TEST_F(Geocode, ReadsEachCellOfAPointOnItsOwn) {
  folder.write("points.csv",
               "lat,lon\n"
               "34 36.00'n,112 24.00'e\n"
               "3.46e1,1.1241E2\n"
               "\"39,9\",\n"
               "foo=39.9,116.5\n"
               "39.9,116.5 30\n"
               ",\n");
  TableJob job;
  job.input = (folder.path() / "points.csv").string();
  job.output = (folder.path() / "out.csv").string();
  job.report = (folder.path() / "report.csv").string();
  job.placefile = table.string();
  EXPECT_EQ(summarytext(reversetable(job), true), "6 rows: 2 found, 4 not found");
  const auto rows = csvrows(readbytes(job.output));
  EXPECT_EQ(rows[0][2], "城关镇");
  EXPECT_EQ(rows[1][2], "城关镇");
  const auto report = csvrows(readbytes(job.report));
  ASSERT_EQ(report.size(), 4u);
  EXPECT_EQ(report[0][4], "no point: the longitude's cell is empty");
  EXPECT_NE(report[1][4].find("cannot read \"foo=39.9\" as a latitude"), std::string::npos) << report[1][4];
  EXPECT_NE(report[2][4].find("as a longitude"), std::string::npos) << report[2][4];
  EXPECT_EQ(report[3][4], "no point: both cells are empty");

  folder.write("pairs.csv", "id,坐标\n1,\"34.6,112.41\"\n2,\"geo:39.9,116.5\"\n3,39.9\n");
  job.input = (folder.path() / "pairs.csv").string();
  EXPECT_EQ(summarytext(reversetable(job), true), "3 rows: 2 found, 1 not found");
  EXPECT_EQ(csvrows(readbytes(job.output))[1][2], "朝阳区");
  job.point = "id";
  EXPECT_EQ(summarytext(reversetable(job), true), "3 rows: 0 found, 3 not found");
}

// A reading that repeats in a table is worked out once, and gives what it
// gave the first time; two cells that the reading's key alone cannot tell
// apart are not taken for each other.
TEST_F(Geocode, AReadingThatRepeatsIsWorkedOutOnce) {
  std::vector<EncodedRecord> places;
  for (const char* name : {"山镇", "山乡", "珊", "杉", "山", "衫村", "珊镇", "山市", "杉乡", "山县", "韩", "吕", "芦"}) {
    places.push_back(noted(name, 30, 110, "某省"));
  }
  const auto path = folder.write("shan.rar", placefilebytes(places));
  const PlaceIndex index(path);
  const Geocoder geocoder(index);
  const std::vector<GeocodeRow> rows = {{u"shan", {}}, {u"s'han", {}}, {u"shan", {}}, {u"sh'an", {}},
                                        {u"lu", {}},   {u"lv", {}},    {u"lu", {}},   {u"Shan", {}}};
  ReadingMemo memo;
  const std::vector<Geocoded> remembered = geocoder.geocode(rows, &memo);
  const std::vector<Geocoded> each = geocoder.geocode(rows);
  ASSERT_EQ(remembered.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(remembered[i].candidates, each[i].candidates) << testing::u8(rows[i].name);
  }
  EXPECT_EQ(each[0].candidates.size(), 9u);  // 衫村 keeps its 村
  EXPECT_TRUE(each[1].candidates.empty());
  EXPECT_TRUE(each[3].candidates.empty());
  EXPECT_EQ(each[4].candidates, (std::vector<std::uint32_t>{11, 12}));  // u may be ü
  EXPECT_EQ(each[5].candidates, std::vector<std::uint32_t>{11});        // v is never u

  // Where a name holds Latin letters, a cell of letters is that name first.
  places.push_back(noted("Shan", 30, 110, "某省"));
  const PlaceIndex latin(folder.write("latin.rar", placefilebytes(places)));
  const Geocoded named = Geocoder(latin).geocode(u"shan", {});
  EXPECT_EQ(named.candidates, std::vector<std::uint32_t>{13});
  EXPECT_EQ(matchkindname(*named.kind), "exact");
}

}  // namespace
}  // namespace tessavon
