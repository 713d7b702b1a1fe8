// Every way a place becomes text: the result line of the lookup, the
// coordinate text, where a place lies, its distance, and the formats people
// take places on in: text, CSV, JSON, GeoJSON and KML. Every format but the
// text carries every field of the record, the decimal degrees as exact as
// the stored value allows, the coordinate text, the record number and how
// the place was found.
#pragma once

#include <memory>
#include <utility>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "lookup/lookup.h"
#include "lookup/resulttext.h"

namespace tessavon {


// Where a place lies, its record's notes that are not empty: 河北 · 唐山.
std::string notestext(const PlaceRecord& place);
// A distance: 1.23 km.
std::string distancetext(double km);
// Where a place lies and, for a place found near a point, how far it is:
// 河北 · 唐山 · 1.23 km.
std::string wheretext(const Place& place);
// The decimal degrees of a place: 39.9, 116.39; empty without a position.
std::string decimaltext(const PlaceRecord& place);
// The web maps a place can be shown on: OpenStreetMap, 高德地图 (Amap) and
// 百度地图 (Baidu Maps). The Chinese ones draw their maps in shifted
// coordinates (GCJ-02, BD-09) and are told that these are WGS-84, as
// their marker addresses allow (coordinate=wgs84, coord_type=wgs84), so
// that they shift the point themselves.
enum class MapService : std::uint8_t { openstreetmap, amap, baidu };

// Where a map shows a place: a geo: URI (RFC 5870) for the desktop's map
// program, else the place's marker on the web map. Empty for a place
// without a position.
std::string mapaddress(const PlaceRecord& place, MapService service, bool geouri);
// Whether a place has a position on the Earth to show.
bool haspoint(const PlaceRecord& place);

// How a place was found: exact, reading, contains, or nearby for a place
// found near a point.
std::string_view foundtext(const Place& place);

// The export's header row, which the import reads; without a line end.
std::string csvheader();

// Appends a value as a CSV field, quoted where it holds a comma, a quote, a
// line break or blanks at either end. Excel-safe, a text that a
// spreadsheet would take for a formula (one that begins with = + - @, a
// tab or a return, and is not a plain number such as -33.5) begins with an
// apostrophe.
void appendcsvfield(std::string& out, std::string_view value, bool excelsafe = false);

// A text field without its padding.
std::string fieldtext(const std::u16string& field);

// Decimal degrees as a JSON number, or null where there is no number.
std::string jsondegrees(float stored);

// One JSON object, its members in the order they are added. Numbers are
// written as this program writes them, never with an exponent; strings
// are escaped by nlohmann-json.
class JsonObject {
 public:
  JsonObject& text(std::string_view key, std::string_view value);
  JsonObject& number(std::string_view key, std::string_view value);
  std::string done() const { return text_ + "}"; }

 private:
  std::string text_ = "{";
};

// A KML 2.2 document written with libxml2, a Placemark at a time.
class KmlDocument {
 public:
  KmlDocument(std::ostream& out, const std::string& title);
  ~KmlDocument();
  KmlDocument(const KmlDocument&) = delete;
  KmlDocument& operator=(const KmlDocument&) = delete;

  // A Placemark with its name, description, data and, where it has one,
  // its point.
  void placemark(const std::string& name, const std::string& description,
                 const std::vector<std::pair<std::string, std::string>>& data, const PlaceRecord* point);
  void finish();

 private:
  void element(const char* name, const std::string& text);
  void flush();

  std::ostream& out_;
  void* buffer_;
  void* writer_;
};

// json is one array of objects; jsonl one object a line (JSON Lines).
enum class Format { text, csv, json, jsonl, geojson, kml };

// One thing a document of JSON, JSON Lines, GeoJSON or KML holds, a place
// or a row of a table: its properties in their order (text, or a number
// written as it is), where it has one its point, and the name and the
// description that KML shows.
struct Feature {
  struct Property {
    std::string key;
    std::string value;
    bool number = false;
  };
  std::vector<Property> properties;
  const PlaceRecord* point = nullptr;
  std::string name;
  std::string description;
};

// A document of one of those formats, a feature at a time: a JSON array of
// objects, JSON Lines, an RFC 7946 FeatureCollection, a KML document. The
// one writer of each format, for places and for tables alike.
class FeatureDocument {
 public:
  virtual ~FeatureDocument() = default;
  virtual void add(const Feature& feature) = 0;
  virtual void finish() = 0;
};
std::unique_ptr<FeatureDocument> makedocument(Format format, std::ostream& out, const std::string& title);

struct WriterOptions {
  bool crlf = false;       // text: lines end in CR LF, as in the window
  bool notes = false;      // text: each line followed by a tab and the notes
  bool distances = false;  // the places' distances, for places found nearby
  bool printable = false;  // text: control characters in names and notes as ?
  bool excelsafe = false;  // csv: text that begins with = + - @ TAB or CR begins with '
  bool fieldsonly = false; // csv: the record's fields alone, as the export writes them
  std::string title;       // kml: the document's name
  CoordinateStyle coordinates = CoordinateStyle::original;  // text: how lines show them
};

// Writes the places a scan gives it; finish() writes what the format
// wants after the last one. It says stop once its stream has failed.
std::unique_ptr<PlaceSink> makewriter(Format format, std::ostream& out, const WriterOptions& options);

// The places as one whole document of a format.
std::string document(Format format, const std::vector<Place>& places, const WriterOptions& options);


}  // namespace tessavon
