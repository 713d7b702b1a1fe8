// The output formats, read back by real parsers: nlohmann-json for JSON and
// GeoJSON, libxml2 for KML, the import for CSV, and GDAL's ogrinfo, as a
// GIS user would, for KML and GeoJSON.
#include "writers/writers.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <random>
#include <bit>
#include <optional>

#include "placedata/cp936.h"
#include "placedata/csv.h"
#include "placedata/placecsv.h"
#include "placedata/text.h"
#include "tests/support.h"

namespace tessavon {
namespace {

using testing::u16;
using testing::u8;

std::u16string padded(std::u16string text, std::size_t width) {
  text.resize(std::max(text.size(), width), u' ');
  return text;
}

Place makeplace(const std::u16string& name, float latitude, float longitude, std::uint64_t record,
                std::optional<MatchKind> match = MatchKind::exact) {
  Place place;
  place.record = record;
  place.match = match;
  place.fields.name = padded(name, 20);
  place.fields.head_text = padded(u"town", 20);
  place.fields.note1 = padded(u"河北", 18);
  place.fields.note2 = padded(u"唐山", 18);
  place.fields.note3 = padded(u"", 18);
  place.fields.latitude = latitude;
  place.fields.longitude = longitude;
  place.fields.head_number = -7;
  place.fields.head_value = {0, 1, 2, 3, 0xfc, 0xfd, 0xfe, 0xff};
  return place;
}

// Names that each format must escape, and a place without a position.
const std::vector<Place>& places() {
  static const std::vector<Place> list = {
      makeplace(u"乐亭县", 7884.9219f, 23781.355f, 3),
      makeplace(u"say \"hi\", <&>", 7980.0f, 23278.0f, 4, MatchKind::reading),
      makeplace(u"ctl\u0001\u001F\tx\r\n", -6700.0f, 199.0f, 5, MatchKind::contains),
      makeplace(u"bad\uFFFD  '", 1.0f, -1.0f, 6),
      makeplace(u"nowhere", std::numeric_limits<float>::quiet_NaN(),
                std::numeric_limits<float>::infinity(), 7),
  };
  return list;
}

bool sameplace(double degrees, float stored) { return static_cast<float>(degrees * 200.0) == stored; }

// The coordinate texts of places(), in order.
const char* const dms[] = {"39 25.28'n,118 54.24'e", "39 53.59'n,116 23.24'e", "-34 30.00'n,0 59.42'e",
                           "0 00.18'n,-1 59.42'e", "?n,?e"};

TEST(Writers, TextIsTheResultLines) {
  EXPECT_EQ(document(Format::text, places(), {}),
            "乐亭县=39 25.28'n,118 54.24'e\n"
            "say \"hi\", <&>=39 53.59'n,116 23.24'e\n"
            "ctl\u0001\u001F\tx\r\n=-34 30.00'n,0 59.42'e\n"
            "bad\uFFFD  '=0 00.18'n,-1 59.42'e\n"
            "nowhere=?n,?e\n");
  EXPECT_EQ(document(Format::text, {places()[0]}, {.crlf = true, .notes = true}),
            "乐亭县=39 25.28'n,118 54.24'e\t河北 · 唐山\r\n");
  // On a terminal, a name's controls cannot break its line or move the
  // cursor: line breaks and tabs in it are controls too.
  EXPECT_EQ(document(Format::text, {places()[2]}, {.notes = true, .printable = true}),
            "ctl???x??" "=-34 30.00'n,0 59.42'e\t河北 · 唐山\n");
}

// The result line keeps a name as it is; marked, for the window, a
// control in the name cannot make two lines of one.
TEST(Writers, ResultLine) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  PlaceRecord place = places()[2].fields;
  EXPECT_EQ(resultline(place), u"ctl\u0001\u001F\tx\r\n=-34 30.00'n,0 59.42'e\r\n");
  EXPECT_EQ(resultline(place, true), u"ctl\uFFFD\uFFFD\uFFFDx\uFFFD\uFFFD=-34 30.00'n,0 59.42'e\r\n");
  place.name = u"  甲\u2029\u0085  ";
  place.latitude = nan;
  place.longitude = -std::numeric_limits<float>::infinity();
  EXPECT_EQ(resultline(place), u"甲\u2029\u0085=?n,?e\r\n");
  EXPECT_EQ(resultline(place, true), u"甲\uFFFD\uFFFD=?n,?e\r\n");
}

// The coordinates as maps and spreadsheets read them: decimal degrees to
// five places, or degrees, minutes and whole seconds with the hemisphere,
// rounded as a whole so that seconds carry into minutes and degrees.
TEST(Writers, CoordinateStyles) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float latitude;  // stored, in 1/200 degree
    float longitude;
    std::string asdecimal;
    std::string asdms;
  } cases[] = {
      {7980, 23278, "39.90000, 116.39000", "39°54′00″N, 116°23′24″E"},
      {-6772, -30242, "-33.86000, -151.21000", "33°51′36″S, 151°12′36″W"},
      {199.99f, 0, "0.99995, 0.00000", "1°00′00″N, 0°00′00″E"},  // 59.82″ carries
      {-0.001f, 36000, "-0.00001, 180.00000", "0°00′00″N, 180°00′00″E"},  // no S for a rounded zero
      {nan, -std::numeric_limits<float>::infinity(), "?, ?", "?, ?"},
  };
  for (const auto& [latitude, longitude, asdecimal, asdms] : cases) {
    EXPECT_EQ(coordinatetext(latitude, longitude, CoordinateStyle::decimal), asdecimal) << asdecimal;
    EXPECT_EQ(coordinatetext(latitude, longitude, CoordinateStyle::dms), asdms) << asdms;
  }
  // The result line and the text writer carry the style; the original
  // stays byte for byte.
  PlaceRecord place = places()[0].fields;
  EXPECT_EQ(resultline(place, false, CoordinateStyle::dms), resultline(place).substr(0, resultline(place).find(u'=') + 1) +
                                                               u16(coordinatetext(place.latitude, place.longitude, CoordinateStyle::dms)) + u"\r\n");
  WriterOptions options;
  options.coordinates = CoordinateStyle::decimal;
  EXPECT_EQ(document(Format::text, {places()[0]}, options),
            u8(std::u16string(blanktrim(place.name))) + "=" + coordinatetext(place.latitude, place.longitude, CoordinateStyle::decimal) + "\n");
}

