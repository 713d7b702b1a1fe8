#include "placedata/placecsv.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <optional>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "placedata/cp936.h"
#include "placedata/files.h"
#include "placedata/dms.h"
#include "placedata/placefile.h"
#include "placedata/text.h"

namespace tessavon {

namespace {

enum class Column {
  name,
  latitude,
  longitude,
  head_number,
  head_value,
  head_text,
  tail_number,
  note1,
  note2,
  note3,
  passedover,  // written by diming lookup and near, or unknown with skipunknown
};

struct ColumnInfo {
  Column column;
  std::string_view title;
  Field field;
};

// In the order of the export; then the sample table's own names of four
// fields, as the build stores them; then the columns that diming lookup
// --format csv adds and the import passes over.
constexpr std::array<ColumnInfo, 18> columns{{
    {Column::name, "name", fields::name},
    {Column::latitude, "latitude", fields::latitude},
    {Column::longitude, "longitude", fields::longitude},
    {Column::head_number, "head_number", fields::head_number},
    {Column::head_value, "head_value", fields::head_value},
    {Column::head_text, "head_text", fields::head_text},
    {Column::tail_number, "tail_number", fields::tail_number},
    {Column::note1, "note1", fields::note1},
    {Column::note2, "note2", fields::note2},
    {Column::note3, "note3", fields::note3},
    {Column::note1, "province", fields::note1},
    {Column::note2, "city", fields::note2},
    {Column::note3, "county", fields::note3},
    {Column::head_text, "kind", fields::head_text},
    {Column::passedover, "record", {}},
    {Column::passedover, "match", {}},
    {Column::passedover, "dms", {}},
    {Column::passedover, "distance_km", {}},
}};
constexpr ColumnInfo unknowncolumn{Column::passedover, "", {}};

// The other names that people's tables give these columns.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> aliases{{
    {"地名", "name"}, {"名称", "name"}, {"纬度", "latitude"}, {"lat", "latitude"},
    {"经度", "longitude"}, {"lon", "longitude"}, {"lng", "longitude"}, {"省", "province"},
    {"省份", "province"}, {"市", "city"}, {"县", "county"}, {"区县", "county"},
}};

// A header's column name: Latin letters in any case (Name, LATITUDE), and
// the other names above.
std::string columnname(std::string_view title) {
  std::string name(title);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& [alias, column] : aliases) {
    if (name == alias) return std::string(column);
  }
  return name;
}

constexpr std::size_t requiredcolumns = 3;  // name, latitude, longitude

std::string inquotes(std::string_view text) { return quotedshown(text); }

// The character at text[index], as "X" (U+XXXX).
std::string describe(std::u16string_view text, std::size_t index) {
  const bool pair = index + 1 < text.size() && text[index] >= 0xD800 && text[index] <= 0xDBFF &&
                    text[index + 1] >= 0xDC00 && text[index + 1] <= 0xDFFF;
  const std::u16string_view character = text.substr(index, pair ? 2 : 1);
  const char32_t codepoint =
      pair ? 0x10000 + ((char32_t{character[0]} - 0xD800) << 10) + (character[1] - 0xDC00)
           : char32_t{character[0]};
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(codepoint));
  return inquotes(toutf8(character)) + " (" + code + ")";
}

// One row's values turned into a record, or a CsvError naming the column.
class RowEncoder {
 public:
  RowEncoder(std::size_t line, const ImportOptions& options) : line_(line), options_(options) {}

  std::string text(const ColumnInfo& column, const std::string& value) {
    const auto utf16 = fromutf8(value);  // the reader gives UTF-8
    Cp936Encoding encoded = encodecp936(*utf16);
    if (encoded.unencodable != std::u16string_view::npos) {
      fail(column, describe(*utf16, encoded.unencodable) + " cannot be written in CP936");
    }
    std::string& bytes = encoded.bytes;
    if (bytes.size() <= column.field.width) return bytes;
    if (!options_.truncate) {
      fail(column, inquotes(value) + " is " + std::to_string(bytes.size()) +
                       " bytes in CP936, more than the " + std::to_string(column.field.width) +
                       " the field holds");
    }
    // Cut behind the last whole character that fits.
    std::size_t keep = 0;
    while (keep < bytes.size()) {
      const auto lead = static_cast<unsigned char>(bytes[keep]);
      const std::size_t width = lead >= 0x81 && lead <= 0xFE ? 2 : 1;
      if (keep + width > column.field.width) break;
      keep += width;
    }
    bytes.resize(keep);
    cut_.push_back(std::string(column.title));
    return bytes;
  }

