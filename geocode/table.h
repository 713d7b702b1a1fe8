// Tables of names to places, and of points to the places nearest them: a
// CSV in, the same table out with columns added, written whole or not at
// all, and a report of every row that needs a person to settle it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "coordinates/coordinates.h"
#include "placedata/csv.h"
#include "writers/writers.h"

namespace tessavon {

struct TableJob {
  std::string input;              // the CSV; - for standard input
  std::string output = "-";       // - for standard output
  std::string placefile;
  CsvEncoding encoding = CsvEncoding::utf8;
  bool forceencoding = false;
  Format format = Format::csv;
  bool bom = false;
  bool excelsafe = false;         // csv: text a spreadsheet would take for a formula begins with '
  std::string report;             // where the rows to settle go; empty: nowhere
  std::string kml;                // where the same rows go as KML too; empty: nowhere
  // Columns given by name; empty: found by their usual names.
  std::string name, province, city, county;  // geocoding
  std::string latitude, longitude;           // reverse geocoding, a coordinate a cell
  std::string point;                         // or both in one cell
  // Told the number of rows done, now and then, and once all are, before
  // anything is put in place; it may throw to end the job, which then
  // writes nothing.
  std::function<void(std::size_t rows)> progress;
};

struct TableCounts {
  std::size_t rows = 0;
  std::size_t unique = 0;
  std::size_t ambiguous = 0;
  std::size_t hintconflicts = 0;
  std::size_t notfound = 0;
  // Whether every row found a place.
  bool complete() const { return hintconflicts == 0 && notfound == 0; }
};

// Geocodes a table of names. Every row of the table is a row of the
// output, in its order (a blank line is a row of empty cells). The
// outputs are written all or none (OutputFile::commitall); none may be
// another, the input table or the place file. Throws CsvError (naming the
// line), FileError and PlaceFileError; nothing is written then.
TableCounts geocodetable(const TableJob& job);

// The place nearest each point of a table. Throws as geocodetable does.
TableCounts reversetable(const TableJob& job);

// The point of a row's two cells, a coordinate in each, in any notation
// that readcoordinate reads. Throws CoordinateError that says why there is
// none.
GeoPoint rowpoint(std::string_view latitude, std::string_view longitude);

// 1,000 rows: 962 unique, 21 ambiguous, 9 hint conflicts, 8 not found.
std::string summarytext(const TableCounts& counts, bool reverse = false);

// The column of a header that a given name or one of the usual names
// names, or npos. Names are compared in any case.
std::size_t findcolumn(const std::vector<std::string>& titles, const std::string& given,
                       const std::vector<std::string>& usual);

}  // namespace tessavon
