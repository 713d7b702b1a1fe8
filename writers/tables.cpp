#include "writers/tables.h"

#include <algorithm>

#include "placedata/dms.h"
#include "placedata/text.h"

namespace tessavon {

namespace {

std::string note(const Place* place, std::size_t which) {
  if (!place) return {};
  const std::u16string* notes[] = {&place->fields.note1, &place->fields.note2, &place->fields.note3};
  return toutf8(blanktrim(*notes[which]));
}

std::string degreesof(const Place* place, bool latitude) {
  if (!place || !haspoint(place->fields)) return {};
  return decimaldegrees(latitude ? place->fields.latitude : place->fields.longitude);
}

std::string nameof(const Place* place) { return place ? toutf8(blanktrim(place->fields.name)) : std::string(); }

// Every column of a table as CSV, a row a line.
class CsvTable : public TableWriter {
 public:
  CsvTable(std::ostream& out, const std::vector<std::string>& titles, const TableOptions& options)
      : out_(out), excelsafe_(options.excelsafe) {
    if (options.bom) out_ << "\xEF\xBB\xBF";
    line(titles);
  }
  void row(const std::vector<std::string>& values, const Place*) override { line(values); }

 private:
  void line(const std::vector<std::string>& values) {
    line_.clear();
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) line_ += ',';
      appendcsvfield(line_, values[i], excelsafe_);
    }
    line_ += '\n';
    out_ << line_;
  }

  std::ostream& out_;
  bool excelsafe_;
  std::string line_;  // made again for each row, in the same room
};

// The rows that found a place, as a JSON array of objects (or JSON Lines),
// GeoJSON features or KML placemarks, with every column as a property
// (KML: named by the name column, described by the place and its notes).
class PlaceTable : public TableWriter {
 public:
  PlaceTable(Format format, std::ostream& out, const std::vector<std::string>& titles, const TableOptions& options)
      : keys_(uniquekeys(titles)), options_(options),
        document_(makedocument(format, out, options.title.empty() ? "Tessavon" : options.title)) {}
  void row(const std::vector<std::string>& values, const Place* place) override {
    if (!place) return;
    Feature feature;
    for (std::size_t i = 0; i < keys_.size() && i < values.size(); ++i) {
      feature.properties.push_back({keys_[i], values[i], false});
    }
    feature.point = &place->fields;
    feature.name = options_.name < values.size() ? values[options_.name] : nameof(place);
    feature.description = nameof(place);
    if (const std::string where = notestext(place->fields); !where.empty()) feature.description += " · " + where;
    document_->add(feature);
  }
  void finish() override { document_->finish(); }

 private:
  std::vector<std::string> keys_;
  TableOptions options_;
  std::unique_ptr<FeatureDocument> document_;
};

}  // namespace

std::vector<std::string> geocodecolumns() {
  return {"latitude",   "longitude", "match_name",   "match_province",  "match_city",
          "match_county", "match_kind", "match_status", "match_candidates"};
}

PlaceColumns::PlaceColumns(const Place* place)
    : latitude(degreesof(place, true)), longitude(degreesof(place, false)), name(nameof(place)),
      province(note(place, 0)), city(note(place, 1)), county(note(place, 2)) {}

std::vector<std::string> geocodevalues(const Place* place, std::string_view kind, std::string_view status,
                                       std::size_t candidates) {
  PlaceColumns columns(place);
  return {std::move(columns.latitude), std::move(columns.longitude), std::move(columns.name),
          std::move(columns.province),  std::move(columns.city),      std::move(columns.county),
          std::string(kind),           std::string(status),         std::to_string(candidates)};
}

std::vector<std::string> reversecolumns() {
  return {"match_name",     "match_province",  "match_city", "match_county",
          "match_latitude", "match_longitude", "distance_km", "match_status"};
}

std::vector<std::string> reversevalues(const Place* place, std::string_view status) {
  PlaceColumns columns(place);
  return {std::move(columns.name),
          std::move(columns.province),
          std::move(columns.city),
          std::move(columns.county),
          std::move(columns.latitude),
          std::move(columns.longitude),
          place && place->distancekm ? fixeddecimal(*place->distancekm, 3) : std::string(),
          std::string(status)};
}

namespace {

std::string lowercase(std::string text) {
  for (char& c : text) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return text;
}


}  // namespace

std::vector<std::string> addedtitles(const std::vector<std::string>& titles, const std::vector<std::string>& added) {
  std::vector<std::string> taken;
  for (const std::string& title : titles) taken.push_back(lowercase(title));
  auto istaken = [&taken](const std::string& name) {
    return std::find(taken.begin(), taken.end(), lowercase(name)) != taken.end();
  };
  std::vector<std::string> named;
  for (const std::string& title : added) {
    std::string name = title;
    if (istaken(name)) name = "geocoded_" + title;
    for (int n = 2; istaken(name); ++n) name = "geocoded_" + title + "_" + std::to_string(n);
    named.push_back(std::move(name));
    taken.push_back(lowercase(named.back()));
  }
  return named;
}

std::vector<std::string> uniquekeys(const std::vector<std::string>& titles) {
  std::vector<std::string> keys;
  auto istaken = [&keys, &titles](const std::string& name) {
    // Neither a key given already nor a title still to come.
    return std::find(keys.begin(), keys.end(), name) != keys.end() ||
           std::find(titles.begin() + static_cast<std::ptrdiff_t>(keys.size()), titles.end(), name) != titles.end();
  };
  for (const std::string& title : titles) {
    const bool again = std::find(keys.begin(), keys.end(), title) != keys.end();
    std::string key = title;
    for (int n = 2; again && istaken(key); ++n) key = title + "_" + std::to_string(n);
    keys.push_back(std::move(key));
  }
  return keys;
}

std::unique_ptr<TableWriter> maketablewriter(Format format, std::ostream& out, const std::vector<std::string>& titles,
                                             const TableOptions& options) {
  if (format == Format::csv || format == Format::text) return std::make_unique<CsvTable>(out, titles, options);
  return std::make_unique<PlaceTable>(format, out, titles, options);
}

}  // namespace tessavon
