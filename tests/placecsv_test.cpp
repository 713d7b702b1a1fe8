#include "placedata/placecsv.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <sstream>

#include "placedata/cp936.h"
#include "tests/support.h"

namespace tessavon {
namespace {

using testing::placefilebytes;
using testing::TempFolder;
using testing::u16;

std::string gbk(const std::string& utf8) { return encodecp936(u16(utf8)).bytes; }

TEST(Import, BuildsTheRecordsAndHeader) {
  const std::string csv =
      "name,latitude,longitude,note1,head_number,head_value,head_text,tail_number,note2,note3\r\n"
      "北京,39.9,116.39,北京,7,00ff10ab0000807f,头,-2,\"a,b\",\"say \"\"hi\"\"\"\r\n"
      "\r\n"
      "\"上\n海\",-33.5, +121.5 ,,,,,,,\r\n";
  EncodedRecord beijing;
  beijing.name = gbk("北京");
  beijing.latitude = 7980.0f;
  beijing.longitude = 23278.0f;
  beijing.note1 = gbk("北京");
  beijing.head_number = 7;
  beijing.head_value = {0x00, 0xff, 0x10, 0xab, 0x00, 0x00, 0x80, 0x7f};
  beijing.head_text = gbk("头");
  beijing.tail_number = -2;
  beijing.note2 = "a,b";
  beijing.note3 = "say \"hi\"";
  EncodedRecord shanghai;
  shanghai.name = gbk("上\n海");
  shanghai.latitude = -6700.0f;
  shanghai.longitude = 24300.0f;

  EXPECT_EQ(importcsv(csv, {}), placefilebytes({beijing, shanghai}));
  // Only the three required columns, a byte order mark, no final line end.
  EXPECT_EQ(importcsv("\xEF\xBB\xBFlatitude,name,longitude\n39.9,北京,116.39", {}).substr(228, 114),
            placefilebytes({testing::place("北京", 39.9, 116.39)}).substr(228, 114));
}

TEST(Import, StoresDegreesTimesTwoHundredAsTheNearestFloat) {
  std::mt19937 random(7980);
  std::uniform_real_distribution<double> degrees(-400, 400);
  for (int i = 0; i < 2000; ++i) {
    const double value = degrees(random);
    const std::string csv = "name,latitude,longitude\nx," + std::to_string(value) + ",0\n";
    const std::string bytes = importcsv(csv, {});
    float stored;
    std::memcpy(&stored, bytes.data() + 228 + 50, 4);
    EXPECT_EQ(stored, static_cast<float>(std::stod(std::to_string(value)) * 200.0));
  }
}

TEST(Import, ErrorsNameTheLineAndTheColumn) {
  struct Case {
    std::string csv;
    std::size_t line;
    std::string column;
    std::string says;
  };
  const std::string header = "name,latitude,longitude\n";
  const std::string good = "北京,39.9,116.39\n";
  const Case cases[] = {
      {"", 1, "", "header row is missing"},
      {"name,latitude,longitude,province\n", 1, "province", "unknown column"},
      {"name,latitude\n", 1, "longitude", "missing"},
      {"name,latitude,longitude,name\n", 1, "name", "twice"},
      {header + good + "上海,north,121\n" + good, 3, "latitude", "\"north\" is not a number"},
      {header + good + "上海,31,\n", 3, "longitude", "is not a number"},
      {header + good + "上海,31,1e40\n", 3, "longitude", "too large"},
      {header + good + "한국,31,121\n", 3, "name", "U+D55C) cannot be written in CP936"},
      {header + "\xB1\xB1,31,121\n", 2, "name", "not valid UTF-8"},
      {header + "北京😀,31,121\n", 2, "name", "\"😀\" (U+1F600) cannot be written"},
      {header + "二十一个字节的很长的地名x,31,121\n", 2, "name", "25 bytes in CP936"},
      {header + good + "上海,31\n", 3, "", "the row has 2 fields, the header 3"},
      {header + "\"上\n海\",31,121\n" + "上海,31,121,x\n", 4, "", "4 fields"},
      {header + good + "\"上海,31,121\n", 3, "", "not closed"},
      {header + "\"上\"海,31,121\n", 2, "", "after the closing quote"},
      {"name,latitude,longitude,head_value\nx,1,1,00ff\n", 2, "head_value", "16 hex digits"},
      {"name,latitude,longitude,head_value\nx,1,1,00ff00ff00ff00fg\n", 2, "head_value", "hex"},
      {"name,latitude,longitude,tail_number\nx,1,1,32768\n", 2, "tail_number", "whole number"},
      {"name,latitude,longitude,note1\nx,1,1,一二三四五六七八九十\n", 2, "note1", "more than the 18"},
  };
  for (const auto& [csv, line, column, says] : cases) {
    try {
      importcsv(csv, {});
      ADD_FAILURE() << "accepted: " << csv;
    } catch (const CsvError& error) {
      EXPECT_EQ(error.line(), line) << csv;
      EXPECT_EQ(error.column(), column) << csv;
      EXPECT_NE(std::string(error.what()).find(says), std::string::npos) << error.what();
    }
  }
}

TEST(Import, TruncateCutsAtACharacterBoundaryAndWarnsOncePerRow) {
  std::vector<std::pair<std::size_t, std::string>> warnings;
  ImportOptions options;
  options.truncate = true;
  options.warn = [&](std::size_t line, const std::string& message) {
    warnings.emplace_back(line, message);
  };
  const std::string csv =
      "name,latitude,longitude,note1\n"
      "短,1,1,短\n"
      "a二十一个字节的很长的地名,1,1,一二三四五六七八九十\n";
  const std::string bytes = importcsv(csv, options);
  // 1 + 9 * 2 bytes fit in 20; the half character is dropped and padded.
  EXPECT_EQ(bytes.substr(228 + 114 + 30, 20), gbk("a二十一个字节的很长") + " ");
  EXPECT_EQ(bytes.substr(228 + 114 + 60, 18), gbk("一二三四五六七八九"));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].first, 3u);
  EXPECT_EQ(warnings[0].second, "text cut to fit its field: name, note1");
}

