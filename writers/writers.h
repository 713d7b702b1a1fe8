// The places a lookup finds, written in the formats people take them on
// in: the result text, CSV, JSON, GeoJSON and KML. Every format but the
// text carries every field of the record, the decimal degrees as exact as
// the stored value allows, the coordinate text, the record number and how
// the place was found.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "lookup/lookup.h"

namespace tessavon {

enum class Format { text, csv, json, geojson, kml };

// The format of a name: text, csv, json, geojson or kml.
std::optional<Format> formatnamed(std::string_view name);
inline constexpr const char* formatnames = "text, csv, json, geojson, kml";

struct WriterOptions {
  bool crlf = false;       // text: lines end in CR LF, as in the window
  bool notes = false;      // text: each line followed by a tab and the notes
  bool distances = false;  // the places' distances, for places found nearby
  std::string title;       // kml: the document's name
};

// Writes the places a sink is given; finish() writes what the format wants
// after the last one. The stream's errors are the caller's to check.
class PlaceWriter : public PlaceSink {
 public:
  virtual void finish() = 0;
};

std::unique_ptr<PlaceWriter> makewriter(Format format, std::ostream& out,
                                        const WriterOptions& options);

// The places as one whole document of a format.
std::string document(Format format, const std::vector<Place>& places, const WriterOptions& options);

}  // namespace tessavon
