#include "geocode/table.h"

#include <algorithm>
#include <future>
#include <iterator>
#include <optional>
#include <streambuf>
#include <type_traits>

#include "coordinates/coordinates.h"
#include "geocode/geocoder.h"
#include "placedata/dms.h"
#include "placedata/files.h"
#include "placedata/text.h"
#include "writers/tables.h"

namespace tessavon {

namespace {

// The usual names of a column that holds a point, both coordinates.
const std::vector<std::string> pointcolumns{"point", "coordinates", "latlng", "latlon", "坐标", "经纬度"};

// Tables may hold long notes and addresses beside the names.
constexpr CsvLimits tablelimits{1 << 16, 1 << 20, 1000};
constexpr std::size_t progressevery = 1024;
constexpr std::size_t batchrows = 4096;  // rows read, settled and written at a time
constexpr std::size_t settletogether = 64;  // rows handed to the geocoder at a time

// A stream into an output file.
class OutputBuffer : public std::streambuf {
 public:
  explicit OutputBuffer(OutputFile& file) : file_(file) {}

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      const char byte = traits_type::to_char_type(c);
      file_.write(std::string_view(&byte, 1));
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    file_.write(std::string_view(text, static_cast<std::size_t>(count)));
    return count;
  }

 private:
  OutputFile& file_;
};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

std::string columnlist(const std::vector<std::string>& titles) {
  std::string list;
  for (const auto& title : titles) list += (list.empty() ? "" : ", ") + shown(title);
  return list;
}

// A column that must be there: given by name, or found by its usual names.
std::size_t requiredcolumn(const std::vector<std::string>& titles, const std::string& given,
                           const std::vector<std::string>& usual, const char* what) {
  const std::size_t column = findcolumn(titles, given, usual);
  if (column == std::string::npos) {
    throw CsvError(1, given, std::string("there is no ") + (given.empty() ? "column of the " + std::string(what) : "such column") +
                                 "; the columns are " + columnlist(titles));
  }
  return column;
}

std::u16string utf16(const std::string& text) { return fromutf8(text).value_or(u""); }


// A row of a table as read, with its first line.
struct TableRow {
  std::vector<std::string> values;
  std::size_t line;
};

// An output of a job, by what it is to the command.
struct JobOutput {
  const char* role;  // "the output", "the report", "the KML"
  OutputFile* file;
};

bool samefile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Refuses, before anything is written, an output that is the input table
// or the place file, and two outputs that are one file, by any names.
void checkoutputs(const InputFile& input, const std::string& placefile, const std::vector<JobOutput>& outputs) {
  struct stat places {};
  const bool haveplaces = !placefile.empty() && posix::stat(placefile.c_str(), &places) == 0;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const auto& [role, file] = outputs[i];
    const std::string name = file->name() == "-" ? "<stdout>" : file->name();
    if (file->existing() && samefile(input.identity(), *file->existing())) {
      throw FileError(name + ": " + role + " is the input table" +
                      (name == input.name() ? std::string() : " (" + input.name() + ")") +
                      "; write it to another file");
    }
    if (haveplaces && file->existing() && samefile(places, *file->existing())) {
      throw FileError(name + ": " + role + " is the place file" +
                      (name == placefile ? std::string() : " (" + placefile + ")") + "; write it to another file");
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (file->sameas(*outputs[j].file)) {
        throw FileError(name + ": " + outputs[j].role + " and " + role + " are one file; give each its own");
      }
    }
  }
}

// What both kinds of table share: the input read, the output and the
// report written whole, at the end, or not at all.
class Table {
 public:
  explicit Table(const TableJob& job)
      : job_(job), input_(job.input), reader_([this](char* buffer, std::size_t size) { return input_.read(buffer, size); },
                                              job.encoding, job.forceencoding, tablelimits),
        output_(job.output), outstream_(&outbuffer_) {
    reader_.keepblanklines();
    std::vector<JobOutput> outputs{{"the output", &output_}};
    if (!job.report.empty()) {
      report_.emplace(job.report);
      outputs.push_back({"the report", &*report_});
      reportbuffer_.emplace(*report_);
      reportstream_.rdbuf(&*reportbuffer_);
      reportstream_.exceptions(std::ios::badbit);
    }
    if (!job.kml.empty()) {
      kml_.emplace(job.kml);
      outputs.push_back({"the KML", &*kml_});
      kmlbuffer_.emplace(*kml_);
      kmlstream_.rdbuf(&*kmlbuffer_);
      kmlstream_.exceptions(std::ios::badbit);
    }
    // A write that fails ends the job, as any error does.
    outstream_.exceptions(std::ios::badbit);
    checkoutputs(input_, job.placefile, outputs);
  }

