// The scans of a place file: the places whose names begin with a query,
// and the places nearest a point. A scan reads the place file, the matcher
// decides, and a sink receives each place found, may say stop, and is told
// at the end how the scan went. Turning places into text is the writers'.
#pragma once

#include <array>
#include <cstdint>
#include <vector>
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
  // With the wide match, where nothing at all matches: the similar
  // spellings (the fuzzy match's), in its place.
  bool similarifnone = false;
};

// Runs a lookup as run(options, sink) does it, and again with the fuzzy
// match where the options ask for similar spellings and the wide match
// found nothing; the sink is told how the lookup went once, at its end.
// The scan and the index both look up so.
template <typename Run>
ScanSummary withsimilar(const LookupOptions& options, PlaceSink& sink, Run run);

// Scans an opened place file and gives the sink, up to the limit: the
// names that begin with the query (blanks around it ignored) in file
// order; then, with the wide match, the names that begin with it read more
// widely, best fit first (see Match); then a name and hints that agree;
// then the names that hold a query of Han characters further in; then,
// with the fuzzy match, the names it reads with a slip (or, with
// similarifnone, those alone where nothing else matches); within each, in
// file order, and each place once. An empty query finds nothing; a
// query of blanks only finds every place. Throws PlaceFileError when the
// file cannot be read, after the places found before the fault.
ScanSummary lookupplaces(std::u16string_view query, PlaceFile& file, PlaceSink& sink,
                         const LookupOptions& options = {});
// The same, one pass over the file, similarifnone passed over.
ScanSummary scanplaces(std::u16string_view query, PlaceFile& file, PlaceSink& sink, const LookupOptions& options);

// Collects the places of a lookup from the records that match, given in
// file order (or, by the index, kind by kind, each in file order): gives
// exact matches at once, holds the others back by kind and fit while they
// can still be listed, and at the end gives them and tells the sink how
// the lookup went, as lookupplaces lists them. The scan of the file and
// the index both feed it, so that both list the same places.
class MatchCollector {
 public:
  MatchCollector(PlaceSink& sink, std::size_t limit) : sink_(sink), limit_(limit) {}

  // A record that matches, in file order; bytes are its bytes where they
  // are at hand (else it is read from the file when it is given). Returns
  // false once nothing that comes later can change the list.
  bool add(const PlaceFile& file, std::uint64_t record, Match match, const unsigned char* bytes);

  // Gives the places held back and tells the sink how the lookup went.
  ScanSummary finish(const PlaceFile& file);

  // Whether the list is settled, where the places still to come match in
  // this kind or a later one: full with places listed before any of them,
  // with one place more found, or stopped by the sink.
  bool settled(MatchKind coming) const;

 private:
  bool full(std::size_t count) const { return limit_ != 0 && count >= limit_; }

  // The tiers in their order (tiers), a reading's by its fits: in this
  // order they are listed.
 public:
  static constexpr std::size_t ranks = tiers.size() - 1 + Match::fits;

 private:
  static std::size_t rankof(Match match);
  static MatchKind kindof(std::size_t rank);
  PlaceSink& sink_;
  std::size_t limit_;
  ScanSummary summary_;
  std::size_t found_ = 0;
  std::array<std::vector<std::uint64_t>, ranks> held_;
};

template <typename Run>
ScanSummary withsimilar(const LookupOptions& options, PlaceSink& sink, Run run) {
  if (!options.similarifnone || options.matching != Matching::wide) return run(options, sink);
  // The wide match's end is told only where there is no second lookup.
  struct Held : PlaceSink {
    PlaceSink& sink;
    std::optional<ScanSummary> ended;
    explicit Held(PlaceSink& to) : sink(to) {}
    bool place(const Place& place) override { return sink.place(place); }
    void finish(const ScanSummary& summary) override { ended = summary; }
  } held(sink);
  const ScanSummary wide = run(options, held);
  if (wide.given > 0 || wide.stopped) {
    if (held.ended) sink.finish(*held.ended);
    return wide;
  }
  LookupOptions fuzzy = options;
  fuzzy.matching = Matching::fuzzy;
  return run(fuzzy, sink);
}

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

// A place near a point as the nearest places are chosen: nearer first, and
// of two as near the earlier record.
struct NearPlace {
  double distance;
  std::uint64_t record;
  bool operator<(const NearPlace& other) const {
    return distance < other.distance || (distance == other.distance && record < other.record);
  }
};

// Whether a stored position is a point on the Earth, and how far from a
// point no place of this latitude can be (a bound that never exceeds the
// great-circle distance).
bool onearth(float latitude, float longitude);
double latitudebound(GeoPoint point, double latitude);

// Gives the sink the places chosen, nearest first, read again from the
// file, and tells it how it went.
ScanSummary givenearest(const std::vector<NearPlace>& chosen, bool more, const PlaceFile& file, PlaceSink& sink);

}  // namespace tessavon
