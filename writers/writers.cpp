#include "writers/writers.h"

#include <libxml/xmlwriter.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "placedata/dms.h"
#include "placedata/text.h"

namespace tessavon {

namespace {


// Text with its control characters (line breaks and tabs too) as ?, for a
// terminal.
std::string printabletext(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
      out += '?';  // U+0080..U+009F
      ++i;
    } else {
      out += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    }
  }
  return out;
}

// The 8 bytes of head_value as 16 lower-case hex digits, as they lie in
// the file.
std::string hextext(const std::array<unsigned char, 8>& bytes) {
  char hex[17];
  for (std::size_t i = 0; i < bytes.size(); ++i) std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
  return hex;
}

// Every field but the position, for JSON, GeoJSON and KML; the name
// only where the format has not given it already.
std::vector<Feature::Property> properties(const Place& place, const WriterOptions& options, bool name = true) {
  const PlaceRecord& fields = place.fields;
  std::vector<Feature::Property> all;
  auto text = [&all](const char* key, std::string value) { all.push_back({key, std::move(value), false}); };
  auto number = [&all](const char* key, std::string value) { all.push_back({key, std::move(value), true}); };
  if (name) text("name", fieldtext(fields.name));
  text("dms", coordinatetext(fields.latitude, fields.longitude));
  number("record", std::to_string(place.record));
  text("match", std::string(foundtext(place)));
  if (options.distances) number("distance_km", shortestdecimal(place.distancekm.value_or(0)));
  text("note1", fieldtext(fields.note1));
  text("note2", fieldtext(fields.note2));
  text("note3", fieldtext(fields.note3));
  number("head_number", std::to_string(fields.head_number));
  text("head_value", hextext(fields.head_value));
  text("head_text", fieldtext(fields.head_text));
  number("tail_number", std::to_string(fields.tail_number));
  return all;
}

// A writer that says stop once its stream has failed.
class StreamWriter : public PlaceSink {
 public:
  StreamWriter(std::ostream& out, const WriterOptions& options) : out_(out), options_(options) {}

 protected:
  bool written() const { return static_cast<bool>(out_); }
  std::ostream& out_;
  WriterOptions options_;
};

// The result line, then a tab and the distance, then a tab and the notes.
class TextWriter : public StreamWriter {
 public:
  using StreamWriter::StreamWriter;
  bool place(const Place& place) override {
    auto shown = [this](const std::string& text) { return options_.printable ? printabletext(text) : text; };
    std::u16string line = resultline(place.fields, false, options_.coordinates);
    line.resize(line.size() - 2);  // CR LF
    std::string text = shown(toutf8(line));
    if (options_.distances) text += '\t' + distancetext(place.distancekm.value_or(0));
    if (options_.notes) text += '\t' + shown(notestext(place.fields));
    out_ << text << (options_.crlf ? "\r\n" : "\n");
    return written();
  }
};

// The export's columns, which the import reads, and behind them the
// record number, how the place was found, the coordinate text and the
// distance, which the import passes over.
class CsvWriter : public StreamWriter {
 public:
  CsvWriter(std::ostream& out, const WriterOptions& options) : StreamWriter(out, options) {
    out_ << csvheader();
    if (!options_.fieldsonly) out_ << ",record,match,dms" << (options_.distances ? ",distance_km" : "");
    out_ << '\n';
  }
  bool place(const Place& place) override {
    const PlaceRecord& fields = place.fields;
    const bool safe = options_.excelsafe;
    std::string row;
    appendcsvfield(row, fieldtext(fields.name), safe);
    row += ',' + decimaldegrees(fields.latitude);
    row += ',' + decimaldegrees(fields.longitude);
    row += ',' + std::to_string(fields.head_number);
    row += ',' + hextext(fields.head_value);
    row += ',';
    appendcsvfield(row, fieldtext(fields.head_text), safe);
    row += ',' + std::to_string(fields.tail_number);
    for (const auto* note : {&fields.note1, &fields.note2, &fields.note3}) {
      row += ',';
      appendcsvfield(row, fieldtext(*note), safe);
    }
    if (!options_.fieldsonly) {
      row += ',' + std::to_string(place.record) + ',' + std::string(foundtext(place)) + ',';
      appendcsvfield(row, coordinatetext(fields.latitude, fields.longitude), safe);
      if (options_.distances) row += ',' + fixeddecimal(place.distancekm.value_or(0), 3);
    }
    out_ << row << '\n';
    return written();
  }
};

