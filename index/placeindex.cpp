#include "index/placeindex.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <queue>
#include <utility>

#include "match/query.h"
#include "placedata/cp936.h"
#include "placedata/posix.h"

namespace tessavon {

namespace {

constexpr std::size_t codes = 0x10000;

bool sametime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Groups (code, place) pairs by code, each group in the order given.
template <typename Pairs>
void groupby(const Pairs& pairs, std::vector<std::uint32_t>& starts, std::vector<std::uint32_t>& records) {
  starts.assign(codes + 1, 0);
  for (const auto& [code, place] : pairs) ++starts[code + 1];
  for (std::size_t code = 0; code < codes; ++code) starts[code + 1] += starts[code];
  records.resize(pairs.size());
  std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
  for (const auto& [code, place] : pairs) records[next[code]++] = place;
}

// Gives each distinct run of note bytes a number, in the order first seen.
class NoteNumbers {
 public:
  std::uint32_t number(Bytes notes) {
    if (4 * (keys_.size() + 1) > 2 * slots_.size()) grow();
    const std::uint64_t hash = hashof(notes);
    for (std::size_t slot = hash & (slots_.size() - 1);; slot = (slot + 1) & (slots_.size() - 1)) {
      const std::uint32_t taken = slots_[slot];
      if (taken == 0) {
        keys_.emplace_back(notes.begin(), notes.end());
        slots_[slot] = static_cast<std::uint32_t>(keys_.size());
        return slots_[slot] - 1;
      }
      const std::string& key = keys_[taken - 1];
      if (key.size() == notes.size() && std::memcmp(key.data(), notes.data(), notes.size()) == 0) return taken - 1;
    }
  }
  const std::vector<std::string>& keys() const { return keys_; }

