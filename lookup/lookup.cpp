#include "lookup/lookup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <queue>
#include <vector>

#include "match/query.h"

namespace tessavon {

namespace {

// Hands visit every place record of the file, with its number, in file
// order, a block at a time, until visit returns false.
template <typename Visit>
void eachrecord(PlaceFile& file, Visit visit) {
  std::uint64_t blockstart = 3;  // the record number of the block's first record
  while (true) {
    const auto block = file.nextblock();
    if (block.empty()) return;
    const std::uint64_t base = blockstart;
    blockstart += block.size() / recordsize;
    for (std::size_t at = 0; at < block.size(); at += recordsize) {
      if (!visit(base + at / recordsize, block.data() + at)) return;
    }
  }
}

// Gives the sink the places of records found earlier, read again by
// number; records that the file no longer holds are passed over.
bool givelater(PlaceFile& file, PlaceSink& sink, ScanSummary& summary, std::uint64_t record,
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

ScanSummary lookupplaces(std::u16string_view query, PlaceFile& file, PlaceSink& sink,
                         const LookupOptions& options) {
  ScanSummary summary;
  if (query.empty()) {
    sink.finish(summary);
    return summary;
  }
  const QueryMatcher matcher(query, options.matching);
  const std::size_t limit = options.limit;
  auto full = [limit](std::size_t count) { return limit != 0 && count >= limit; };
  // The matches of each kind after the exact ones, while they can still be
  // shown: exact matches found later come before them. Only their record
  // numbers are held; they are read again when their turn comes.
  constexpr std::size_t kinds = static_cast<std::size_t>(MatchKind::contains) + 1;
  std::array<std::vector<std::uint64_t>, kinds> held;
  // Where one byte tells, most names are passed over on it.
  const int first = matcher.firstbyte();

  std::size_t found = 0;
  eachrecord(file, [&](std::uint64_t record, const unsigned char* data) {
    if (first >= 0 && data[fields::name.offset] != first) return true;
    const RecordBytes bytes(data, recordsize);
    const auto match = matcher.match(bytes);
    if (!match) return true;
    ++found;
    if (full(summary.given)) {
      // Exact matches fill the list: nothing found later can change it.
      summary.more = true;
      return false;
    }
    if (*match == MatchKind::exact) {
      ++summary.given;
      if (sink.place({record, decoderecord(bytes), match, std::nullopt})) return true;
      summary.stopped = true;
      return false;
    }
    // Held while it may still be listed behind the kinds before it.
    const auto kind = static_cast<std::size_t>(*match);
    std::size_t before = summary.given;
    for (std::size_t k = 1; k <= kind; ++k) before += held[k].size();
    if (!full(before)) held[kind].push_back(record);
    return true;
  });
  summary.more = summary.more || (limit != 0 && found > limit);
  for (std::size_t kind = 1; kind < kinds; ++kind) {
    for (const std::uint64_t record : held[kind]) {
      if (summary.stopped || full(summary.given)) break;
      givelater(file, sink, summary, record, {0, {}, static_cast<MatchKind>(kind), std::nullopt});
    }
  }
  if (!summary.stopped) sink.finish(summary);
  return summary;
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

ScanSummary nearestplaces(GeoPoint point, PlaceFile& file, PlaceSink& sink, std::size_t limit) {
  // A place as the scan keeps it: 16 bytes, read again when it is given.
  struct Candidate {
    double distance;
    std::uint64_t record;
    bool operator<(const Candidate& other) const {
      return distance < other.distance || (distance == other.distance && record < other.record);
    }
  };
  // The nearest so far, the farthest of them on top; every place when
  // there is no limit.
  std::priority_queue<Candidate> nearest;
  std::vector<Candidate> every;
  // No place is nearer than its difference in latitude: most places are
  // left behind on that alone once the list is full.
  constexpr double kmperdegree = earthradiuskm * std::numbers::pi / 180;
  ScanSummary summary;
  if (limit == 0) every.reserve(file.records());
  eachrecord(file, [&](std::uint64_t record, const unsigned char* data) {
    const RecordBytes bytes(data, recordsize);
    const double latitude = degrees(storedcoordinate(bytes, fields::latitude));
    const double longitude = degrees(storedcoordinate(bytes, fields::longitude));
    if (!(std::fabs(latitude) <= 90) || !std::isfinite(longitude)) return true;
    if (limit == 0) {
      every.push_back({distancekm(point, {latitude, longitude}), record});
      return true;
    }
    if (nearest.size() == limit) {
      summary.more = true;
      if (std::fabs(latitude - point.latitude) * kmperdegree * (1 - 1e-9) > nearest.top().distance) {
        return true;
      }
      const Candidate candidate{distancekm(point, {latitude, longitude}), record};
      if (!(candidate < nearest.top())) return true;
      nearest.pop();
      nearest.push(candidate);
      return true;
    }
    nearest.push({distancekm(point, {latitude, longitude}), record});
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
  for (const Candidate& candidate : every) {
    if (!givelater(file, sink, summary, candidate.record, {0, {}, std::nullopt, candidate.distance})) {
      break;
    }
  }
  if (!summary.stopped) sink.finish(summary);
  return summary;
}

}  // namespace tessavon
