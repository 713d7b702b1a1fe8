// The lookup: the places whose names begin with a query. The scan reads the
// place file, the matcher decides, and a sink receives each place found and
// may say stop. Front ends turn places into their own output; resultline
// gives the result text's line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "coordinates/coordinates.h"
#include "match/matcher.h"
#include "placedata/placefile.h"

namespace tessavon {

// One place the lookup found.
struct Place {
  std::uint64_t record = 0;  // its record's number in the file; the first place is record 3
  PlaceRecord fields;        // every field decoded, text padded
  MatchKind match = MatchKind::exact;
  double distancekm = 0;     // from the point asked for, for places found nearby
};

// Receives the places a lookup finds, in the order they are listed.
class PlaceSink {
 public:
  virtual ~PlaceSink() = default;
  // Returns false to end the lookup.
  virtual bool place(const Place& place) = 0;
};

inline constexpr std::size_t maxresultlines = 20;

struct LookupOptions {
  Matching matching = Matching::wide;
  std::size_t limit = maxresultlines;  // 0: no limit
};

// Scans an opened place file and gives the sink, up to the limit: the names that
// begin with the query (blanks around it ignored) in file order; then, with
// the wide match, the names that begin with it read more widely, and then
// those that hold a query of Han characters further in, each in file order
// and each place once. An empty query finds nothing; a query of blanks only
// finds every place. Returns the number of places given. Throws
// PlaceFileError when the file cannot be read, after the places found
// before the fault.
std::size_t lookupplaces(std::u16string_view query, PlaceFile& file, PlaceSink& sink,
                         const LookupOptions& options = {});

// Scans an opened place file and gives the sink the places nearest a
// point, nearest first by great-circle distance (places the same distance
// away in file order), up to the limit (0: every place). Places whose
// coordinates are not a point on the Earth (not finite, a latitude beyond
// 90 degrees) are left out. Returns the number of places given. Throws
// PlaceFileError.
inline constexpr std::size_t defaultnearby = 10;
std::size_t nearestplaces(GeoPoint point, PlaceFile& file, PlaceSink& sink,
                          std::size_t limit = defaultnearby);

// The coordinates of a result line, after its "=": 39 53.59'n,116 23.24'e.
std::string coordinatetext(float latitude, float longitude);

// One result line: 北京=39 53.59'n,116 23.24'e followed by CR LF. The
// coordinates are as stored, in 1/200 degree.
std::u16string resultline(std::u16string_view name, float latitude, float longitude);
std::u16string resultline(const PlaceRecord& place);

// Receives the result text. The lookup only ever sets the whole text: first
// to empty, then once more for every line it adds.
class ResultSink {
 public:
  virtual ~ResultSink() = default;
  virtual void settext(const std::u16string& text) = 0;
};

// The result box's text for a query: the places of lookupplaces as result
// lines, at most maxresultlines of them, exact matches alone unless asked
// for the wide match. Returns the number of lines; the sink has been given
// nothing when the file could not be opened.
int lookupname(std::u16string_view query, const std::filesystem::path& placefile,
               ResultSink& sink, Matching matching = Matching::exact);

}  // namespace tessavon