 private:
  static std::uint64_t hashof(Bytes bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
    return hash ^ (hash >> 29);
  }
  void grow() {
    slots_.assign(std::max<std::size_t>(1024, slots_.size() * 2), 0);
    for (std::uint32_t key = 0; key < keys_.size(); ++key) {
      const Bytes bytes(reinterpret_cast<const unsigned char*>(keys_[key].data()), keys_[key].size());
      std::size_t slot = hashof(bytes) & (slots_.size() - 1);
      while (slots_[slot] != 0) slot = (slot + 1) & (slots_.size() - 1);
      slots_[slot] = key + 1;
    }
  }
  std::vector<std::uint32_t> slots_;
  std::vector<std::string> keys_;
};

}  // namespace

void PlaceIndex::mark(const std::vector<NameFilter>& filters) {
  group();
  auto set = [this](std::uint32_t place) { marks_[place >> 6] |= std::uint64_t{1} << (place & 63); };
  for (const NameFilter& filter : filters) {
    for (std::size_t word = 0; word < filter.first.size(); ++word) {
      for (std::uint64_t bits = filter.first[word]; bits != 0; bits &= bits - 1) {
        const auto code = static_cast<unsigned>(word * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
        for (std::uint32_t at = byfirst_.starts[code]; at < byfirst_.starts[code + 1]; ++at) {
          if (filter.passes(code, seconds_[at])) set(byfirst_.records[at]);
        }
      }
    }
    for (const std::uint16_t code : filter.further) {
      for (std::uint32_t at = byfurther_.starts[code]; at < byfurther_.starts[code + 1]; ++at) {
        set(byfurther_.records[at]);
      }
    }
  }
}

PlaceIndex::PlaceIndex(const std::filesystem::path& path) : path_(path), file_(path) {
  names_.reserve(file_.records() * fields::name.width);
  positions_.reserve(file_.records() * 2);
  notesof_.reserve(file_.records());
  NoteNumbers numbers;
  constexpr std::size_t notesbytes = fields::note1.width + fields::note2.width + fields::note3.width;
  while (true) {
    const auto block = file_.nextblock();
    if (block.empty()) break;
    for (std::size_t at = 0; at < block.size(); at += recordsize) {
      const RecordBytes bytes(block.data() + at, recordsize);
      const auto name = fieldbytes(bytes, fields::name);
      names_.insert(names_.end(), name.begin(), name.end());
      positions_.push_back(storedcoordinate(bytes, fields::latitude));
      positions_.push_back(storedcoordinate(bytes, fields::longitude));
      notesof_.push_back(numbers.number(bytes.subspan(fields::note1.offset, notesbytes)));
    }
  }
  for (const std::string& key : numbers.keys()) {
    std::array<unsigned char, recordsize> record{};
    std::copy(key.begin(), key.end(), record.begin() + static_cast<std::ptrdiff_t>(fields::note1.offset));
    notes_.push_back(notesof(RecordBytes(record)));
  }
  count_ = positions_.size() / 2;

  marks_.assign((count_ + 63) / 64, 0);
}

void PlaceIndex::group() {
  if (!byfirst_.starts.empty()) return;
  std::vector<std::pair<std::uint16_t, std::uint32_t>> first(count_);
  std::vector<std::pair<std::uint16_t, std::uint32_t>> further;
  further.reserve(count_ * 2);
  for (std::uint32_t place = 0; place < count_; ++place) {
    const Bytes bytes = name(place);
    first[place] = {static_cast<std::uint16_t>((unsigned{bytes[0]} << 8) | bytes[1]), place};
    // The two-byte characters behind the first, each once.
    std::array<std::uint16_t, fields::name.width> seen{};
    std::size_t seencount = 0;
    std::size_t i = 0;
    decodecharacter(bytes, i);
    while (i < bytes.size()) {
      const std::size_t start = i;
      decodecharacter(bytes, i);
      if (i - start != 2) continue;
      const auto code = static_cast<std::uint16_t>((unsigned{bytes[start]} << 8) | bytes[start + 1]);
      if (std::find(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(seencount), code) !=
          seen.begin() + static_cast<std::ptrdiff_t>(seencount)) {
        continue;
      }
      seen[seencount++] = code;
      further.emplace_back(code, place);
    }
  }
  groupby(first, byfirst_.starts, byfirst_.records);
  seconds_.resize(byfirst_.records.size());
  for (std::size_t at = 0; at < seconds_.size(); ++at) {
    const Bytes bytes = name(byfirst_.records[at]);
    seconds_[at] = static_cast<std::uint16_t>((unsigned{bytes[2]} << 8) | bytes[3]);
  }
  groupby(further, byfurther_.starts, byfurther_.records);
}

bool PlaceIndex::current() const {
  struct stat now {};
  const struct stat& then = file_.identity();
  return posix::stat(path_.c_str(), &now) == 0 && now.st_dev == then.st_dev && now.st_ino == then.st_ino &&
         now.st_size == then.st_size && sametime(now.st_mtim, then.st_mtim) && sametime(now.st_ctim, then.st_ctim);
}

ScanSummary PlaceIndex::lookup(std::u16string_view query, PlaceSink& sink, const LookupOptions& options) {
  MatchCollector collector(sink, options.limit);
  if (query.empty()) return collector.finish(file_);
  const QueryMatcher matcher(query, options.matching);
  // Whether a place's notes agree with the hints of a reading: worked out
  // once for each set of notes.
  std::vector<std::int8_t> agreed(matcher.readings() * notes_.size(), -1);
  auto kindof = [&](std::uint32_t place) {
    return matcher.match(name(place), [&](std::size_t reading) {
      std::int8_t& known = agreed[reading * notes_.size() + notesof_[place]];
      if (known < 0) known = matcher.agree(reading, notes_[notesof_[place]]) ? 1 : 0;
      return known == 1;
    });
  };
  // Places in file order: the same matcher decides, and the same collector
  // lists, as in the scan; the index only leaves out places that cannot
  // match.
  auto take = [&](std::uint32_t place) {
    const auto kind = kindof(place);
    return !kind || collector.add(file_, std::uint64_t{place} + 3, *kind, nullptr);
  };
  const std::vector<NameFilter> exact = matcher.filters(MatchKind::exact);
  if (exact.front().all) {
    for (std::uint32_t place = 0; place < count_ && take(place); ++place) {
    }
    return collector.finish(file_);
  }
  // Each kind in turn, each in file order: the list is settled once it is
  // full and one place more has been found.
  for (const MatchKind kind : {MatchKind::exact, MatchKind::reading, MatchKind::hinted, MatchKind::contains}) {
    mark(kind == MatchKind::exact ? exact : matcher.filters(kind));
    bool going = !collector.settled();
    for (std::size_t word = 0; word < marks_.size(); ++word) {
      for (std::uint64_t bits = std::exchange(marks_[word], 0); going && bits != 0; bits &= bits - 1) {
        const auto place = static_cast<std::uint32_t>(word * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
        if (kindof(place) != kind) continue;
        going = collector.add(file_, std::uint64_t{place} + 3, kind, nullptr) && !collector.settled();
      }
    }
    if (collector.settled()) break;
  }
  return collector.finish(file_);
}

Place PlaceIndex::brief(std::uint32_t place) const {
  Place brief;
  brief.record = std::uint64_t{place} + 3;
  brief.fields.name = decodecp936(name(place));
  brief.fields.latitude = positions_[2 * std::size_t{place}];
  brief.fields.longitude = positions_[2 * std::size_t{place} + 1];
  const Notes& notes = this->notes(place);
  brief.fields.note1 = notes[0];
  brief.fields.note2 = notes[1];
  brief.fields.note3 = notes[2];
  return brief;
}

std::vector<std::uint32_t> PlaceIndex::candidates(const std::vector<NameFilter>& filters) {
  std::vector<std::uint32_t> places;
  if (std::any_of(filters.begin(), filters.end(), [](const NameFilter& filter) { return filter.all; })) {
    places.resize(count_);
    for (std::uint32_t place = 0; place < count_; ++place) places[place] = place;
    return places;
  }
  mark(filters);
  for (std::size_t word = 0; word < marks_.size(); ++word) {
    for (std::uint64_t bits = std::exchange(marks_[word], 0); bits != 0; bits &= bits - 1) {
      places.push_back(static_cast<std::uint32_t>(word * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
    }
  }
  return places;
}

ScanSummary PlaceIndex::nearest(GeoPoint point, PlaceSink& sink, std::size_t limit) {
  auto at = [this](std::uint32_t place) {
    return GeoPoint{degrees(positions_[2 * std::size_t{place}]), degrees(positions_[2 * std::size_t{place} + 1])};
  };
  if (bylatitude_.empty()) {
    for (std::uint32_t place = 0; place < count_; ++place) {
      if (onearth(positions_[2 * std::size_t{place}], positions_[2 * std::size_t{place} + 1])) bylatitude_.push_back(place);
    }
    std::stable_sort(bylatitude_.begin(), bylatitude_.end(),
                     [this](std::uint32_t a, std::uint32_t b) { return positions_[2 * std::size_t{a}] < positions_[2 * std::size_t{b}]; });
  }
  std::vector<NearPlace> chosen;
  if (limit == 0) {
    chosen.reserve(bylatitude_.size());
    for (const std::uint32_t place : bylatitude_) chosen.push_back({distancekm(point, at(place)), place + 3ull});
    std::sort(chosen.begin(), chosen.end());
    return givenearest(chosen, false, file_, sink);
  }
  // Outwards from the point's latitude, the nearer latitude first, until
  // no place left can be nearer than the farthest of those chosen.
  std::priority_queue<NearPlace> nearest;
  const auto split = std::lower_bound(bylatitude_.begin(), bylatitude_.end(), point.latitude,
                                      [&](std::uint32_t place, double latitude) { return at(place).latitude < latitude; });
  auto down = split;
  auto up = split;
  while (down != bylatitude_.begin() || up != bylatitude_.end()) {
    const bool takedown = up == bylatitude_.end() ||
                          (down != bylatitude_.begin() && point.latitude - at(*(down - 1)).latitude <
                                                              at(*up).latitude - point.latitude);
    const std::uint32_t place = takedown ? *--down : *up++;
    const GeoPoint where = at(place);
    if (nearest.size() == limit && latitudebound(point, where.latitude) > nearest.top().distance) break;
    const NearPlace candidate{distancekm(point, where), place + 3ull};
    if (nearest.size() == limit) {
      if (!(candidate < nearest.top())) continue;
      nearest.pop();
    }
    nearest.push(candidate);
  }
  chosen.resize(nearest.size());
  for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
    *it = nearest.top();
    nearest.pop();
  }
  return givenearest(chosen, bylatitude_.size() > limit, file_, sink);
}

}  // namespace tessavon