  // Decimal degrees by the one rule for numbers, or the forms in which the
  // export writes values that are not finite: nan, nan(0x7fc00001) with
  // the stored float's bits, inf, -inf.
  float coordinate(const ColumnInfo& column, const std::string& value, double limit) {
    const std::string_view text = blanktrim(std::string_view(value));
    if (const auto special = nonfinite(text)) return *special;
    auto number = decimalnumber(text);
    // Degrees, minutes and seconds and the like, where the caller reads them.
    if (!number && options_.notation) number = options_.notation(text, limit == 90);
    if (!number) fail(column, inquotes(value) + (options_.notation ? " is not a coordinate" : " is not a number"));
    const double stored = *number * 200.0;
    if (!(std::fabs(stored) <= std::numeric_limits<float>::max())) {
      fail(column, inquotes(value) + " is too large for the field");
    }
    if (std::fabs(*number) > limit && options_.warn) {
      options_.warn(line_, std::string(column.title) + " " + std::string(text) + " is outside -" +
                               std::to_string(static_cast<int>(limit)) + ".." +
                               std::to_string(static_cast<int>(limit)));
    }
    return static_cast<float>(stored);
  }

  std::int16_t smallnumber(const ColumnInfo& column, const std::string& value) {
    std::string_view digits = blanktrim(std::string_view(value));
    if (digits.empty()) return 0;
    const bool plus = digits.starts_with('+');
    if (plus) digits.remove_prefix(1);
    std::int16_t number = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (digits.empty() || (plus && digits[0] == '-') || result.ec != std::errc() ||
        result.ptr != digits.data() + digits.size()) {
      fail(column, inquotes(value) + " is not a whole number from -32768 to 32767");
    }
    return number;
  }

  std::array<unsigned char, 8> hexbytes(const ColumnInfo& column, const std::string& value) {
    std::array<unsigned char, 8> bytes{};
    const std::string_view digits = blanktrim(std::string_view(value));
    if (digits.empty()) return bytes;
    if (digits.size() != 2 * bytes.size()) fail(column, inquotes(value) + " is not 16 hex digits");
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto result = std::from_chars(digits.data() + 2 * i, digits.data() + 2 * i + 2,
                                          bytes[i], 16);
      if (result.ec != std::errc() || result.ptr != digits.data() + 2 * i + 2) {
        fail(column, inquotes(value) + " is not 16 hex digits");
      }
    }
    return bytes;
  }

  void warnaboutcuts() const {
    if (cut_.empty() || !options_.warn) return;
    std::string names;
    for (const auto& name : cut_) names += (names.empty() ? "" : ", ") + name;
    options_.warn(line_, "text cut to fit its field: " + names);
  }

 private:
  // A number: a sign or none, digits with a decimal point or without, an
  // exponent or none (-33.5, +121, .5, 1e2). Nothing else.
  static std::optional<double> decimalnumber(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t mantissa = i;
    std::size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
      ++i;
      while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
      ++i;
      if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
      const std::size_t exponent = i;
      while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
      if (i == exponent) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    // from_chars takes no plus sign.
    const bool negative = text[0] == '-';
    double number = 0;
    const auto result = std::from_chars(text.data() + mantissa, text.data() + text.size(), number);
    if (result.ec == std::errc::invalid_argument) return std::nullopt;
    if (result.ec == std::errc::result_out_of_range) {
      // Nearer zero than a double can hold is zero, as it is for a value
      // that a float cannot hold (1e-310 and 1e-400 alike); beyond the
      // largest double is too large.
      number = toosmall(text.substr(mantissa)) ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return negative ? -number : number;
  }

  // Whether digits[.digits][e[sign]digits] that a double cannot hold is
  // too small for it rather than too large.
  static bool toosmall(std::string_view text) {
    const std::size_t e = text.find_first_of("eE");
    long exponent = 0;
    if (e != std::string_view::npos) {
      std::string_view digits = text.substr(e + 1);
      const bool negative = digits.starts_with('-');
      if (digits.starts_with('-') || digits.starts_with('+')) digits.remove_prefix(1);
      for (const char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 100000L);
      if (negative) exponent = -exponent;
    }
    const std::string_view mantissa = text.substr(0, e);
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) return true;
    const long magnitude = first < point ? static_cast<long>(point - first) - 1
                                         : -static_cast<long>(first - point);
    return magnitude + exponent < 0;
  }

  static std::optional<float> nonfinite(std::string_view text) {
    if (text == "inf") return std::numeric_limits<float>::infinity();
    if (text == "-inf") return -std::numeric_limits<float>::infinity();
    if (text == "nan") return std::bit_cast<float>(defaultnan);
    std::uint32_t bits = 0;
    if (text.size() == 15 && text.starts_with("nan(0x") && text.ends_with(')') &&
        std::from_chars(text.data() + 6, text.data() + 14, bits, 16).ptr == text.data() + 14 &&
        std::isnan(std::bit_cast<float>(bits))) {
      return std::bit_cast<float>(bits);
    }
    return std::nullopt;
  }

  [[noreturn]] void fail(const ColumnInfo& column, const std::string& problem) const {
    throw CsvError(line_, std::string(column.title), problem);
  }

  std::size_t line_;
  const ImportOptions& options_;
  std::vector<std::string> cut_;
};

