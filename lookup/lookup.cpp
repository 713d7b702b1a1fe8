#include "lookup/lookup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <queue>
#include <vector>

#include "placedata/dms.h"
#include "placedata/text.h"

namespace tessavon {

namespace {

void appendascii(std::u16string& out, std::string_view text) {
  out.append(text.begin(), text.end());
}

// A wide match held back until the exact ones have all been listed.
struct HeldPlace {
  std::uint64_t record;
  std::array<unsigned char, recordsize> bytes;
};

Place makeplace(std::uint64_t record, RecordBytes bytes, MatchKind match) {
  return {record, decoderecord(bytes), match};
}

}  // namespace

std::size_t nearestplaces(GeoPoint point, PlaceFile& file, PlaceSink& sink, std::size_t limit) {
  struct Candidate {
    double distance;
    std::uint64_t record;
    std::array<unsigned char, recordsize> bytes;
  };
  // Nearer first, and the earlier record of two as near.
  auto nearer = [](const Candidate& a, const Candidate& b) {
    return a.distance < b.distance || (a.distance == b.distance && a.record < b.record);
  };
  // The nearest so far, the farthest of them on top.
  std::priority_queue<Candidate, std::vector<Candidate>, decltype(nearer)> nearest(nearer);
  // No place is nearer than its difference in latitude: most places are
  // left behind on that alone once the list is full.
  constexpr double kmperdegree = earthradiuskm * std::numbers::pi / 180;
  std::uint64_t record = 2;
  while (true) {
    const auto block = file.nextblock();
    if (block.empty()) break;
    for (std::size_t at = 0; at < block.size(); at += recordsize) {
      ++record;
      const RecordBytes bytes(block.data() + at, recordsize);
      const double latitude = degrees(storedcoordinate(bytes, fields::latitude));
      const double longitude = degrees(storedcoordinate(bytes, fields::longitude));
      if (!(std::fabs(latitude) <= 90) || !std::isfinite(longitude)) continue;
      const bool full = limit != 0 && nearest.size() == limit;
      if (full && std::fabs(latitude - point.latitude) * kmperdegree * (1 - 1e-9) >
                      nearest.top().distance) {
        continue;
      }
      Candidate candidate{distancekm(point, {latitude, longitude}), record, {}};
      if (full && !nearer(candidate, nearest.top())) continue;
      std::copy(bytes.begin(), bytes.end(), candidate.bytes.begin());
      if (full) nearest.pop();
      nearest.push(candidate);
    }
  }
  std::vector<Candidate> list;
  list.reserve(nearest.size());
  while (!nearest.empty()) {
    list.push_back(nearest.top());
    nearest.pop();
  }
  std::size_t given = 0;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    Place place = makeplace(it->record, RecordBytes(it->bytes), MatchKind::nearby);
    place.distancekm = it->distance;
    ++given;
    if (!sink.place(place)) break;
  }
  return given;
}

std::string coordinatetext(float latitude, float longitude) {
  const std::string longitudetext = oridegtodms(degrees(longitude));
  const std::string latitudetext = oridegtodms(degrees(latitude));
  return std::string(blanktrim(std::string_view(latitudetext))) + "n," +
         std::string(blanktrim(std::string_view(longitudetext))) + "e";
}

std::u16string resultline(std::u16string_view name, float latitude, float longitude) {
  std::u16string line(blanktrim(name));
  line += u'=';
  appendascii(line, coordinatetext(latitude, longitude));
  line += u"\r\n";
  return line;
}

std::u16string resultline(const PlaceRecord& place) {
  return resultline(place.name, place.latitude, place.longitude);
}

std::size_t lookupplaces(std::u16string_view query, PlaceFile& file, PlaceSink& sink,
                         const LookupOptions& options) {
  if (query.empty()) return 0;
  const NameMatcher matcher(query, options.matching);
  const std::size_t limit = options.limit;
  auto full = [limit](std::size_t count) { return limit != 0 && count >= limit; };
  std::size_t given = 0;
  // The wide matches, by kind, while they can still be shown: exact
  // matches found later come before them.
  std::vector<HeldPlace> reading;
  std::vector<HeldPlace> contains;
  std::uint64_t blockstart = 3;  // the record number of the block's first record
  // Where one byte tells, most names are passed over on it.
  const int first = matcher.firstbyte();

  while (!full(given)) {
    const auto block = file.nextblock();
    if (block.empty()) break;
    const std::uint64_t base = blockstart;
    blockstart += block.size() / recordsize;
    for (std::size_t at = 0; at < block.size(); at += recordsize) {
      if (first >= 0 && block[at + fields::name.offset] != first) continue;
      const std::uint64_t record = base + at / recordsize;
      const RecordBytes bytes(block.data() + at, recordsize);
      const auto match = matcher.match(fieldbytes(bytes, fields::name));
      if (!match) continue;
      if (*match == MatchKind::exact) {
        ++given;
        if (!sink.place(makeplace(record, bytes, *match))) return given;
        // Nothing after the last place that is shown can change the list.
        if (full(given)) break;
      } else if (*match == MatchKind::reading ? !full(given + reading.size())
                                              : !full(given + reading.size() + contains.size())) {
        HeldPlace held{record, {}};
        std::copy(bytes.begin(), bytes.end(), held.bytes.begin());
        (*match == MatchKind::reading ? reading : contains).push_back(held);
      }
    }
  }
  for (const auto& [held, kind] : {std::pair{&reading, MatchKind::reading},
                                   std::pair{&contains, MatchKind::contains}}) {
    for (const HeldPlace& place : *held) {
      if (full(given)) return given;
      ++given;
      if (!sink.place(makeplace(place.record, RecordBytes(place.bytes), kind))) return given;
    }
  }
  return given;
}

int lookupname(std::u16string_view query, const std::filesystem::path& placefile,
               ResultSink& sink, Matching matching) {
  // The result text, grown by a line for every place.
  class ResultText : public PlaceSink {
   public:
    explicit ResultText(ResultSink& sink) : sink_(sink) {}
    bool place(const Place& place) override {
      text_ += resultline(place.fields);
      sink_.settext(text_);
      return true;
    }

   private:
    ResultSink& sink_;
    std::u16string text_;
  };

  PlaceFile file(placefile);
  sink.settext(u"");
  ResultText text(sink);
  return static_cast<int>(lookupplaces(query, file, text, {matching, maxresultlines}));
}

}  // namespace tessavon
