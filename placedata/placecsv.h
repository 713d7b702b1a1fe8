// Place tables as CSV: the import into a place file and the export from one.
//
// The CSV has a header row. name, latitude and longitude (decimal degrees,
// north and east positive) are required; the other fields of a place record
// may follow under their own names: head_number, head_value (16 hex digits),
// head_text, tail_number, note1, note2, note3; or under the sample table's
// names province (note1), city (note2), county (note3) and kind
// (head_text). The columns record, match, dms and distance_km, which
// diming lookup writes, are passed over.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "placedata/placefile.h"

namespace tessavon {

// A fault in the CSV, with the line it stands on (the first line of a row
// that spans several) and, where there is one, the column's name.
class CsvError : public std::runtime_error {
 public:
  CsvError(std::size_t line, std::string column, const std::string& problem,
           bool encoding = false);
  std::size_t line() const { return line_; }
  const std::string& column() const { return column_; }
  // Whether the text is not in the encoding it was read in.
  bool encoding() const { return encoding_; }

 private:
  std::size_t line_;
  std::string column_;
  bool encoding_;
};

// The CSV's encoding: UTF-8 (a byte order mark is passed over), or CP936
// (GBK), as spreadsheets on Chinese Windows save CSV.
enum class CsvEncoding { utf8, gbk };

struct ImportOptions {
  CsvEncoding encoding = CsvEncoding::utf8;
  // Cut text that is too long for its field at a character boundary,
  // instead of failing.
  bool truncate = false;
  // Pass over columns of unknown names instead of failing.
  bool skipunknown = false;
  // Told once for every row that had text cut, and for every coordinate
  // outside -90..90 or -180..180.
  std::function<void(std::size_t line, const std::string& message)> warn;
};

// The bytes of the place file that a CSV text describes. Throws CsvError.
std::string importcsv(std::string_view csv, const ImportOptions& options);

// Writes every place record of a place file as CSV, all fields included, so
// that importcsv makes the same records again. Throws PlaceFileError.
void exportcsv(const std::filesystem::path& placefile, std::ostream& out);

// The export's header row, and one record as a row of it; without line
// ends.
std::string csvheader();
void appendcsvrow(std::string& out, const PlaceRecord& place);

// The 8 bytes of head_value as 16 lower-case hex digits, as they lie in
// the file.
std::string hextext(const std::array<unsigned char, 8>& bytes);

// Appends a value as a CSV field, quoted where it holds a comma, a quote, a
// line break or blanks at either end.
void appendcsvfield(std::string& out, std::string_view value);

}  // namespace tessavon