  const std::vector<std::string>& titles() { return reader_.header(); }

  void start(const std::vector<std::string>& added, std::size_t namecolumn, const std::vector<std::string>& reportcolumns) {
    std::vector<std::string> all = titles();
    const auto named = addedtitles(all, added);
    all.insert(all.end(), named.begin(), named.end());
    TableOptions options;
    options.bom = job_.bom;
    options.excelsafe = job_.excelsafe;
    options.name = namecolumn;
    options.title = job_.input == "-" ? "Tessavon" : std::filesystem::path(job_.input).filename().string();
    width_ = all.size();
    writer_ = maketablewriter(job_.format, outstream_, all, options);
    if (kml_) kmlwriter_ = maketablewriter(Format::kml, kmlstream_, all, options);
    if (report_) {
      std::string header;
      for (const auto& column : reportcolumns) {
        if (!header.empty()) header += ',';
        appendcsvfield(header, column);
      }
      reportstream_ << header << '\n';
    }
  }

  // The next rows, at most batchrows of them, with their lines; none at
  // the end. A blank line is a row of empty cells.
  std::vector<TableRow> nextrows() {
    std::vector<TableRow> rows;
    rows.reserve(batchrows);
    while (rows.size() < batchrows) {
      std::vector<std::string> row;
      row.reserve(width_);  // room for the added columns, so that they are added without making the row again
      if (!reader_.next(row)) break;
      if (row.size() == 1 && row.front().empty()) row.resize(titles().size());
      if (row.size() != titles().size()) {
        throw CsvError(reader_.line(), "", "the row has " + std::to_string(row.size()) + " fields, the header " +
                                               std::to_string(titles().size()));
      }
      rows.push_back({std::move(row), reader_.line()});
    }
    return rows;
  }

  // Tells the job how many rows are done, now and then, and once more when
  // all are, before anything is put in place.
  void done(std::size_t rows, bool all = false) {
    if (job_.progress && (all || rows / progressevery != told_ / progressevery)) job_.progress(rows);
    told_ = rows;
  }

  // The row with the added columns behind it (it keeps them).
  void write(std::vector<std::string>& row, std::vector<std::string> added, const Place* place) {
    row.insert(row.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    writer_->row(row, place);
    if (kmlwriter_) kmlwriter_->row(row, place);
  }

  // Whether rows to settle are reported: else their candidates need not
  // be made into text.
  bool reporting() const { return report_.has_value(); }

  void report(const std::vector<std::string>& values) {
    if (!report_) return;
    std::string line;
    for (const auto& value : values) {
      if (!line.empty()) line += ',';
      appendcsvfield(line, value, job_.excelsafe);
    }
    reportstream_ << line << '\n';
  }

  void finish() {
    writer_->finish();
    if (kmlwriter_) kmlwriter_->finish();
    outstream_.flush();
    reportstream_.flush();
    kmlstream_.flush();
    std::vector<OutputFile*> outputs{&output_};
    if (report_) outputs.push_back(&*report_);
    if (kml_) outputs.push_back(&*kml_);
    OutputFile::commitall(outputs);
  }

 private:
  const TableJob& job_;
  InputFile input_;
  CsvReader reader_;
  OutputFile output_;
  OutputBuffer outbuffer_{output_};
  std::ostream outstream_;
  std::optional<OutputFile> report_;
  std::optional<OutputBuffer> reportbuffer_;
  std::ostream reportstream_{nullptr};
  std::optional<OutputFile> kml_;
  std::optional<OutputBuffer> kmlbuffer_;
  std::ostream kmlstream_{nullptr};
  std::unique_ptr<TableWriter> writer_;
  std::unique_ptr<TableWriter> kmlwriter_;
  std::size_t told_ = 0;
  std::size_t width_ = 0;  // of a written row
};

// Rows settled on this thread, a batch at a time, while a second thread
// writes the batch before and reads the batch after: reading and writing a
// table take about as long as settling its rows. An error of either thread
// is the job's; leaving early waits for the second thread.
template <typename Settle, typename Write>
void inbatches(Table& table, Settle settle, Write write) {
  using Settled = std::invoke_result_t<Settle, std::vector<TableRow>&>;
  std::vector<TableRow> rows = table.nextrows();
  Settled settled;  // and not yet written
  std::size_t done = 0;
  while (!rows.empty()) {
    Settled towrite = std::move(settled);
    auto writeandread = [&table, &write, &towrite] {
      write(towrite);
      return table.nextrows();
    };
    auto next = beside(writeandread);
    done += rows.size();
    settled = settle(rows);
    rows = next.get();
    table.done(done);
  }
  write(settled);
  table.done(done, true);
}

}  // namespace

