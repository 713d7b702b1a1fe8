/*
 * Checks importcsv, which turns CSV text in UTF-8 or GBK into the bytes of a place file, and the
 * CsvReader that splits the text into rows. Expected output is built with placefilebytes from
 * EncodedRecord values whose text is already CP936. Stored coordinates are read straight from the
 * bytes: 228 bytes come before the first record, and latitude sits 50 bytes into a record as a
 * float holding degrees times 200. Failures are CsvError values whose line, column, encoding fault
 * and message are compared, and warnings arrive through ImportOptions::warn with the CSV line they
 * concern.
 */
#include "placedata/placecsv.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <sstream>

#include "placedata/cp936.h"
#include "tests/support.h"

namespace tessavon {
namespace {

using testing::placefilebytes;
using testing::TempFolder;
using testing::u16;

// Encodes UTF-8 text as CP936 by way of UTF-16, the form EncodedRecord text fields hold; ASCII
// comes out unchanged, which is why plain ASCII fields below are set without it.
std::string gbk(const std::string& utf8) { return encodecp936(u16(utf8)).bytes; }

TEST(Import, BuildsTheRecordsAndHeader) {
  // Covers quoted fields holding a comma, doubled quotes and a line break, blanks around a number,
  // CRLF line ends, and empty fields that leave a record's defaults.
  const std::string csv =
      "name,latitude,longitude,note1,head_number,head_value,head_text,tail_number,note2,note3\r\n"
      "北京,39.9,116.39,北京,7,00ff10ab0000807f,头,-2,\"a,b\",\"say \"\"hi\"\"\"\r\n"
      "\r\n"
      "\"上\n海\",-33.5, +121.5 ,,,,,,,\r\n";
  EncodedRecord beijing;
  beijing.name = gbk("北京");
  // 39.9 degrees times 200; in the same way 116.39 gives 23278, -33.5 gives -6700 and 121.5 gives
  // 24300.
  beijing.latitude = 7980.0f;
  beijing.longitude = 23278.0f;
  beijing.note1 = gbk("北京");
  beijing.head_number = 7;
  beijing.head_value = {0x00, 0xff, 0x10, 0xab, 0x00, 0x00, 0x80, 0x7f};
  beijing.head_text = gbk("头");
  beijing.tail_number = -2;
  // Quoted in the CSV so that the comma stays inside the field.
  beijing.note2 = "a,b";
  // Each doubled quote inside a quoted field reads as one quote.
  beijing.note3 = "say \"hi\"";
  EncodedRecord shanghai;
  shanghai.name = gbk("上\n海");
  shanghai.latitude = -6700.0f;
  shanghai.longitude = 24300.0f;

  // The blank CRLF line between the two rows yields no record, so exactly two are expected.
  EXPECT_EQ(importcsv(csv, {}), placefilebytes({beijing, shanghai}));
  // Only the three required columns, a byte order mark, no final line end.
  EXPECT_EQ(importcsv("\xEF\xBB\xBFlatitude,name,longitude\n39.9,北京,116.39", {}).substr(228, 114),
            placefilebytes({testing::place("北京", 39.9, 116.39)}).substr(228, 114));
}

// Values in -400..400 go past the Earth's range yet still import. The stored float must equal a
// single rounding of the double product, with the text parsed back from std::to_string so both
// sides see the same six decimals.
TEST(Import, StoresDegreesTimesTwoHundredAsTheNearestFloat) {
  std::mt19937 random(7980);
  std::uniform_real_distribution<double> degrees(-400, 400);
  for (int i = 0; i < 2000; ++i) {
    const double value = degrees(random);
    const std::string csv = "name,latitude,longitude\nx," + std::to_string(value) + ",0\n";
    const std::string bytes = importcsv(csv, {});
    float stored;
    // The 228 bytes before the first record, plus latitude's offset of 50 within it.
    std::memcpy(&stored, bytes.data() + 228 + 50, 4);
    EXPECT_EQ(stored, static_cast<float>(std::stod(std::to_string(value)) * 200.0));
  }
}

TEST(Import, ErrorsNameTheLineAndTheColumn) {
  // One input importcsv must refuse, with the 1-based line the error names and the column it
  // names, either a header name, a 1-based number for a nameless column, or empty when no single
  // column is at fault. The last member is a piece of the message.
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
      {"name,latitude,longitude,population\n", 1, "population", "unknown column; the columns are name, latitude"},
      {"name,latitude,longitude,note1,province\n", 1, "province", "twice"},
      {"name,latitude\n", 1, "longitude", "missing"},
      {"name,latitude,longitude,name\n", 1, "name", "twice"},
      {header + good + "上海,north,121\n" + good, 3, "latitude", "\"north\" is not a number"},
      {header + good + "上海,31,\n", 3, "longitude", "is not a number"},
      {header + good + "上海,31,1e40\n", 3, "longitude", "too large"},
      {header + good + "한국,31,121\n", 3, "name", "U+D55C) cannot be written in CP936"},
      {header + "\xB1\xB1,31,121\n", 2, "name", "byte 0xB1 is not UTF-8"},
      {header + "北京😀,31,121\n", 2, "name", "\"😀\" (U+1F600) cannot be written"},
      {header + "二十一个字节的很长的地名x,31,121\n", 2, "name", "25 bytes in CP936"},
      {header + good + "上海,31\n", 3, "", "the row has 2 fields, the header 3"},
      {header + "\"上\n海\",31,121\n" + "上海,31,121,x\n", 4, "", "4 fields"},
      {header + good + "\"上海,31,121\n", 3, "name", "not closed"},
      {header + "\"上\"海,31,121\n", 2, "name", "after the closing quote"},
      {header + "上海,\"31\"x,121\n", 2, "latitude", "after the closing quote"},
      // A row over three lines: the row's first line is named.
      {header + good + "\"上\n\n海\"x,31,121\n", 3, "name", "after the closing quote"},
      {header + good + "\"上\n\n海\",north,121\n", 3, "latitude", "not a number"},
      {"name,latitude,longitude,head_value\nx,1,1,00ff\n", 2, "head_value", "16 hex digits"},
      {"name,latitude,longitude,head_value\nx,1,1,00ff00ff00ff00fg\n", 2, "head_value", "hex"},
      {"name,latitude,longitude,tail_number\nx,1,1,32768\n", 2, "tail_number", "whole number"},
      {"name,latitude,longitude,note1\nx,1,1,一二三四五六七八九十\n", 2, "note1", "more than the 18"},
      // What a message quotes, it shows safely: characters that would not
      // be seen escaped, long text cut short.
      {"name,latitude,longitude,\u00A0note1\n", 1, "\u00A0note1", "column \\u00a0note1: unknown column"},
      {"name,latitude,longitude,\tnote1\n", 1, "\tnote1", "column \\u0009note1: unknown column"},
      {std::string("name,latitude,longitude,no\0te\n", 31), 1, std::string("no\0te", 5), "column no\\u0000te:"},
      {"name,latitude,longitude,\xEF\xBB\xBFnote1\n", 1, "\xEF\xBB\xBFnote1", "column \\ufeffnote1:"},
      {header + "x," + std::string(100, '9') + "x,1\n", 2, "latitude",
       "\"" + std::string(60, '9') + "...\" is not a number"},
      {header + "x,\"1\u20282\",1\n", 2, "latitude", "\"1\\u20282\" is not a number"},
      {"name,latitude,longitude,\n", 1, "4", "column 4: the header's last column has no name (a comma at the end of the line?)"},
      {"name,,latitude,longitude\n", 1, "2", "column 2: the column has no name"},
      {header + "x," + std::string(5000, '1') + ",1\n", 2, "latitude", "the field is longer than 4096 bytes"},
  };
  // A case that imports without throwing is reported as a failure of its own rather than silently
  // passing its checks.
  for (const auto& [csv, line, column, says] : cases) {
    try {
      importcsv(csv, {});
      ADD_FAILURE() << "accepted: " << csv;
    } catch (const CsvError& error) {
      EXPECT_EQ(error.line(), line) << csv;
      EXPECT_EQ(error.column(), column) << csv;
      // Only a substring is matched, so a message may say more than the case names.
      EXPECT_NE(std::string(error.what()).find(says), std::string::npos) << error.what();
    }
  }
}

// Numbers are read by one rule: a sign or none, digits with a point or
// without, an exponent or none; blanks around them. Values that are not
// finite only as the export writes them.
TEST(Import, ReadsNumbersByOneStrictRule) {
  // Imports one row with the value as latitude and returns the stored float, or nullopt when the
  // import throws; any throw must be the not-a-number error, not a range or encoding one.
  auto latitude = [](const std::string& value) -> std::optional<float> {
    try {
      const std::string bytes = importcsv("name,latitude,longitude\nx," + value + ",0\n", {});
      float stored;
      std::memcpy(&stored, bytes.data() + 228 + 50, 4);
      return stored;
    } catch (const CsvError& error) {
      EXPECT_NE(std::string(error.what()).find("is not a number"), std::string::npos) << error.what();
      return std::nullopt;
    }
  };
  // Worked values: .5 times 200 is 100, 5. is 1000, 1e1 is 2000 and 2.5E-1 is 50. Hex, a lone
  // point, a bare exponent, doubled or trailing signs, a quoted number, infinity spelled out, NaN
  // capitalised, -nan and one nan(...) form are refused.
  const struct {
    const char* value;
    std::optional<float> stored;
  } cases[] = {
      {"39.9", 7980.0f}, {"+39.9", 7980.0f}, {" -33.5 ", -6700.0f}, {".5", 100.0f}, {"5.", 1000.0f},
      {"1e1", 2000.0f}, {"2.5E-1", 50.0f},
      {"+-5", std::nullopt}, {"-+5", std::nullopt}, {"--5", std::nullopt}, {"5-", std::nullopt},
      {"", std::nullopt}, {".", std::nullopt}, {"1e", std::nullopt}, {"0x10", std::nullopt},
      {"\"1,5\"", std::nullopt}, {"NaN", std::nullopt}, {"infinity", std::nullopt},
      {"-infinity", std::nullopt}, {"-nan", std::nullopt}, {"nan(0x00000001)", std::nullopt},
      {"inf", std::numeric_limits<float>::infinity()},
      {"-inf", -std::numeric_limits<float>::infinity()},
      // Nearer zero than a float holds is zero, whether a double holds it
      // or not.
      {"1e-310", 0.0f}, {"1e-400", 0.0f}, {"0.0000000000000000000000000000000000000000000001e-300", 0.0f},
      {"-1e-400", -0.0f}, {"1e-46", 2e-44f},
  };
  // 1e-46 times 200 is 2e-44, inside the float's subnormal range, so it rounds to a nonzero value
  // rather than to zero.
  for (const auto& [value, stored] : cases) EXPECT_EQ(latitude(value), stored) << value;
  // EXPECT_EQ cannot tell -0 from +0, so the sign is checked in the bits, where only the sign bit
  // is set.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(*latitude("-1e-400")), 0x80000000u);
  // Each of these times 200 passes the largest float. The last is 1e45 written with a long
  // mantissa and a negative exponent, so the exponent alone cannot decide.
  for (const char* huge : {"1e40", "1e400", "100000000000000000000000000000000000000000000000000e-5"}) {
    EXPECT_THROW(importcsv(std::string("name,latitude,longitude\nx,") + huge + ",0\n", {}), CsvError) << huge;
  }
  // NaN is compared by its bits because a NaN never equals itself under EXPECT_EQ.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(*latitude("nan")), 0x7fc00000u);
  // The hex inside nan(...) becomes the float's whole bit pattern, sign bit included, without the
  // scaling by 200.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(*latitude("nan(0xffc01234)")), 0xffc01234u);

  // tail_number takes whole numbers only, so a doubled sign, a point, hex or the out-of-range
  // 40000 each fail, while a blank and a plus sign before the digits are accepted.
  for (const char* number : {"+-5", "5.0", "0x1", "40000"}) {
    EXPECT_THROW(importcsv(std::string("name,latitude,longitude,tail_number\nx,1,1,") + number + "\n", {}),
                 CsvError) << number;
  }
  EXPECT_NO_THROW(importcsv("name,latitude,longitude,tail_number\nx,1,1, +7\n", {}));
}

TEST(Import, WarnsOfCoordinatesOutsideTheEarthByLine) {
  std::vector<std::pair<std::size_t, std::string>> warnings;
  ImportOptions options;
  options.warn = [&](std::size_t line, const std::string& message) { warnings.emplace_back(line, message); };
  importcsv("name,latitude,longitude\na,90,180\nb,95,10\nc,-1,-180.5\n", options);
  const std::vector<std::pair<std::size_t, std::string>> expected = {
      {3, "latitude 95 is outside -90..90"}, {4, "longitude -180.5 is outside -180..180"}};
  EXPECT_EQ(warnings, expected);
}

// The sample table's own columns, and columns of other names on request.
TEST(Import, ReadsTheSampleColumnsAndSkipsUnknownOnRequest) {
  // province lands in note1, city in note2 and kind in head_text; kind's value is ASCII, so it
  // goes in unconverted.
  const std::string sample =
      "name,latitude,longitude,province,city,county,kind\n乐亭县,39.424609,118.906771,河北,唐山,,county\n";
  EncodedRecord record = testing::place("乐亭县", 39.424609, 118.906771);
  record.note1 = gbk("河北");
  record.note2 = gbk("唐山");
  record.head_text = "county";
  EXPECT_EQ(importcsv(sample, {}), placefilebytes({record}));

  // population is no known column, so the import fails unless skipunknown drops it, and then the
  // record matches one built without it.
  const std::string extra = "name,population,latitude,longitude\n乐亭县,500000,39.424609,118.906771\n";
  EXPECT_THROW(importcsv(extra, {}), CsvError);
  ImportOptions skip;
  skip.skipunknown = true;
  EXPECT_EQ(importcsv(extra, skip), placefilebytes({testing::place("乐亭县", 39.424609, 118.906771)}));
}

TEST(Import, ReadsGbk) {
  const std::string utf8 = "name,latitude,longitude,note1\n\"北京，市\",39.9,116.39,\"中\"\"国\"\n";
  // The whole table, header included, is converted, so the two imports differ only in the encoding
  // option; the full-width comma and doubled quote must survive either way.
  const std::string gbktext = gbk(utf8);
  ImportOptions options;
  options.encoding = CsvEncoding::gbk;
  EXPECT_EQ(importcsv(gbktext, options), importcsv(utf8, {}));
  try {
    importcsv(gbktext, {});
    ADD_FAILURE() << "GBK read as UTF-8";
  } catch (const CsvError& error) {
    EXPECT_EQ(error.encoding(), EncodingFault::notutf8);
    EXPECT_EQ(error.line(), 2u);
  }
}

// A file read in the wrong encoding is an error that says which encoding
// it was read in and which it looks like, and names the bad bytes.
TEST(Import, SaysWhenTheEncodingIsWrong) {
  const std::string utf8 = "name,latitude,longitude,note1\nx,1,1,\n北京,39.9,116.39,北京\n";
  ImportOptions gbkoptions;
  gbkoptions.encoding = CsvEncoding::gbk;
  try {
    importcsv(utf8, gbkoptions);
    ADD_FAILURE() << "UTF-8 read as GBK";
  } catch (const CsvError& error) {
    // These bytes also decode as GBK, which is why the fault is that they look like UTF-8 rather
    // than that they fail to decode.
    EXPECT_EQ(error.encoding(), EncodingFault::utf8asgbk);
    EXPECT_EQ(std::string(error.what()), "line 3: the text is UTF-8 (\"北京\"), not GBK (CP936) as it is read");
  }
  // Asked for, it is read as GBK all the same: 北京 in UTF-8 is 鍖椾含 in GBK.
  gbkoptions.forceencoding = true;
  // 228 header bytes and the first record are skipped, then 30 more reach the second record's name
  // field.
  EXPECT_EQ(importcsv(utf8, gbkoptions).substr(228 + 114 + 30, 6), gbk("鍖椾含"));

  // Bytes that are merely invalid carry EncodingFault::none; only GBK text read as UTF-8 is
  // recognised as the other encoding. For GBK, 0x81 followed by a blank, a lone 0xFF and a 0x81
  // ending the field each fail.
  const struct {
    std::string csv;
    CsvEncoding encoding;
    std::string says;
    EncodingFault fault;
  } cases[] = {
      {"name,latitude,longitude\n" + gbk("北京") + ",1,1\n", CsvEncoding::utf8,
       "line 2, column name: byte 0xB1 is not UTF-8", EncodingFault::notutf8},
      {"name,latitude,longitude\nx\xFF,1,1\n", CsvEncoding::utf8, "line 2, column name: byte 0xFF is not UTF-8",
       EncodingFault::none},
      {"name,latitude,longitude\n\x81\x20x,1,1\n", CsvEncoding::gbk,
       "line 2, column name: bytes 0x81 0x20 are not GBK (CP936)", EncodingFault::none},
      {"name,latitude,longitude\nx\xFF,1,1\n", CsvEncoding::gbk, "line 2, column name: byte 0xFF is not GBK (CP936)",
       EncodingFault::none},
      {"name,latitude,longitude\nx\x81,1,1\n", CsvEncoding::gbk, "line 2, column name: byte 0x81 is not GBK (CP936)",
       EncodingFault::none},
  };
  for (const auto& [csv, encoding, says, fault] : cases) {
    try {
      ImportOptions options;
      options.encoding = encoding;
      importcsv(csv, options);
      ADD_FAILURE() << says;
    } catch (const CsvError& error) {
      EXPECT_EQ(std::string(error.what()), says);
      EXPECT_EQ(error.encoding(), fault) << says;
    }
  }
}

// truncate cuts over-long text instead of failing, and a single warning per row lists every field
// it cut.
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
  // note1 is 18 bytes at offset 60; ten characters are 20 bytes, so nine fit exactly and no
  // padding follows.
  EXPECT_EQ(bytes.substr(228 + 114 + 60, 18), gbk("一二三四五六七八九"));
  // Row 2 fits and raises nothing; row 3 cut two fields and still gives one warning.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].first, 3u);
  EXPECT_EQ(warnings[0].second, "text cut to fit its field: name, note1");
}