// Where a map shows a place: the point in WGS-84 with the parameter that
// says so to each Chinese web map, the name and notes percent-encoded so
// that no character of a name can change the address.
TEST(Writers, MapAddresses) {
  const PlaceRecord place = makeplace(u"A&B=c #1?", 7980, 23278, 3).fields;
  const std::string name = "A%26B%3Dc%20%231%3F";
  EXPECT_EQ(mapaddress(place, MapService::baidu, true), "geo:39.9,116.39");
  EXPECT_EQ(mapaddress(place, MapService::openstreetmap, false),
            "https://www.openstreetmap.org/?mlat=39.9&mlon=116.39#map=14/39.9/116.39");
  EXPECT_EQ(mapaddress(place, MapService::amap, false),
            "https://uri.amap.com/marker?position=116.39,39.9&name=" + name + "&src=tessavon&coordinate=wgs84&callnative=0");
  EXPECT_EQ(mapaddress(place, MapService::baidu, false),
            "https://api.map.baidu.com/marker?location=39.9,116.39&coord_type=wgs84&title=" + name +
                "&content=%E6%B2%B3%E5%8C%97%20%C2%B7%20%E5%94%90%E5%B1%B1&output=html&src=webapp.tessavon.tessavon");
  EXPECT_EQ(mapaddress(makeplace(u"x", std::numeric_limits<float>::quiet_NaN(), 0, 3).fields, MapService::amap, false), "");
}