std::size_t findcolumn(const std::vector<std::string>& titles, const std::string& given,
                       const std::vector<std::string>& usual) {
  auto find = [&titles](const std::string& name) {
    for (std::size_t i = 0; i < titles.size(); ++i) {
      if (lower(std::string(blanktrim(std::string_view(titles[i])))) == lower(name)) return i;
    }
    return std::string::npos;
  };
  if (!given.empty()) return find(given);
  for (const auto& name : usual) {
    if (const std::size_t column = find(name); column != std::string::npos) return column;
  }
  return std::string::npos;
}

TableCounts geocodetable(const TableJob& job) {
  Table table(job);
  const auto& titles = table.titles();
  std::size_t namecolumn = findcolumn(titles, job.name, {"name", "地名", "名称", "place"});
  if (namecolumn == std::string::npos) namecolumn = job.name.empty() ? 0 : requiredcolumn(titles, job.name, {}, "names");
  std::vector<std::size_t> hintcolumns;
  for (const auto& [given, usual] : {std::pair{job.province, std::vector<std::string>{"province", "省", "省份"}},
                                     std::pair{job.city, std::vector<std::string>{"city", "市", "地级市"}},
                                     std::pair{job.county, std::vector<std::string>{"county", "县", "区", "区县"}}}) {
    const std::size_t column = given.empty() ? findcolumn(titles, "", usual) : requiredcolumn(titles, given, {}, "hints");
    if (column != std::string::npos && column != namecolumn) hintcolumns.push_back(column);
  }

  const PlaceIndex index(job.placefile, {.lookup = false, .nearest = false});
  const Geocoder geocoder(index);
  table.start(geocodecolumns(), namecolumn,
              {"line", "match_status", "name", "candidate", "province", "city", "county", "latitude", "longitude",
               "note"});
  struct Settled {
    TableRow row;
    Geocoded found;
  };
  auto write = [&table, &index, namecolumn](std::vector<Settled>& batch) {
    for (auto& [read, found] : batch) {
      auto& row = read.values;
      std::optional<Place> place;
      if (found.status == GeocodeStatus::unique || found.status == GeocodeStatus::ambiguous) {
        place = index.brief(found.candidates.front());
      }
      const std::string_view status = statusname(found.status);
      table.write(row,
                  geocodevalues(place ? &*place : nullptr, found.kind ? matchkindname(*found.kind) : "", status,
                                found.count()),
                  place ? &*place : nullptr);
      if (found.status == GeocodeStatus::unique || !table.reporting()) continue;
      const std::string number = std::to_string(read.line);
      if (found.toomanywords) {
        table.report({number, std::string(status), row[namecolumn], "", "", "", "", "", "",
                      "more than " + std::to_string(QueryMatcher::maxwords) + " words: read as one name"});
      } else if (found.candidates.empty()) {
        table.report({number, std::string(status), row[namecolumn]});
      }
      for (const std::uint32_t candidate : found.candidates) {
        const Place each = index.brief(candidate);
        const PlaceColumns columns(&each);
        table.report({number, std::string(status), row[namecolumn], columns.name, columns.province, columns.city,
                      columns.county, columns.latitude, columns.longitude});
      }
    }
  };
  TableCounts counts;
  ReadingMemo memo;
  auto settle = [&](std::vector<TableRow>& rows) {
    std::vector<Settled> settled;
    settled.reserve(rows.size());
    // A few rows at a time, which the geocoder settles faster than one
    // after another.
    std::vector<GeocodeRow> names;
    for (std::size_t first = 0; first < rows.size(); first += settletogether) {
      const std::size_t last = std::min(rows.size(), first + settletogether);
      names.clear();
      for (std::size_t i = first; i < last; ++i) {
        GeocodeRow name{utf16(rows[i].values[namecolumn]), {}};
        for (const std::size_t column : hintcolumns) name.hints.push_back(utf16(rows[i].values[column]));
        names.push_back(std::move(name));
      }
      std::vector<Geocoded> found = geocoder.geocode(names, &memo);
      for (std::size_t i = first; i < last; ++i) {
        Geocoded& each = found[i - first];
        ++counts.rows;
        switch (each.status) {
          case GeocodeStatus::unique: ++counts.unique; break;
          case GeocodeStatus::ambiguous: ++counts.ambiguous; break;
          case GeocodeStatus::hintconflict: ++counts.hintconflicts; break;
          case GeocodeStatus::notfound: ++counts.notfound; break;
        }
        settled.push_back({std::move(rows[i]), std::move(each)});
      }
    }
    return settled;
  };
  inbatches(table, settle, write);
  table.finish();
  return counts;
}

