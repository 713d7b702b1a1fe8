#include "lookup/lookup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <queue>
#include <utility>
#include <vector>

#include "match/query.h"

namespace tessavon {

namespace {

// Gives the sink the places of records found earlier, read again by
// number; records that the file no longer holds are passed over.
bool givelater(const PlaceFile& file, PlaceSink& sink, ScanSummary& summary, std::uint64_t record,
               const Place& kind) {
  std::array<unsigned char, recordsize> bytes{};
  if (!file.readrecord(record, bytes)) return true;
  Place place = kind;
  place.record = record;
  place.fields = decoderecord(RecordBytes(bytes));
  ++summary.given;
  if (sink.place(place)) return true;
  summary.stopped = true;
  return false;
}

}  // namespace

namespace {

// How many ranks a kind of match has: a reading one for each fit.
constexpr std::size_t rankcount(MatchKind kind) { return kind == MatchKind::reading ? Match::fits : 1; }

// Where each tier's ranks begin, in the order of the tiers.
constexpr std::array<std::size_t, tiers.size() + 1> tierstarts = [] {
  std::array<std::size_t, tiers.size() + 1> starts{};
  for (std::size_t tier = 0; tier < tiers.size(); ++tier) starts[tier + 1] = starts[tier] + rankcount(tiers[tier]);
  return starts;
}();
static_assert(tierstarts.back() == MatchCollector::ranks);

}  // namespace

std::size_t MatchCollector::rankof(Match match) {
  const std::size_t tier = tierof(match.kind);
  return tierstarts[tier] + std::min<std::size_t>(match.fit, rankcount(match.kind) - 1);
}

MatchKind MatchCollector::kindof(std::size_t rank) {
  std::size_t tier = 0;
  while (tierstarts[tier + 1] <= rank) ++tier;
  return tiers[tier];
}

bool MatchCollector::add(const PlaceFile& file, std::uint64_t record, Match match, const unsigned char* bytes) {
  const MatchKind kind = match.kind;
  ++found_;
  if (full(summary_.given)) {
    // Exact matches fill the list: nothing found later can change it.
    summary_.more = true;
    return false;
  }
  if (rankof(match) == 0) {  // the first tier is listed as it is found
    if (bytes) {
      ++summary_.given;
      if (sink_.place({record, decoderecord(RecordBytes(bytes, recordsize)), kind, std::nullopt})) return true;
      summary_.stopped = true;
      return false;
    }
    return givelater(file, sink_, summary_, record, {0, {}, kind, std::nullopt}) && !summary_.stopped;
  }
  // Held while it may still be listed behind the places before it.
  const std::size_t rank = rankof(match);
  std::size_t before = summary_.given;
  for (std::size_t r = 1; r <= rank; ++r) before += held_[r].size();
  if (!full(before)) held_[rank].push_back(record);
  return true;
}

bool MatchCollector::settled(MatchKind coming) const {
  std::size_t listed = summary_.given;
  const std::size_t first = rankof({coming, 0});
  for (std::size_t r = 1; r <= first && r < ranks; ++r) listed += held_[r].size();
  return summary_.stopped || (full(listed) && found_ > limit_);
}

ScanSummary MatchCollector::finish(const PlaceFile& file) {
  summary_.more = summary_.more || (limit_ != 0 && found_ > limit_);
  for (std::size_t rank = 1; rank < ranks; ++rank) {
    for (const std::uint64_t record : held_[rank]) {
      if (summary_.stopped || full(summary_.given)) break;
      givelater(file, sink_, summary_, record, {0, {}, kindof(rank), std::nullopt});
    }
  }
  if (!summary_.stopped) sink_.finish(summary_);
  return summary_;
}

ScanSummary lookupplaces(std::u16string_view query, PlaceFile& file, PlaceSink& sink,
                         const LookupOptions& options) {
  bool again = false;
  return withsimilar(options, sink, [&](const LookupOptions& each, PlaceSink& to) {
    if (std::exchange(again, true)) file.skipto(firstplacerecord);
    return scanplaces(query, file, to, each);
  });
}

ScanSummary scanplaces(std::u16string_view query, PlaceFile& file, PlaceSink& sink, const LookupOptions& options) {
  MatchCollector collector(sink, options.limit);
  if (query.empty()) return collector.finish(file);
  const QueryMatcher matcher(query, options.matching);
  // Where one byte tells, most names are passed over on it.
  const int first = matcher.firstbyte();
  eachrecord(file, [&](std::uint64_t record, const unsigned char* data) {
    if (first >= 0 && data[fields::name.offset] != first) return true;
    const RecordBytes bytes(data, recordsize);
    const auto match = matcher.match(bytes);
    return !match || collector.add(file, record, *match, data);
  });
  return collector.finish(file);
}

ScanSummary everyplace(PlaceFile& file, PlaceSink& sink) {
  ScanSummary summary;
  eachrecord(file, [&](std::uint64_t record, const unsigned char* data) {
    ++summary.given;
    if (sink.place({record, decoderecord(RecordBytes(data, recordsize)), std::nullopt, std::nullopt})) {
      return true;
    }
    summary.stopped = true;
    return false;
  });
  if (!summary.stopped) sink.finish(summary);
  return summary;
}

bool onearth(float latitude, float longitude) {
  return std::fabs(degrees(latitude)) <= 90 && std::isfinite(longitude);
}

double latitudebound(GeoPoint point, double latitude) {
  constexpr double kmperdegree = earthradiuskm * std::numbers::pi / 180;
  return std::fabs(latitude - point.latitude) * kmperdegree * (1 - 1e-9);
}

ScanSummary givenearest(const std::vector<NearPlace>& chosen, bool more, const PlaceFile& file, PlaceSink& sink) {
  ScanSummary summary;
  summary.more = more;
  for (const NearPlace& place : chosen) {
    if (!givelater(file, sink, summary, place.record, {0, {}, std::nullopt, place.distance})) break;
  }
  if (!summary.stopped) sink.finish(summary);
  return summary;
}

ScanSummary nearestplaces(GeoPoint point, PlaceFile& file, PlaceSink& sink, std::size_t limit) {
  // The nearest so far, the farthest of them on top (16 bytes a place,
  // read again when given); every place when there is no limit.
  std::priority_queue<NearPlace> nearest;
  std::vector<NearPlace> every;
  bool more = false;
  if (limit == 0) every.reserve(file.records());
  eachrecord(file, [&](std::uint64_t record, const unsigned char* data) {
    const RecordBytes bytes(data, recordsize);
    const float storedlatitude = storedcoordinate(bytes, fields::latitude);
    const float storedlongitude = storedcoordinate(bytes, fields::longitude);
    if (!onearth(storedlatitude, storedlongitude)) return true;
    const GeoPoint at{degrees(storedlatitude), degrees(storedlongitude)};
    if (limit == 0) {
      every.push_back({distancekm(point, at), record});
      return true;
    }
    const bool full = nearest.size() == limit;
    // No place is nearer than its difference in latitude: most places are
    // left behind on that alone once the list is full.
    more = more || full;
    if (full && latitudebound(point, at.latitude) > nearest.top().distance) return true;
    const NearPlace candidate{distancekm(point, at), record};
    if (full) {
      if (!(candidate < nearest.top())) return true;
      nearest.pop();
    }
    nearest.push(candidate);
    return true;
  });
  if (limit != 0) {
    every.resize(nearest.size());
    for (auto it = every.rbegin(); it != every.rend(); ++it) {
      *it = nearest.top();
      nearest.pop();
    }
  } else {
    std::sort(every.begin(), every.end());
  }
  return givenearest(every, more, file, sink);
}

}  // namespace tessavon