// The same objects as JSON Lines, a line each, and as one JSON array that
// every parser reads.
TEST(Writers, JsonIsOneObjectAPlace) {
  const std::string text = document(Format::jsonl, places(), {});
  std::istringstream lines(text);
  std::string line;
  std::size_t i = 0;
  const char* const matches[] = {"exact", "reading", "contains", "exact", "exact"};
  const auto array = nlohmann::json::parse(document(Format::json, places(), {}));
  ASSERT_TRUE(array.is_array());
  ASSERT_EQ(array.size(), places().size());
  while (std::getline(lines, line)) {
    const auto json = nlohmann::json::parse(line);
    EXPECT_EQ(array.at(i), json) << i;
    const Place& place = places().at(i);
    EXPECT_EQ(json["name"], u8(std::u16string(rightblanktrim(place.fields.name))));
    EXPECT_EQ(json["record"], place.record);
    EXPECT_EQ(json["match"], matches[i]);
    EXPECT_EQ(json["dms"], dms[i++]);
    EXPECT_EQ(json["note1"], "河北");
    EXPECT_EQ(json["head_number"], -7);
    EXPECT_EQ(json["head_value"], "00010203fcfdfeff");
    if (std::isfinite(place.fields.latitude)) {
      EXPECT_TRUE(sameplace(json["latitude"].get<double>(), place.fields.latitude)) << line;
      EXPECT_TRUE(sameplace(json["longitude"].get<double>(), place.fields.longitude)) << line;
    } else {
      EXPECT_TRUE(json["latitude"].is_null() && json["longitude"].is_null()) << line;
    }
  }
  EXPECT_EQ(i, places().size());
  // As few digits as the stored value needs.
  EXPECT_NE(text.find(R"("latitude":39.42461,"longitude":118.90678)"), std::string::npos) << text;
  EXPECT_EQ(document(Format::json, {}, {}), "[]\n");
  EXPECT_EQ(document(Format::jsonl, {}, {}), "");

  // Python's own reader takes the array, empty or not.
  testing::TempFolder folder;
  for (const auto& [file, content] : {std::pair{"places.json", document(Format::json, places(), {})},
                                      std::pair{"none.json", document(Format::json, {}, {})}}) {
    const auto path = folder.write(file, content);
    EXPECT_EQ(std::system(("python3 -m json.tool '" + path.string() + "' >/dev/null").c_str()), 0) << content;
  }
}

TEST(Writers, GeoJsonIsAFeatureCollectionOfPoints) {
  const auto json = nlohmann::json::parse(document(Format::geojson, places(), {.distances = true}));
  EXPECT_EQ(json["type"], "FeatureCollection");
  ASSERT_EQ(json["features"].size(), places().size());
  for (std::size_t i = 0; i < places().size(); ++i) {
    const auto& feature = json["features"][i];
    const Place& place = places()[i];
    EXPECT_EQ(feature["type"], "Feature");
    EXPECT_EQ(feature["properties"]["record"], place.record);
    EXPECT_TRUE(feature["properties"].contains("distance_km"));
    if (!std::isfinite(place.fields.latitude)) {
      EXPECT_TRUE(feature["geometry"].is_null());
      continue;
    }
    EXPECT_EQ(feature["geometry"]["type"], "Point");
    const auto& coordinates = feature["geometry"]["coordinates"];
    EXPECT_TRUE(sameplace(coordinates[0].get<double>(), place.fields.longitude));  // [lon, lat]
    EXPECT_TRUE(sameplace(coordinates[1].get<double>(), place.fields.latitude));
  }
  EXPECT_EQ(nlohmann::json::parse(document(Format::geojson, {}, {}))["features"].size(), 0u);
}

// The text of the first child element of a node with this name.
std::string childtext(xmlNode* node, const char* name) {
  for (xmlNode* child = node->children; child; child = child->next) {
    if (child->type == XML_ELEMENT_NODE && xmlStrcmp(child->name, reinterpret_cast<const xmlChar*>(name)) == 0) {
      xmlChar* content = xmlNodeGetContent(child);
      std::string text(reinterpret_cast<const char*>(content));
      xmlFree(content);
      return text;
    }
  }
  return "(none)";
}