// Text that XML 1.0 can hold: bytes that are not UTF-8, control
// characters other than tab and line ends, and the noncharacters U+FFFE
// and U+FFFF, become U+FFFD.
std::string xmltext(std::string_view text) {
  const std::string utf8 = validutf8(text);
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

// The places as features of a document of JSON, JSON Lines, GeoJSON or
// KML: JSON objects with the name and the decimal latitude and longitude
// first; GeoJSON features with the point as their geometry; KML
// placemarks named by the name, the coordinate text, notes and distance
// as their description, every field as ExtendedData, and their point.
class FeatureWriter : public StreamWriter {
 public:
  FeatureWriter(Format format, std::ostream& out, const WriterOptions& options)
      : StreamWriter(out, options), format_(format),
        document_(makedocument(format, out, options.title.empty() ? "Tessavon" : options.title)) {}

  bool place(const Place& place) override {
    const PlaceRecord& fields = place.fields;
    Feature feature;
    if (format_ == Format::json || format_ == Format::jsonl) {
      feature.properties = {{"name", fieldtext(fields.name), false},
                            {"latitude", jsondegrees(fields.latitude), true},
                            {"longitude", jsondegrees(fields.longitude), true}};
      const auto rest = properties(place, options_, false);
      feature.properties.insert(feature.properties.end(), rest.begin(), rest.end());
    } else {
      feature.properties = properties(place, options_);
      feature.point = &fields;
      feature.name = toutf8(blanktrim(fields.name));
      feature.description = coordinatetext(fields.latitude, fields.longitude);
      if (const std::string where = wheretext(place); !where.empty()) feature.description += " · " + where;
    }
    document_->add(feature);
    return written();
  }

  void finish(const ScanSummary&) override { document_->finish(); }

 private:
  Format format_;
  std::unique_ptr<FeatureDocument> document_;
};

}  // namespace

// Text fields without their padding; leading blanks are the field's own.
std::string fieldtext(const std::u16string& field) { return toutf8(rightblanktrim(field)); }

namespace {

// A number and nothing else (-33.5, +1e2), which a spreadsheet reads as
// the number it is, never as a formula.
bool plainnumber(std::string_view text) {
  std::size_t at = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  std::size_t digits = 0;
  auto run = [&] {
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
  };
  run();
  if (at < text.size() && text[at] == '.') {
    ++at;
    run();
  }
  if (digits == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    const std::size_t mantissa = digits;
    run();
    if (digits == mantissa) return false;
  }
  return at == text.size();
}

}  // namespace

