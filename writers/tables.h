// Tables that come back with places: every row of the table given, with
// columns added that say which place was found for it, written as CSV, or
// as places in JSON, GeoJSON and KML with the row's columns as properties.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "writers/writers.h"

namespace tessavon {

// What the added columns say of a place (of none, nothing): its decimal
// latitude and longitude, its name and its notes (for the sample table
// province, city and county).
struct PlaceColumns {
  std::string latitude;
  std::string longitude;
  std::string name;
  std::string province;
  std::string city;
  std::string county;
  explicit PlaceColumns(const Place* place);
};

// The columns that geocoding adds, and their values for a row: the place's
// decimal latitude and longitude, name and notes, how it was found, the
// row's status and how many places the name and hints agree on.
std::vector<std::string> geocodecolumns();
std::vector<std::string> geocodevalues(const Place* place, std::string_view kind, std::string_view status,
                                       std::size_t candidates);

// The columns that reverse geocoding adds: the nearest place's name,
// notes, position and distance, and the row's status.
std::vector<std::string> reversecolumns();
std::vector<std::string> reversevalues(const Place* place, std::string_view status);

// The titles of added columns, each prefixed geocoded_ where the table has
// a column of that name already (in any case of its Latin letters), and
// given _2, _3... behind that where it has that one too: no two columns
// are called alike.
std::vector<std::string> addedtitles(const std::vector<std::string>& titles,
                                     const std::vector<std::string>& added);

// The titles as keys of one object: a title that comes again is given _2,
// _3... behind it (name, name_2), so that no two keys are one.
std::vector<std::string> uniquekeys(const std::vector<std::string>& titles);

struct TableOptions {
  bool bom = false;          // csv: a UTF-8 byte order mark first, for Excel
  bool excelsafe = false;    // csv: text a spreadsheet would take for a formula begins with ''
  std::size_t name = 0;      // the column that names a row's place, for KML
  std::string title;         // kml: the document's name
};

// Writes a table's rows; finish() writes what the format wants after the
// last one. CSV has every row; JSON, JSON Lines, GeoJSON and KML the rows
// that found a place.
class TableWriter {
 public:
  virtual ~TableWriter() = default;
  // values: the row's own and the added columns, in the order of titles.
  virtual void row(const std::vector<std::string>& values, const Place* place) = 0;
  virtual void finish() {}
};

std::unique_ptr<TableWriter> maketablewriter(Format format, std::ostream& out, const std::vector<std::string>& titles,
                                             const TableOptions& options);

}  // namespace tessavon