TEST(Writers, KmlIsWellFormedKml22) {
  const std::string text = document(Format::kml, places(), {.title = "朝阳 & <co>"});
  xmlDoc* doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "places.kml", nullptr,
                              XML_PARSE_NONET);
  ASSERT_NE(doc, nullptr) << text;
  xmlNode* kml = xmlDocGetRootElement(doc);
  EXPECT_STREQ(reinterpret_cast<const char*>(kml->name), "kml");
  EXPECT_STREQ(reinterpret_cast<const char*>(kml->ns->href), "http://www.opengis.net/kml/2.2");
  xmlNode* document = kml->children;
  while (document && document->type != XML_ELEMENT_NODE) document = document->next;
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(childtext(document, "name"), "朝阳 & <co>");
  std::vector<std::pair<std::string, std::string>> placemarks;  // name, coordinates
  for (xmlNode* node = document->children; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE || xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>("Placemark")) != 0) continue;
    std::string coordinates = "(none)";
    for (xmlNode* child = node->children; child; child = child->next) {
      if (child->type == XML_ELEMENT_NODE && xmlStrcmp(child->name, reinterpret_cast<const xmlChar*>("Point")) == 0) {
        coordinates = childtext(child, "coordinates");
      }
    }
    placemarks.emplace_back(childtext(node, "name"), coordinates);
  }
  xmlFreeDoc(doc);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"乐亭县", "118.90678,39.42461"},
      {"say \"hi\", <&>", "116.39,39.9"},
      {"ctl\uFFFD\uFFFD\tx\r\n", "0.995,-33.5"},  // controls that XML cannot hold
      {"bad\uFFFD  '", "-0.005,0.005"},
      {"nowhere", "(none)"},
  };
  EXPECT_EQ(placemarks, expected);
}

// CSV as the import reads it: the same records come back (but for U+FFFD,
// which CP936 cannot hold, and a place without a position).
TEST(Writers, CsvImportsToTheSameRecords) {
  const std::vector<Place> finite(places().begin(), places().begin() + 3);
  const std::string csv = document(Format::csv, finite, {.distances = true});
  ASSERT_TRUE(csv.starts_with("name,latitude,longitude,head_number,head_value,head_text,tail_number,"
                              "note1,note2,note3,record,match,dms,distance_km\n"))
      << csv;
  const std::string bytes = importcsv(csv, {});
  ASSERT_EQ(bytes.size(), headersize + finite.size() * recordsize);
  for (std::size_t i = 0; i < finite.size(); ++i) {
    const PlaceRecord back = decoderecord(RecordBytes(
        reinterpret_cast<const unsigned char*>(bytes.data()) + headersize + i * recordsize, recordsize));
    EXPECT_EQ(back.name, finite[i].fields.name) << i;
    EXPECT_EQ(back.latitude, finite[i].fields.latitude) << i;
    EXPECT_EQ(back.longitude, finite[i].fields.longitude) << i;
    EXPECT_EQ(back.note2, finite[i].fields.note2) << i;
    EXPECT_EQ(back.head_value, finite[i].fields.head_value) << i;
  }
}

// A field with a lone CR or a lone LF, or both, or at either end, is
// quoted, so that a CSV reader takes it as one field of one row; a field
// without them, commas, quotes or blanks at its ends is not.
TEST(Writers, CsvFieldsKeepTheirLineBreaks) {
  const std::vector<std::string> fields = {"a\rb", "a\nb", "\r", "\n", "a\r\nb", "\rb", "a\n", "plain", "",
                                           "a,b", "say \"hi\"", " x", "x "};
  std::string line;
  for (const std::string& field : fields) {
    if (!line.empty()) line += ',';
    appendcsvfield(line, field);
  }
  EXPECT_TRUE(line.ends_with(",plain,,\"a,b\",\"say \"\"hi\"\"\",\" x\",\"x \"")) << line;
  const std::string table = "h\n" + line + "\n";
  CsvReader reader(csvsource(table), CsvEncoding::utf8);
  std::vector<std::string> row;
  ASSERT_TRUE(reader.next(row));
  EXPECT_EQ(row, fields);
  EXPECT_FALSE(reader.next(row));
}

