// Place tables as CSV, imported into place files.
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
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "placedata/csv.h"
#include "placedata/placefile.h"

namespace tessavon {

struct ImportOptions {
  CsvEncoding encoding = CsvEncoding::utf8;
  // Read CP936 as CP936 even where the text reads as UTF-8.
  bool forceencoding = false;
  // Cut text that is too long for its field at a character boundary,
  // instead of failing.
  bool truncate = false;
  // Pass over columns of unknown names instead of failing.
  bool skipunknown = false;
  // Told once for every row that had text cut, and for every coordinate
  // outside -90..90 or -180..180.
  std::function<void(std::size_t line, const std::string& message)> warn;
  // Reads a coordinate that is not in decimal degrees (39°54'15"N, 北纬39度
  // 54分), as a latitude or else a longitude; nothing when it cannot.
  std::function<std::optional<double>(std::string_view text, bool latitude)> notation;
};

// Reads a CSV table and gives output the bytes of the place file it
// describes, a record at a time as its row is read. Returns the number of
// places. Throws CsvError, and what input throws.
std::size_t importcsv(const CsvReader::Source& input, const std::function<void(std::string_view)>& output,
                      const ImportOptions& options);

// The bytes of the place file that a whole CSV text describes.
std::string importcsv(std::string_view csv, const ImportOptions& options);

// Imports the CSV file input ("-": standard input) into the place file
// output, which is complete or not written at all (see OutputFile).
// Input and output may not be the same file. Throws CsvError and
// FileError.
std::size_t importfile(const std::string& input, const std::string& output, const ImportOptions& options);

}  // namespace tessavon