// Rows and errors do not depend on the pieces the input comes in: each
// table is read whole and a byte at a time, with small limits so that a
// field or a row passes them; the limit named is the one its first byte
// too many crosses.
TEST(CsvReader, ReadsTheSameWhateverPiecesTheInputComesIn) {
  // rows holds what next() returns before any failure; error is a piece of the last row's message,
  // empty when every row reads.
  struct Case {
    std::string csv;
    std::vector<std::vector<std::string>> rows;
    std::string error;  // of the last row
  };
  const std::string field = "the field is longer than 8 bytes";
  const std::string row = "the row is longer than 12 bytes";
  // Limits are 8 bytes a field, 12 a row and 3 fields, and commas do not count. 12345678,1234
  // makes 12 and passes. In 12345678,12345 the row reaches 13 while its field holds only 5, so the
  // row is named. In 1234,123456789 the row's 13th and the field's 9th byte coincide, and the
  // field is named. A blank line gives no row, while a lone comma gives two empty fields.
  const std::vector<Case> cases = {
      {"a,b\r\n12345678,x\r\n\n\"q,\"\"\n\",\r\n,\n", {{"12345678", "x"}, {"q,\"\n", ""}, {"", ""}}, ""},
      {"a\n\"no end", {}, "a quoted field is not closed"},
      {"a\n\"q\"x,1\n", {}, "text after the closing quote"},
      {"a\n123456789\n", {}, field},
      {"a\n\"123456789\"\n", {}, field},
      {"a,b,c\n12345678,12345\n", {}, row},          // the row's limit first
      {"a,b,c\n12345,12345678\n", {}, row},
      {"a,b,c\n1234,123456789\n", {}, field},        // both on one byte: the field's
      {"a,b,c\n123,123456789\n", {}, field},         // the field's first
      {"a,b,c\n12345678,1234\n", {{"12345678", "1234"}}, ""},
      {"a,b,c\n1,2,3,4\n", {}, "more than 3 fields"},
  };
  for (const auto& [csv, rows, error] : cases) {
    // Each table is fed whole, then one byte per read.
    for (const std::size_t piece : {csv.size(), std::size_t{1}}) {
      std::string_view left = csv;
      CsvReader reader(
          [&left, piece](char* buffer, std::size_t size) {
            const std::size_t count = std::min({size, piece, left.size()});
            std::memcpy(buffer, left.data(), count);
            left.remove_prefix(count);
            return count;
          },
          CsvEncoding::utf8, false, {8, 12, 3});
      std::vector<std::vector<std::string>> read;
      std::string failed;
      try {
        // Rows read before a throw are kept, so a failing last row still leaves the earlier rows
        // to compare.
        for (std::vector<std::string> each; reader.next(each);) read.push_back(each);
      } catch (const CsvError& e) {
        failed = e.what();
      }
      EXPECT_EQ(read, rows) << csv << " in pieces of " << piece;
      // An empty expected error is found at position 0 of any text, so this check only bites when
      // an error is expected; the next line checks that none came when none was.
      EXPECT_EQ(failed.find(error) == std::string::npos, false) << csv << ": " << failed;
      EXPECT_EQ(failed.empty(), error.empty()) << csv << ": " << failed;
    }
  }
}

}  // namespace
}  // namespace tessavon
