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

#include "placedata/cp936.h"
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
                MatchKind match = MatchKind::exact) {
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

TEST(Writers, TextIsTheResultLines) {
  std::string expected;
  for (const Place& place : places()) {
    std::string line = u8(resultline(place.fields));
    expected += line.substr(0, line.size() - 2) + "\n";
  }
  EXPECT_EQ(document(Format::text, places(), {}), expected);
  EXPECT_EQ(document(Format::text, {places()[0]}, {true, true, false, ""}),
            "乐亭县=39 25.28'n,118 54.24'e\t河北 · 唐山\r\n");
}

TEST(Writers, JsonIsOneObjectAPlace) {
  const std::string text = document(Format::json, places(), {});
  std::istringstream lines(text);
  std::string line;
  std::size_t i = 0;
  while (std::getline(lines, line)) {
    const auto json = nlohmann::json::parse(line);
    const Place& place = places().at(i++);
    EXPECT_EQ(json["name"], u8(std::u16string(rightblanktrim(place.fields.name))));
    EXPECT_EQ(json["record"], place.record);
    EXPECT_EQ(json["match"], matchkindname(place.match));
    EXPECT_EQ(json["dms"], coordinatetext(place.fields.latitude, place.fields.longitude));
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
}

TEST(Writers, GeoJsonIsAFeatureCollectionOfPoints) {
  const auto json = nlohmann::json::parse(document(Format::geojson, places(), {false, false, true, ""}));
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
    if (child->type == XML_ELEMENT_NODE && xmlStrcmp(child->name, BAD_CAST name) == 0) {
      xmlChar* content = xmlNodeGetContent(child);
      std::string text(reinterpret_cast<const char*>(content));
      xmlFree(content);
      return text;
    }
  }
  return "(none)";
}

TEST(Writers, KmlIsWellFormedKml22) {
  const std::string text = document(Format::kml, places(), {false, false, false, "朝阳 & <co>"});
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
    if (node->type != XML_ELEMENT_NODE || xmlStrcmp(node->name, BAD_CAST "Placemark") != 0) continue;
    std::string coordinates = "(none)";
    for (xmlNode* child = node->children; child; child = child->next) {
      if (child->type == XML_ELEMENT_NODE && xmlStrcmp(child->name, BAD_CAST "Point") == 0) {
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
  const std::string csv = document(Format::csv, finite, {false, false, true, ""});
  ASSERT_TRUE(csv.starts_with(csvheader() + ",record,match,dms,distance_km\n")) << csv;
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

}  // namespace
}  // namespace tessavon
