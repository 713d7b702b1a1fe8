// Tables of names to places, and of points to the places nearest them: a
// CSV in, the same table out with columns added, written whole or not at
// all, and a report of every row that needs a person to settle it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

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
  std::string report;             // where the rows to settle go; empty: nowhere
  std::string kml;                // where the same rows go as KML too; empty: nowhere
  // Columns given by name; empty: found by their usual names.
  std::string name, province, city, county;  // geocoding
  std::string latitude, longitude;           // reverse geocoding
  // Told the number of rows done, now and then; it may throw to end the
  // job, which then writes nothing.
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

// Geocodes a table of names. Throws CsvError (naming the line), FileError
// and PlaceFileError; nothing is written then.
TableCounts geocodetable(const TableJob& job);

// The place nearest each point of a table. Throws as geocodetable does.
TableCounts reversetable(const TableJob& job);

// 1,000 rows: 962 unique, 21 ambiguous, 9 hint conflicts, 8 not found.
std::string summarytext(const TableCounts& counts, bool reverse = false);

// The column of a header that a given name or one of the usual names
// names, or npos. Names are compared in any case.
std::size_t findcolumn(const std::vector<std::string>& titles, const std::string& given,
                       const std::vector<std::string>& usual);

}  // namespace tessavon
