#include "writers/writers.h"

#include <libxml/xmlwriter.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "placedata/dms.h"
#include "placedata/placecsv.h"
#include "placedata/text.h"

namespace tessavon {

namespace {

using Json = nlohmann::ordered_json;

// Text fields without their padding; leading blanks are the field's own.
std::string fieldtext(const std::u16string& field) { return toutf8(rightblanktrim(field)); }

// Where a place lies: the notes that are not empty, 河北 · 唐山.
std::string notestext(const PlaceRecord& fields) {
  std::string text;
  for (const auto* note : {&fields.note1, &fields.note2, &fields.note3}) {
    const std::u16string_view trimmed = blanktrim(*note);
    if (!trimmed.empty()) text += (text.empty() ? "" : " · ") + toutf8(trimmed);
  }
  return text;
}

std::string kilometres(double distance) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f km", distance);
  return text;
}

// Decimal degrees as a JSON number, with the digits of decimaldegrees, or
// null where there is no number.
Json jsondegrees(float stored) {
  if (!std::isfinite(stored)) return nullptr;
  return std::strtod(decimaldegrees(stored).c_str(), nullptr);
}

// Every field but the position, for JSON and GeoJSON.
Json properties(const Place& place, const WriterOptions& options) {
  const PlaceRecord& fields = place.fields;
  Json json;
  json["name"] = fieldtext(fields.name);
  json["dms"] = coordinatetext(fields.latitude, fields.longitude);
  json["record"] = place.record;
  json["match"] = std::string(matchkindname(place.match));
  if (options.distances) json["distance_km"] = place.distancekm;
  json["note1"] = fieldtext(fields.note1);
  json["note2"] = fieldtext(fields.note2);
  json["note3"] = fieldtext(fields.note3);
  json["head_number"] = fields.head_number;
  json["head_value"] = hextext(fields.head_value);
  json["head_text"] = fieldtext(fields.head_text);
  json["tail_number"] = fields.tail_number;
  return json;
}

// The result line, then a tab and the distance, then a tab and the notes.
class TextWriter : public PlaceWriter {
 public:
  TextWriter(std::ostream& out, const WriterOptions& options) : out_(out), options_(options) {}
  bool place(const Place& place) override {
    std::u16string line = resultline(place.fields);
    line.resize(line.size() - 2);  // CR LF
    std::string text = toutf8(line);
    if (options_.distances) text += '\t' + kilometres(place.distancekm);
    if (options_.notes) text += '\t' + notestext(place.fields);
    out_ << text << (options_.crlf ? "\r\n" : "\n");
    return true;
  }
  void finish() override {}

 private:
  std::ostream& out_;
  WriterOptions options_;
};

// The export's columns, which the import reads, and behind them the
// record number, how the place was found, the coordinate text and the
// distance, which the import passes over.
class CsvWriter : public PlaceWriter {
 public:
  CsvWriter(std::ostream& out, const WriterOptions& options) : out_(out), options_(options) {
    out_ << csvheader() << ",record,match,dms" << (options_.distances ? ",distance_km" : "") << '\n';
  }
  bool place(const Place& place) override {
    std::string row;
    appendcsvrow(row, place.fields);
    row += ',' + std::to_string(place.record) + ',' + std::string(matchkindname(place.match)) + ',';
    appendcsvfield(row, coordinatetext(place.fields.latitude, place.fields.longitude));
    if (options_.distances) {
      char distance[32];
      std::snprintf(distance, sizeof distance, "%.3f", place.distancekm);
      row += ',' + std::string(distance);
    }
    out_ << row << '\n';
    return true;
  }
  void finish() override {}

 private:
  std::ostream& out_;
  WriterOptions options_;
};

// One JSON object a line.
class JsonWriter : public PlaceWriter {
 public:
  JsonWriter(std::ostream& out, const WriterOptions& options) : out_(out), options_(options) {}
  bool place(const Place& place) override {
    Json json;
    json["name"] = fieldtext(place.fields.name);
    json["latitude"] = jsondegrees(place.fields.latitude);
    json["longitude"] = jsondegrees(place.fields.longitude);
    json.update(properties(place, options_));
    out_ << json.dump() << '\n';
    return true;
  }
  void finish() override {}

 private:
  std::ostream& out_;
  WriterOptions options_;
};

// An RFC 7946 FeatureCollection of points, [longitude, latitude]; a place
// without a position has no geometry.
class GeoJsonWriter : public PlaceWriter {
 public:
  GeoJsonWriter(std::ostream& out, const WriterOptions& options) : out_(out), options_(options) {
    out_ << R"({"type":"FeatureCollection","features":[)";
  }
  bool place(const Place& place) override {
    Json feature;
    feature["type"] = "Feature";
    const Json latitude = jsondegrees(place.fields.latitude);
    const Json longitude = jsondegrees(place.fields.longitude);
    if (!latitude.is_null() && !longitude.is_null()) {
      feature["geometry"] = {{"type", "Point"}, {"coordinates", {longitude, latitude}}};
    } else {
      feature["geometry"] = nullptr;
    }
    feature["properties"] = properties(place, options_);
    out_ << (first_ ? "\n" : ",\n") << feature.dump();
    first_ = false;
    return true;
  }
  void finish() override { out_ << "\n]}\n"; }