TEST(Export, ImportOfTheExportGivesTheSameBytes) {
  TempFolder folder;
  std::vector<EncodedRecord> places;
  std::mt19937 random(114);
  std::uniform_int_distribution<std::uint32_t> bits;
  const char* texts[] = {"北京", "  lead", "comma,quote\"", "line\nbreak", "", "€·—",
                         "\xEE\x80\x80"};  // U+E000, a user-defined character
  for (int i = 0; i < 500; ++i) {
    EncodedRecord record;
    record.name = gbk(texts[i % 7]);
    record.head_text = gbk(texts[(i + 1) % 7]);
    record.note3 = gbk(texts[(i + 3) % 7]);
    record.head_number = static_cast<std::int16_t>(bits(random));
    record.tail_number = static_cast<std::int16_t>(bits(random));
    for (auto& byte : record.head_value) byte = static_cast<unsigned char>(bits(random));
    // Any finite float, subnormals and extremes included.
    do {
      record.latitude = std::bit_cast<float>(bits(random));
      record.longitude = i % 2 ? static_cast<float>(bits(random) % 72000) / 7.0f
                               : std::bit_cast<float>(bits(random));
    } while (!std::isfinite(record.latitude) || !std::isfinite(record.longitude));
    places.push_back(record);
  }
  const std::string bytes = placefilebytes(places);
  std::ostringstream csv;
  exportcsv(folder.write("all.rar", bytes), csv);
  EXPECT_EQ(importcsv(csv.str(), {}), bytes);
  EXPECT_TRUE(csv.str().starts_with(
      "name,latitude,longitude,head_number,head_value,head_text,tail_number,note1,note2,note3\n"));
}

}  // namespace
}  // namespace tessavon
