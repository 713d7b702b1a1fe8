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
// GeoJSON features or KML placemarks, with every column as a property.
class PlaceTable : public TableWriter {
 public:
  PlaceTable(Format format, std::ostream& out, const std::vector<std::string>& titles, const TableOptions& options)
      : format_(format), out_(out), titles_(uniquekeys(titles)), options_(options) {
    if (format_ == Format::geojson) out_ << R"({"type":"FeatureCollection","features":[)";
    if (format_ == Format::json) out_ << '[';
    if (format_ == Format::kml) kml_ = std::make_unique<KmlDocument>(out_, options.title.empty() ? "Tessavon" : options.title);
  }
  void row(const std::vector<std::string>& values, const Place* place) override {
    if (!place) return;
    std::vector<std::pair<std::string, std::string>> data;
    for (std::size_t i = 0; i < titles_.size() && i < values.size(); ++i) data.emplace_back(titles_[i], values[i]);
    if (format_ == Format::kml) {
      const std::string name = options_.name < values.size() ? values[options_.name] : nameof(place);
      std::string description = nameof(place);
      if (const std::string where = notestext(place->fields); !where.empty()) description += " · " + where;
      kml_->placemark(name, description, data, &place->fields);
      return;
    }
    JsonObject properties;
    for (const auto& [key, value] : data) properties.text(key, value);
    if (format_ == Format::jsonl) {
      out_ << properties.done() << '\n';
      return;
    }
    if (format_ == Format::json) {
      out_ << (first_ ? "" : ",\n") << properties.done();
      first_ = false;
      return;
    }
    std::string geometry = "null";
    if (haspoint(place->fields)) {
      geometry = R"({"type":"Point","coordinates":[)" + decimaldegrees(place->fields.longitude) + "," +
                 decimaldegrees(place->fields.latitude) + "]}";
    }
    out_ << (first_ ? "\n" : ",\n") << R"({"type":"Feature","geometry":)" << geometry << R"(,"properties":)"
         << properties.done() << '}';
    first_ = false;
  }
  void finish() override {
    if (format_ == Format::geojson) out_ << "\n]}\n";
    if (format_ == Format::json) out_ << "]\n";
    if (kml_) kml_->finish();
  }

 private:
  Format format_;
  std::ostream& out_;
  std::vector<std::string> titles_;
  TableOptions options_;
  std::unique_ptr<KmlDocument> kml_;
  bool first_ = true;
};

}  // namespace

std::vector<std::string> geocodecolumns() {
  return {"latitude",   "longitude", "match_name",   "match_province",  "match_city",
          "match_county", "match_kind", "match_status", "match_candidates"};
}

std::vector<std::string> geocodevalues(const Place* place, std::string_view kind, std::string_view status,
                                       std::size_t candidates) {
  return {degreesof(place, true), degreesof(place, false), nameof(place), note(place, 0), note(place, 1),
          note(place, 2), std::string(kind), std::string(status), std::to_string(candidates)};
}

std::vector<std::string> reversecolumns() {
  return {"match_name",     "match_province",  "match_city", "match_county",
          "match_latitude", "match_longitude", "distance_km", "match_status"};
}

std::vector<std::string> reversevalues(const Place* place, std::string_view status) {
  return {nameof(place),
          note(place, 0),
          note(place, 1),
          note(place, 2),
          degreesof(place, true),
          degreesof(place, false),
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