 private:
  std::ostream& out_;
  WriterOptions options_;
  bool first_ = true;
};

// Text that XML 1.0 can hold: control characters other than tab and line
// ends, and the noncharacters U+FFFE and U+FFFF, become U+FFFD.
std::string xmltext(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      out += "\xEF\xBF\xBD";
    } else if (c == 0xEF && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) == 0xBF &&
               static_cast<unsigned char>(utf8[i + 2]) >= 0xBE) {
      out += "\xEF\xBF\xBD";
      i += 2;
    } else {
      out += utf8[i];
    }
  }
  return out;
}

const xmlChar* xml(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }

// KML 2.2 with libxml2's writer: a Placemark a place, its name, the notes
// as its description, every field as ExtendedData, and a Point
// <coordinates>longitude,latitude</coordinates> where it has a position.
class KmlWriter : public PlaceWriter {
 public:
  KmlWriter(std::ostream& out, const WriterOptions& options)
      : out_(out), options_(options), buffer_(xmlBufferCreate()),
        writer_(xmlNewTextWriterMemory(buffer_, 0)) {
    if (!buffer_ || !writer_) throw std::bad_alloc();
    check(xmlTextWriterSetIndent(writer_, 1));
    check(xmlTextWriterStartDocument(writer_, nullptr, "UTF-8", nullptr));
    check(xmlTextWriterStartElement(writer_, xml("kml")));
    check(xmlTextWriterWriteAttribute(writer_, xml("xmlns"), xml("http://www.opengis.net/kml/2.2")));
    check(xmlTextWriterStartElement(writer_, xml("Document")));
    element("name", options_.title.empty() ? "Tessavon" : options_.title);
    flush();
  }
  ~KmlWriter() override {
    xmlFreeTextWriter(writer_);
    xmlBufferFree(buffer_);
  }
  KmlWriter(const KmlWriter&) = delete;
  KmlWriter& operator=(const KmlWriter&) = delete;

  bool place(const Place& place) override {
    const PlaceRecord& fields = place.fields;
    check(xmlTextWriterStartElement(writer_, xml("Placemark")));
    element("name", toutf8(blanktrim(fields.name)));
    std::string description = coordinatetext(fields.latitude, fields.longitude);
    if (const std::string notes = notestext(fields); !notes.empty()) description += " · " + notes;
    if (options_.distances) description += " · " + kilometres(place.distancekm);
    element("description", description);
    check(xmlTextWriterStartElement(writer_, xml("ExtendedData")));
    const Json data = properties(place, options_);
    for (const auto& [key, value] : data.items()) {
      check(xmlTextWriterStartElement(writer_, xml("Data")));
      check(xmlTextWriterWriteAttribute(writer_, xml("name"), xml(key)));
      element("value", value.is_string() ? value.get<std::string>() : value.dump());
      check(xmlTextWriterEndElement(writer_));
    }
    check(xmlTextWriterEndElement(writer_));
    const std::string latitude = decimaldegrees(fields.latitude);
    const std::string longitude = decimaldegrees(fields.longitude);
    if (std::isfinite(fields.latitude) && std::isfinite(fields.longitude)) {
      check(xmlTextWriterStartElement(writer_, xml("Point")));
      element("coordinates", longitude + "," + latitude);
      check(xmlTextWriterEndElement(writer_));
    }
    check(xmlTextWriterEndElement(writer_));
    flush();
    return true;
  }

  void finish() override {
    check(xmlTextWriterEndDocument(writer_));
    flush();
  }

 private:
  static void check(int result) {
    if (result < 0) throw std::runtime_error("cannot write KML");
  }
  void element(const char* name, const std::string& text) {
    check(xmlTextWriterWriteElement(writer_, xml(name), xml(xmltext(text))));
  }
  void flush() {
    check(xmlTextWriterFlush(writer_));
    out_.write(reinterpret_cast<const char*>(xmlBufferContent(buffer_)),
               static_cast<std::streamsize>(xmlBufferLength(buffer_)));
    xmlBufferEmpty(buffer_);
  }

  std::ostream& out_;
  WriterOptions options_;
  xmlBufferPtr buffer_;
  xmlTextWriterPtr writer_;
};

}  // namespace

std::optional<Format> formatnamed(std::string_view name) {
  if (name == "text") return Format::text;
  if (name == "csv") return Format::csv;
  if (name == "json") return Format::json;
  if (name == "geojson") return Format::geojson;
  if (name == "kml") return Format::kml;
  return std::nullopt;
}

std::unique_ptr<PlaceWriter> makewriter(Format format, std::ostream& out,
                                        const WriterOptions& options) {
  switch (format) {
    case Format::text: return std::make_unique<TextWriter>(out, options);
    case Format::csv: return std::make_unique<CsvWriter>(out, options);
    case Format::json: return std::make_unique<JsonWriter>(out, options);
    case Format::geojson: return std::make_unique<GeoJsonWriter>(out, options);
    case Format::kml: return std::make_unique<KmlWriter>(out, options);
  }
  throw std::invalid_argument("no such format");
}

std::string document(Format format, const std::vector<Place>& places, const WriterOptions& options) {
  std::ostringstream out;
  const auto writer = makewriter(format, out, options);
  for (const Place& place : places) writer->place(place);
  writer->finish();
  return std::move(out).str();
}

}  // namespace tessavon