// A writer whose stream has failed says stop at once, whatever the format;
// a place found near a point was found "nearby".
TEST(Writers, StopOnceTheStreamFails) {
  for (const Format format : {Format::text, Format::csv, Format::json, Format::geojson, Format::kml}) {
    std::ostringstream out;
    const auto writer = makewriter(format, out, {.distances = true});
    EXPECT_TRUE(writer->place(places()[0]));
    out.setstate(std::ios::badbit);
    EXPECT_FALSE(writer->place(places()[1])) << static_cast<int>(format);
  }
  Place near = places()[0];
  near.match.reset();
  near.distancekm = 1.5;
  EXPECT_EQ(foundtext(near), "nearby");
  EXPECT_EQ(wheretext(near), "河北 · 唐山 · 1.50 km");
  EXPECT_NE(document(Format::csv, {near}, {.distances = true}).find(",3,nearby,\"39 25.28'n,118 54.24'e\",1.500\n"),
            std::string::npos);
}

// GDAL reads the KML and the GeoJSON with the right coordinates, as a GIS
// tool would.
TEST(Writers, OgrinfoReadsKmlAndGeoJson) {
  if (std::system("command -v ogrinfo >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no ogrinfo (Debian's gdal-bin) here";
  }
  testing::TempFolder folder;
  for (const auto& [format, file] : {std::pair{Format::kml, "places.kml"},
                                     std::pair{Format::geojson, "places.geojson"}}) {
    const auto path = folder.write(file, document(format, places(), {}));
    const std::string command = "ogrinfo -ro -al -q '" + path.string() + "' 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
    EXPECT_EQ(::pclose(pipe), 0) << out;
    for (const char* point : {"POINT (118.90678 39.42461", "POINT (116.39 39.9", "POINT (0.995 -33.5",
                              "POINT (-0.005 0.005"}) {
      EXPECT_NE(out.find(point), std::string::npos) << file << " lacks " << point << ":\n" << out;
    }
    EXPECT_NE(out.find("乐亭县"), std::string::npos) << out;
  }
}

// The export is every place through the CSV writer, and the import reads
// it back to the same bytes.
TEST(Export, ImportOfTheExportGivesTheSameBytes) {
  // Every record comes back, NaN of any bits and infinities included.
  testing::TempFolder folder;
  std::vector<EncodedRecord> places;
  std::mt19937 random(114);
  std::uniform_int_distribution<std::uint32_t> bits;
  const char* texts[] = {"北京", "  lead", "comma,quote\"", "line\nbreak", "", "€·—",
                         "\xEE\x80\x80"};  // U+E000, a user-defined character
  for (int i = 0; i < 500; ++i) {
    EncodedRecord record;
    record.name = encodecp936(u16(texts[i % 7])).bytes;
    record.head_text = encodecp936(u16(texts[(i + 1) % 7])).bytes;
    record.note3 = encodecp936(u16(texts[(i + 3) % 7])).bytes;
    record.head_number = static_cast<std::int16_t>(bits(random));
    record.tail_number = static_cast<std::int16_t>(bits(random));
    for (auto& byte : record.head_value) byte = static_cast<unsigned char>(bits(random));
    // Any finite float, subnormals and extremes included.
    do {
      record.latitude = std::bit_cast<float>(bits(random));
      record.longitude = i % 2 ? static_cast<float>(bits(random) % 72000) / 7.0f
                               : std::bit_cast<float>(bits(random));
    } while (i % 5 != 0 && (!std::isfinite(record.latitude) || !std::isfinite(record.longitude)));
    places.push_back(record);
  }
  const std::string bytes = testing::placefilebytes(places);
  std::ostringstream csv;
  PlaceFile file(folder.write("all.rar", bytes));
  everyplace(file, *makewriter(Format::csv, csv, {.fieldsonly = true}));
  EXPECT_EQ(importcsv(csv.str(), {}), bytes);
  EXPECT_TRUE(csv.str().starts_with(
      "name,latitude,longitude,head_number,head_value,head_text,tail_number,note1,note2,note3\n"));
}

}  // namespace
}  // namespace tessavon