// Appends a value as a CSV field, quoted where it holds a comma, a quote, a
// line break or blanks at either end. Excel-safe, a text that a
// spreadsheet would take for a formula begins with an apostrophe; a plain
// number is no formula.
void appendcsvfield(std::string& out, std::string_view value, bool excelsafe) {
  std::string guarded;
  if (excelsafe && !value.empty() && std::string_view("=+-@\t\r").find(value[0]) != std::string_view::npos &&
      !plainnumber(value)) {
    guarded = "'" + std::string(value);
    value = guarded;
  }
  // A plain loop: find_first_of searches the four characters for every byte.
  const bool quote = std::any_of(value.begin(), value.end(),
                                 [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; }) ||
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

JsonObject& JsonObject::text(std::string_view key, std::string_view value) {
  return number(key, nlohmann::json(std::string(value)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

JsonObject& JsonObject::number(std::string_view key, std::string_view value) {
  text_ += text_.size() > 1 ? "," : "";
  text_ += nlohmann::json(std::string(key)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ":" +
           std::string(value);
  return *this;
}

std::string jsondegrees(float stored) { return std::isfinite(stored) ? decimaldegrees(stored) : "null"; }


namespace {

const xmlChar* xml(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }

void check(int result) {
  if (result < 0) throw std::runtime_error("cannot write KML");
}

}  // namespace

KmlDocument::KmlDocument(std::ostream& out, const std::string& title)
    : out_(out), buffer_(xmlBufferCreate()), writer_(nullptr) {
  if (!buffer_) throw std::bad_alloc();
  writer_ = xmlNewTextWriterMemory(static_cast<xmlBufferPtr>(buffer_), 0);
  if (!writer_) {
    xmlBufferFree(static_cast<xmlBufferPtr>(buffer_));
    throw std::bad_alloc();
  }
  auto* writer = static_cast<xmlTextWriterPtr>(writer_);
  check(xmlTextWriterSetIndent(writer, 1));
  check(xmlTextWriterStartDocument(writer, nullptr, "UTF-8", nullptr));
  check(xmlTextWriterStartElement(writer, xml("kml")));
  check(xmlTextWriterWriteAttribute(writer, xml("xmlns"), xml("http://www.opengis.net/kml/2.2")));
  check(xmlTextWriterStartElement(writer, xml("Document")));
  element("name", title);
  flush();
}

KmlDocument::~KmlDocument() {
  xmlFreeTextWriter(static_cast<xmlTextWriterPtr>(writer_));
  xmlBufferFree(static_cast<xmlBufferPtr>(buffer_));
}

void KmlDocument::placemark(const std::string& name, const std::string& description,
                            const std::vector<std::pair<std::string, std::string>>& data, const PlaceRecord* point) {
  auto* writer = static_cast<xmlTextWriterPtr>(writer_);
  check(xmlTextWriterStartElement(writer, xml("Placemark")));
  element("name", name);
  element("description", description);
  check(xmlTextWriterStartElement(writer, xml("ExtendedData")));
  for (const auto& [key, value] : data) {
    check(xmlTextWriterStartElement(writer, xml("Data")));
    check(xmlTextWriterWriteAttribute(writer, xml("name"), xml(xmltext(key))));
    element("value", value);
    check(xmlTextWriterEndElement(writer));
  }
  check(xmlTextWriterEndElement(writer));
  if (point && haspoint(*point)) {
    check(xmlTextWriterStartElement(writer, xml("Point")));
    element("coordinates", decimaldegrees(point->longitude) + "," + decimaldegrees(point->latitude));
    check(xmlTextWriterEndElement(writer));
  }
  check(xmlTextWriterEndElement(writer));
  flush();
}

void KmlDocument::finish() {
  check(xmlTextWriterEndDocument(static_cast<xmlTextWriterPtr>(writer_)));
  flush();
}

void KmlDocument::element(const char* name, const std::string& text) {
  check(xmlTextWriterWriteElement(static_cast<xmlTextWriterPtr>(writer_), xml(name), xml(xmltext(text))));
}

void KmlDocument::flush() {
  auto* buffer = static_cast<xmlBufferPtr>(buffer_);
  check(xmlTextWriterFlush(static_cast<xmlTextWriterPtr>(writer_)));
  out_.write(reinterpret_cast<const char*>(xmlBufferContent(buffer)), static_cast<std::streamsize>(xmlBufferLength(buffer)));
  xmlBufferEmpty(buffer);
}


std::string notestext(const PlaceRecord& place) {
  std::string text;
  for (const auto* note : {&place.note1, &place.note2, &place.note3}) {
    const std::u16string_view trimmed = blanktrim(*note);
    if (!trimmed.empty()) text += (text.empty() ? "" : " · ") + toutf8(trimmed);
  }
  return text;
}

std::string distancetext(double km) { return fixeddecimal(km, 2) + " km"; }

std::string wheretext(const Place& place) {
  std::string text = notestext(place.fields);
  if (place.distancekm) text += (text.empty() ? "" : " · ") + distancetext(*place.distancekm);
  return text;
}

bool haspoint(const PlaceRecord& place) { return std::isfinite(place.latitude) && std::isfinite(place.longitude); }

std::string decimaltext(const PlaceRecord& place) {
  if (!haspoint(place)) return {};
  return decimaldegrees(place.latitude) + ", " + decimaldegrees(place.longitude);
}

namespace {

// Text as a URI query value: every byte but the unreserved ones of RFC 3986
// as %XX.
std::string percentencoded(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += digits[byte >> 4];
      encoded += digits[byte & 0xF];
    }
  }
  return encoded;
}

}  // namespace

std::string mapaddress(const PlaceRecord& place, MapService service, bool geouri) {
  if (!haspoint(place)) return {};
  const std::string latitude = decimaldegrees(place.latitude);
  const std::string longitude = decimaldegrees(place.longitude);
  if (geouri) return "geo:" + latitude + "," + longitude;
  const std::string name = percentencoded(toutf8(blanktrim(place.name)));
  switch (service) {
    case MapService::amap:
      return "https://uri.amap.com/marker?position=" + longitude + "," + latitude + "&name=" + name +
             "&src=tessavon&coordinate=wgs84&callnative=0";
    case MapService::baidu:
      return "https://api.map.baidu.com/marker?location=" + latitude + "," + longitude +
             "&coord_type=wgs84&title=" + name + "&content=" + percentencoded(notestext(place)) +
             "&output=html&src=webapp.tessavon.tessavon";
    case MapService::openstreetmap:
      break;
  }
  return "https://www.openstreetmap.org/?mlat=" + latitude + "&mlon=" + longitude + "#map=14/" + latitude + "/" +
         longitude;
}

std::string_view foundtext(const Place& place) {
  if (!place.match) return place.distancekm ? "nearby" : "";
  return matchkindname(*place.match);
}

std::string csvheader() {
  // The import reads these names.
  return "name,latitude,longitude,head_number,head_value,head_text,tail_number,note1,note2,note3";
}

std::unique_ptr<PlaceSink> makewriter(Format format, std::ostream& out, const WriterOptions& options) {
  if (format == Format::text) return std::make_unique<TextWriter>(out, options);
  if (format == Format::csv) return std::make_unique<CsvWriter>(out, options);
  return std::make_unique<FeatureWriter>(format, out, options);
}

namespace {

std::string jsonobject(const Feature& feature) {
  JsonObject object;
  for (const auto& [key, value, number] : feature.properties) {
    if (number) {
      object.number(key, value);
    } else {
      object.text(key, value);
    }
  }
  return object.done();
}

// A JSON array of objects, an object a line.
class JsonArray : public FeatureDocument {
 public:
  explicit JsonArray(std::ostream& out) : out_(out) { out_ << '['; }
  void add(const Feature& feature) override {
    out_ << (first_ ? "" : ",\n") << jsonobject(feature);
    first_ = false;
  }
  void finish() override { out_ << "]\n"; }

 private:
  std::ostream& out_;
  bool first_ = true;
};

// JSON Lines: the objects alone, one a line.
class JsonLines : public FeatureDocument {
 public:
  explicit JsonLines(std::ostream& out) : out_(out) {}
  void add(const Feature& feature) override { out_ << jsonobject(feature) << '\n'; }
  void finish() override {}

 private:
  std::ostream& out_;
};

// An RFC 7946 FeatureCollection of points, [longitude, latitude]; a
// feature without a position has no geometry.
class GeoJson : public FeatureDocument {
 public:
  explicit GeoJson(std::ostream& out) : out_(out) { out_ << R"({"type":"FeatureCollection","features":[)"; }
  void add(const Feature& feature) override {
    std::string geometry = "null";
    if (feature.point && haspoint(*feature.point)) {
      geometry = R"({"type":"Point","coordinates":[)" + decimaldegrees(feature.point->longitude) + "," +
                 decimaldegrees(feature.point->latitude) + "]}";
    }
    out_ << (first_ ? "\n" : ",\n") << R"({"type":"Feature","geometry":)" << geometry << R"(,"properties":)"
         << jsonobject(feature) << '}';
    first_ = false;
  }
  void finish() override { out_ << "\n]}\n"; }

 private:
  std::ostream& out_;
  bool first_ = true;
};

// KML 2.2: a Placemark a feature, with its name and description, every
// property as ExtendedData, and its point.
class Kml : public FeatureDocument {
 public:
  Kml(std::ostream& out, const std::string& title) : document_(out, title) {}
  void add(const Feature& feature) override {
    std::vector<std::pair<std::string, std::string>> data;
    data.reserve(feature.properties.size());
    for (const auto& property : feature.properties) data.emplace_back(property.key, property.value);
    document_.placemark(feature.name, feature.description, data, feature.point);
  }
  void finish() override { document_.finish(); }

 private:
  KmlDocument document_;
};

}  // namespace

std::unique_ptr<FeatureDocument> makedocument(Format format, std::ostream& out, const std::string& title) {
  switch (format) {
    case Format::json: return std::make_unique<JsonArray>(out);
    case Format::jsonl: return std::make_unique<JsonLines>(out);
    case Format::geojson: return std::make_unique<GeoJson>(out);
    case Format::kml: return std::make_unique<Kml>(out, title);
    case Format::text:
    case Format::csv: break;
  }
  throw std::invalid_argument("not a format of features");
}

std::string document(Format format, const std::vector<Place>& places, const WriterOptions& options) {
  std::ostringstream out;
  const auto writer = makewriter(format, out, options);
  for (const Place& place : places) writer->place(place);
  writer->finish({places.size(), false, false});
  return std::move(out).str();
}


}  // namespace tessavon