std::vector<const ColumnInfo*> readheader(const std::vector<std::string>& titles,
                                          std::size_t line, bool skipunknown) {
  std::vector<const ColumnInfo*> layout;
  for (const auto& title : titles) {
    const std::string_view name = blanktrim(std::string_view(title));
    if (name.empty() && !skipunknown) {
      const bool last = layout.size() + 1 == titles.size();
      throw CsvError(line, std::to_string(layout.size() + 1),
                     last ? "the header's last column has no name (a comma at the end of the line?)"
                          : "the column has no name");
    }
    const std::string column = columnname(name);
    const auto* known = std::find_if(columns.begin(), columns.end(),
                                     [&](const ColumnInfo& c) { return c.title == column; });
    if (known == columns.end()) {
      if (skipunknown) {
        layout.push_back(&unknowncolumn);
        continue;
      }
      std::string names;
      for (const auto& c : columns) names += (names.empty() ? "" : ", ") + std::string(c.title);
      throw CsvError(line, std::string(name), "unknown column; the columns are " + names);
    }
    // A field under two names (note1 and province) is there twice as well.
    if (known->column != Column::passedover &&
        std::any_of(layout.begin(), layout.end(),
                    [&](const ColumnInfo* c) { return c->column == known->column; })) {
      throw CsvError(line, std::string(name), "the column appears twice");
    }
    layout.push_back(known);
  }
  for (std::size_t i = 0; i < requiredcolumns; ++i) {
    if (std::none_of(layout.begin(), layout.end(),
                     [&](const ColumnInfo* c) { return c == &columns[i]; })) {
      throw CsvError(line, std::string(columns[i].title), "the column is missing");
    }
  }
  return layout;
}

}  // namespace

std::size_t importcsv(const CsvReader::Source& input, const std::function<void(std::string_view)>& output,
                      const ImportOptions& options) {
  CsvReader reader(input, options.encoding, options.forceencoding);
  const auto layout = readheader(reader.header(), reader.line(), options.skipunknown);

  const auto header = placefileheader();
  output(std::string_view(reinterpret_cast<const char*>(header.data()), header.size()));
  std::size_t places = 0;
  std::vector<std::string> row;
  while (reader.next(row)) {
    const std::size_t line = reader.line();
    if (row.size() != layout.size()) {
      throw CsvError(line, "", "the row has " + std::to_string(row.size()) + " fields, the header " +
                                   std::to_string(layout.size()));
    }
    RowEncoder encoder(line, options);
    EncodedRecord record;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const ColumnInfo& column = *layout[i];
      const std::string& value = row[i];
      switch (column.column) {
        case Column::name: record.name = encoder.text(column, value); break;
        case Column::head_text: record.head_text = encoder.text(column, value); break;
        case Column::note1: record.note1 = encoder.text(column, value); break;
        case Column::note2: record.note2 = encoder.text(column, value); break;
        case Column::note3: record.note3 = encoder.text(column, value); break;
        case Column::latitude: record.latitude = encoder.coordinate(column, value, 90); break;
        case Column::longitude: record.longitude = encoder.coordinate(column, value, 180); break;
        case Column::head_number: record.head_number = encoder.smallnumber(column, value); break;
        case Column::tail_number: record.tail_number = encoder.smallnumber(column, value); break;
        case Column::head_value: record.head_value = encoder.hexbytes(column, value); break;
        case Column::passedover: break;
      }
    }
    encoder.warnaboutcuts();
    const auto bytes = encoderecord(record);
    output(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    ++places;
  }
  return places;
}

std::string importcsv(std::string_view csv, const ImportOptions& options) {
  std::string out;
  importcsv(csvsource(csv), [&out](std::string_view bytes) { out += bytes; }, options);
  return out;
}

std::size_t importfile(const std::string& input, const std::string& output, const ImportOptions& options) {
  InputFile in(input);
  OutputFile out(output);
  checknotsame(in, out);
  const std::size_t places = importcsv(
      [&in](char* buffer, std::size_t size) { return in.read(buffer, size); },
      [&out](std::string_view bytes) { out.write(bytes); }, options);
  out.commit();
  return places;
}

}  // namespace tessavon