TableCounts reversetable(const TableJob& job) {
  Table table(job);
  const auto& titles = table.titles();
  // Two cells of one coordinate each, or one cell of both.
  std::size_t latitude = std::string::npos;
  std::size_t longitude = std::string::npos;
  const bool given = !job.latitude.empty() || !job.longitude.empty();
  if (job.point.empty()) {
    latitude = findcolumn(titles, job.latitude, {"latitude", "lat", "纬度"});
    longitude = findcolumn(titles, job.longitude, {"longitude", "lon", "lng", "经度"});
  }
  const bool pair = !job.point.empty() || (given && latitude == longitude) ||
                    (!given && latitude == std::string::npos && longitude == std::string::npos &&
                     findcolumn(titles, "", pointcolumns) != std::string::npos);
  if (pair) {
    latitude = longitude = job.point.empty() && given ? requiredcolumn(titles, job.latitude, {}, "points")
                                                      : requiredcolumn(titles, job.point, pointcolumns, "points");
  } else {
    latitude = requiredcolumn(titles, job.latitude, {"latitude", "lat", "纬度"}, "latitudes");
    longitude = requiredcolumn(titles, job.longitude, {"longitude", "lon", "lng", "经度"}, "longitudes");
  }

  const PlaceIndex index(job.placefile, {.lookup = false, .nearest = true});
  table.start(reversecolumns(), 0, {"line", "match_status", "latitude", "longitude", "reason"});
  struct Settled {
    TableRow row;
    std::optional<NearPlace> nearest;
    std::string reason;  // where there is none
  };
  auto write = [&table, &index, latitude, longitude](std::vector<Settled>& batch) {
    for (auto& [read, nearest, reason] : batch) {
      auto& row = read.values;
      std::optional<Place> place;
      if (nearest) {
        place = index.brief(static_cast<std::uint32_t>(placeof(nearest->record)));
        place->distancekm = nearest->distance;
      }
      table.write(row, reversevalues(place ? &*place : nullptr, place ? "unique" : "not_found"),
                  place ? &*place : nullptr);
      if (!place) {
        table.report({std::to_string(read.line), "not_found", row[latitude], latitude == longitude ? "" : row[longitude],
                      reason});
      }
    }
  };
  TableCounts counts;
  auto settle = [&](std::vector<TableRow>& rows) {
    std::vector<Settled> settled;
    settled.reserve(rows.size());
    for (TableRow& read : rows) {
      const auto& row = read.values;
      ++counts.rows;
      std::optional<NearPlace> nearest;
      std::string reason;
      try {
        const GeoPoint point = pair ? readcoordinates(utf16(row[latitude])) : rowpoint(row[latitude], row[longitude]);
        if (const auto chosen = index.nearestof(point, 1); !chosen.empty()) {
          nearest = chosen.front();
        } else {
          reason = "the place file has no place on the Earth";
        }
      } catch (const CoordinateError& error) {
        reason = error.what();
      }
      ++(nearest ? counts.unique : counts.notfound);
      settled.push_back({std::move(read), nearest, std::move(reason)});
    }
    return settled;
  };
  inbatches(table, settle, write);
  table.finish();
  return counts;
}

GeoPoint rowpoint(std::string_view latitude, std::string_view longitude) {
  if (const auto plain = plaindecimals(latitude, longitude)) return *plain;
  const bool nolatitude = blanktrim(latitude).empty();
  const bool nolongitude = blanktrim(longitude).empty();
  if (nolatitude && nolongitude) throw CoordinateError("no point: both cells are empty");
  // A coordinate is never joined with the other cell's text: 39,9 beside
  // an empty longitude is no point.
  if (nolatitude) throw CoordinateError("no point: the latitude's cell is empty");
  if (nolongitude) throw CoordinateError("no point: the longitude's cell is empty");
  return {readcoordinate(utf16(std::string(latitude)), Axis::latitude),
          readcoordinate(utf16(std::string(longitude)), Axis::longitude)};
}

std::string summarytext(const TableCounts& counts, bool reverse) {
  std::string text = thousands(counts.rows) + (counts.rows == 1 ? " row: " : " rows: ");
  if (reverse) return text + thousands(counts.unique) + " found, " + thousands(counts.notfound) + " not found";
  return text + thousands(counts.unique) + " unique, " + thousands(counts.ambiguous) + " ambiguous, " +
         thousands(counts.hintconflicts) + (counts.hintconflicts == 1 ? " hint conflict, " : " hint conflicts, ") +
         thousands(counts.notfound) + " not found";
}

}  // namespace tessavon
