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
constexpr std::size_t recordcolumns = 10;

constexpr std::size_t requiredcolumns = 3;  // name, latitude, longitude

// RFC 4180 rows: fields split by commas, rows by LF or CR LF, quoted fields
// may hold commas, quotes (doubled) and line breaks.
class CsvReader {
 public:
  explicit CsvReader(std::string_view text) : text_(text) {
    if (text_.starts_with("\xEF\xBB\xBF")) text_.remove_prefix(3);  // a byte order mark
  }

  // The next row, or false at the end. Blank lines are skipped.
  bool next(std::vector<std::string>& row, std::size_t& rowline) {
    while (position_ < text_.size() && (text_[position_] == '\n' || text_[position_] == '\r')) {
      if (text_[position_] == '\n') ++line_;
      ++position_;
    }
    if (position_ >= text_.size()) return false;
    row.clear();
    rowline = line_;
    while (true) {
      row.push_back(field(rowline));
      if (position_ >= text_.size()) return true;
      const char separator = text_[position_++];
      if (separator == ',') continue;
      if (separator == '\r' && position_ < text_.size() && text_[position_] == '\n') ++position_;
      ++line_;
      return true;
    }
  }

 private:
  std::string field(std::size_t rowline) {
    std::string value;
    if (position_ < text_.size() && text_[position_] == '"') {
      ++position_;
      while (true) {
        if (position_ >= text_.size()) {
          throw CsvError(rowline, "", "a quoted field is not closed");
        }
        const char c = text_[position_++];
        if (c == '"') {
          if (position_ < text_.size() && text_[position_] == '"') {
            value.push_back('"');
            ++position_;
            continue;
          }
          break;
        }
        if (c == '\n') ++line_;
        value.push_back(c);
      }
      if (position_ < text_.size() && !isend(text_[position_])) {
        throw CsvError(rowline, "", "text after the closing quote of a field");
      }
      return value;
    }
    const std::size_t end = std::min(text_.find_first_of(",\r\n", position_), text_.size());
    value.assign(text_.substr(position_, end - position_));
    position_ = end;
    return value;
  }

  static bool isend(char c) { return c == ',' || c == '\r' || c == '\n'; }

  std::string_view text_;
  std::size_t position_ = 0;
  std::size_t line_ = 1;
};

std::string inquotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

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
    const auto utf16 = fromutf8(value);
    if (!utf16) throw CsvError(line_, std::string(column.title), "the text is not valid UTF-8", true);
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
    const auto number = decimalnumber(text);
    if (!number) fail(column, inquotes(value) + " is not a number");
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
    if (result.ec == std::errc::result_out_of_range) return std::numeric_limits<double>::infinity();
    return negative ? -number : number;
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
    const auto* known = std::find_if(columns.begin(), columns.end(),
                                     [&](const ColumnInfo& c) { return c.title == name; });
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

// Field text without its padding.
std::string csvtext(const std::u16string& field) { return toutf8(rightblanktrim(field)); }


}  // namespace

void appendcsvfield(std::string& out, std::string_view value) {
  const bool quote = value.find_first_of(",\"\r\n") != std::string_view::npos ||
                     value.starts_with(' ') || value.ends_with(' ');
  if (!quote) {
    out += value;
    return;
  }
  out += '"';
  for (const char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

CsvError::CsvError(std::size_t line, std::string column, const std::string& problem,
                   bool encoding)
    : std::runtime_error("line " + std::to_string(line) +
                         (column.empty() ? "" : ", column " + column) + ": " + problem),
      line_(line),
      column_(std::move(column)),
      encoding_(encoding) {}

std::string importcsv(std::string_view csv, const ImportOptions& options) {
  // CP936 holds no byte of a comma, a quote or a line end inside a
  // character, so the whole text can be read as UTF-8 before the fields.
  std::string decoded;
  if (options.encoding == CsvEncoding::gbk) {
    decoded = toutf8(decodecp936(Bytes(reinterpret_cast<const unsigned char*>(csv.data()), csv.size())));
    csv = decoded;
  }
  CsvReader reader(csv);
  std::vector<std::string> row;
  std::size_t line = 1;
  if (!reader.next(row, line)) throw CsvError(1, "", "the header row is missing");
  const auto layout = readheader(row, line, options.skipunknown);

  const auto header = placefileheader();
  std::string out(header.begin(), header.end());
  while (reader.next(row, line)) {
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
    out.append(bytes.begin(), bytes.end());
  }
  return out;
}

std::string csvheader() {
  std::string text;
  for (std::size_t i = 0; i < recordcolumns; ++i) {
    text += (text.empty() ? "" : ",") + std::string(columns[i].title);
  }
  return text;
}

std::string hextext(const std::array<unsigned char, 8>& bytes) {
  char hex[17];
  for (std::size_t i = 0; i < bytes.size(); ++i) std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
  return hex;
}

void appendcsvrow(std::string& text, const PlaceRecord& place) {
  appendcsvfield(text, csvtext(place.name));
  text += ',' + decimaldegrees(place.latitude);
  text += ',' + decimaldegrees(place.longitude);
  text += ',' + std::to_string(place.head_number);
  text += ',' + hextext(place.head_value);
  text += ',';
  appendcsvfield(text, csvtext(place.head_text));
  text += ',' + std::to_string(place.tail_number);
  for (const auto* note : {&place.note1, &place.note2, &place.note3}) {
    text += ',';
    appendcsvfield(text, csvtext(*note));
  }
}

void exportcsv(const std::filesystem::path& placefile, std::ostream& out) {
  PlaceFile file(placefile);
  std::string text = csvheader() + '\n';
  while (const unsigned char* bytes = file.next()) {
    appendcsvrow(text, decoderecord(RecordBytes(bytes, recordsize)));
    text += '\n';
    if (text.size() > 1 << 16) {
      out << text;
      text.clear();
    }
  }
  out << text;
}

}  // namespace tessavon
