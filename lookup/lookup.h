// The scans of a place file: the places whose names begin with a query,
// and the places nearest a point. A scan reads the place file, the matcher
// decides, and a sink receives each place found, may say stop, and is told
// at the end how the scan went. Turning places into text is the writers'.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "coordinates/coordinates.h"
#include "match/matcher.h"
#include "placedata/placefile.h"

namespace tessavon {

// One place a scan found.
struct Place {
  std::uint64_t record = 0;          // its record's number in the file; the first place is record 3
  PlaceRecord fields;                // every field decoded, text padded
  std::optional<MatchKind> match;    // how its name matched the query
  std::optional<double> distancekm;  // how far it is from the point asked for
};

// How a scan went.
struct ScanSummary {
  std::size_t given = 0;  // places given to the sink
  bool more = false;      // more places would have been found beyond the limit
  bool stopped = false;   // the sink said stop
};

// Receives the places a scan finds, in the order they are listed.
class PlaceSink {
 public:
  virtual ~PlaceSink() = default;
  // Returns false to end the scan.
  virtual bool place(const Place& place) = 0;
  // Called by the scan once it has ended, unless the file failed.
  virtual void finish(const ScanSummary& summary) { static_cast<void>(summary); }
};

inline constexpr std::size_t maxresultlines = 20;

struct LookupOptions {
  Matching matching = Matching::wide;
  std::size_t limit = maxresultlines;  // 0: no limit
};

// Scans an opened place file and gives the sink, up to the limit: the
// names that begin with the query (blanks around it ignored) in file
// order; then, with the wide match, the names that begin with it read more
// widely, and then those that hold a query of Han characters further in,
// each in file order and each place once. An empty query finds nothing; a
// query of blanks only finds every place. Throws PlaceFileError when the
// file cannot be read, after the places found before the fault.
ScanSummary lookupplaces(std::u16string_view query, PlaceFile& file, PlaceSink& sink,
                         const LookupOptions& options = {});

// Gives the sink every place of an opened place file, in file order.
// Throws PlaceFileError.
ScanSummary everyplace(PlaceFile& file, PlaceSink& sink);

// Scans an opened place file and gives the sink the places nearest a
// point, nearest first by great-circle distance (places the same distance
// away in file order), up to the limit (0: every place). Places whose
// coordinates are not a point on the Earth (not finite, a latitude beyond
// 90 degrees) are left out. Throws PlaceFileError.
inline constexpr std::size_t defaultnearby = 10;
ScanSummary nearestplaces(GeoPoint point, PlaceFile& file, PlaceSink& sink,
                          std::size_t limit = defaultnearby);

}  // namespace tessavon
