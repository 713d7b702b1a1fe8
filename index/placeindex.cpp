#include "index/placeindex.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <numbers>
#include <optional>
#include <queue>
#include <utility>

#include "index/countingsort.h"
#include "match/query.h"
#include "placedata/cp936.h"
#include "placedata/posix.h"
#include "placedata/text.h"

namespace tessavon {

namespace {

constexpr std::size_t codes = 0x10000;

// A longitude as the distance takes it, from -180 to 180 degrees.
double aroundtheearth(double longitude) {
  return std::abs(longitude) <= 180 ? longitude : std::remainder(longitude, 360.0);
}

// The bits of a number, made to sort as the numbers do, and back.
std::uint64_t sortable(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  return bits >> 63 != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}
double fromsortable(std::uint64_t bits) {
  return std::bit_cast<double>(bits >> 63 != 0 ? bits & ~(std::uint64_t{1} << 63) : ~bits);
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
  // Eight bytes at a time.
  static std::uint64_t hashof(Bytes bytes) {
    std::uint64_t hash = bytes.size();
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes.data() + at, 8);
      hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
      hash ^= hash >> 32;
    }
    for (; at < bytes.size(); ++at) hash = (hash ^ bytes[at]) * 0x100000001B3ull;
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

// Files of this many places or more are read in two halves, one on a
// second thread.
constexpr std::uint64_t readinhalves = std::uint64_t{1} << 16;

}  // namespace

// Places read into the index's arrays from place number at on: where the
// arrays have room for them, and behind them where not.
struct PlaceIndex::PlacesRead {
  PlaceIndex& index;
  std::uint64_t at;
  NoteNumbers numbers;
  std::uint64_t places = 0;
  struct stat identity {};

  // Reads the places from where the file's scan is, at most most of them.
  void read(PlaceFile& file, std::uint64_t most) {
    constexpr std::size_t notesbytes = fields::note1.width + fields::note2.width + fields::note3.width;
    constexpr std::size_t width = fields::name.width;
    if (most == 0) return;
    eachrecord(file, [&](std::uint64_t, const unsigned char* data) {
      const RecordBytes bytes(data, recordsize);
      const auto name = fieldbytes(bytes, fields::name);
      const float latitude = storedcoordinate(bytes, fields::latitude);
      const float longitude = storedcoordinate(bytes, fields::longitude);
      const std::uint32_t notes = numbers.number(bytes.subspan(fields::note1.offset, notesbytes));
      const std::uint64_t place = at + places;
      if (place < index.notesof_.size()) {
        std::copy(name.begin(), name.end(), index.names_.begin() + static_cast<std::ptrdiff_t>(place * width));
        index.positions_[2 * place] = latitude;
        index.positions_[2 * place + 1] = longitude;
        index.notesof_[place] = notes;
      } else {
        index.names_.insert(index.names_.end(), name.begin(), name.end());
        index.positions_.push_back(latitude);
        index.positions_.push_back(longitude);
        index.notesof_.push_back(notes);
      }
      return ++places < most;
    });
  }
};

void PlaceIndex::need(bool made, const char* what) const {
  if (!made) throw std::logic_error(std::string("the index was not made for ") + what);
}

void PlaceIndex::mark(const std::vector<NameFilter>& filters, std::vector<std::uint64_t>& marks) const {
  need(parts_.lookup, "the lookup");
  auto set = [&marks](std::uint32_t place) { marks[place >> 6] |= std::uint64_t{1} << (place & 63); };
  for (const NameFilter& filter : filters) {
    for (std::size_t word = 0; word < filter.first.size(); ++word) {
      for (std::uint64_t bits = filter.first[word]; bits != 0; bits &= bits - 1) {
        const auto code = static_cast<unsigned>(word * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
        for (std::uint32_t at = byfirst_.starts[code]; at < byfirst_.starts[code + 1]; ++at) {
          if (filter.passes(code, seconds_[at], thirds_[at])) set(byfirst_.records[at]);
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

PlaceIndex::PlaceIndex(const std::filesystem::path& path, IndexParts parts) : path_(path), file_(path), parts_(parts) {
  try {
    read(parts);
  } catch (const std::bad_alloc&) {
    throw std::runtime_error("not enough memory for " + thousands(file_.records()) + " places (" + path.string() + ")");
  }
}

void PlaceIndex::read(IndexParts parts) {
  const std::filesystem::path& path = path_;
  // A large file in two halves, the second on a second thread, each into
  // its part of the arrays: the second half is kept where it was read from
  // the same file, unchanged, and the first was whole; else it is read
  // again here. Whatever the file holds behind them is read here too.
  const std::uint64_t records = file_.records();
  names_.resize(records * fields::name.width);
  positions_.resize(records * 2);
  notesof_.resize(records);
  constexpr std::uint64_t all = std::numeric_limits<std::uint64_t>::max();
  PlacesRead got{*this, 0};
  if (records >= readinhalves) {
    const std::uint64_t half = records / 2;
    PlacesRead second{*this, half};
    auto reading = beside([&second, &path, records, half] {
      PlaceFile file(path);
      second.identity = file.identity();
      file.skipto(recordof(half));
      second.read(file, records - half);
    });
    got.read(file_, half);
    bool read = true;
    try {
      reading.get();
    } catch (const PlaceFileError&) {
      read = false;
    }
    if (read && got.places == half && samefile(second.identity, file_.identity())) {
      // Its notes numbered after the first half's.
      std::vector<std::uint32_t> renumbered;
      for (const std::string& key : second.numbers.keys()) {
        renumbered.push_back(got.numbers.number(Bytes(reinterpret_cast<const unsigned char*>(key.data()), key.size())));
      }
      for (std::uint64_t place = half; place < half + second.places; ++place) {
        notesof_[place] = renumbered[notesof_[place]];
      }
      got.places += second.places;
    }
    file_.skipto(recordof(got.places));
  }
  got.read(file_, all);
  names_.resize(got.places * fields::name.width);
  positions_.resize(got.places * 2);
  notesof_.resize(got.places);
  for (const std::string& key : got.numbers.keys()) {
    std::array<unsigned char, recordsize> record{};
    std::copy(key.begin(), key.end(), record.begin() + static_cast<std::ptrdiff_t>(fields::note1.offset));
    notes_.push_back(notesof(RecordBytes(record)));
  }
  count_ = positions_.size() / 2;
  if (parts.lookup) group();
  if (parts.nearest) strips_ = stripsof(positions_);
}

void PlaceIndex::group() {
  // The two bytes of a name at an offset, as the filters take them: two
  // blanks where the name ends, one more where more follows them (text is
  // the name without its padding).
  auto codeat = [](Bytes bytes, Bytes text, std::size_t offset) {
    const auto code = static_cast<std::uint16_t>((unsigned{bytes[offset]} << 8) | bytes[offset + 1]);
    return code == NameFilter::twocharacters && text.size() > offset + 2 ? static_cast<std::uint16_t>(code + 1)
                                                                          : code;
  };
  // The two-byte characters behind each name's first, each once (the
  // blanks that pad the name are none), and how many a name has, in file
  // order; a large file's in two halves on two threads. Only these are
  // kept, not places with them: that would take four bytes a character
  // more while the groups are made.
  const auto halfway = static_cast<std::uint32_t>(count_ / 2);
  std::array<std::vector<std::uint16_t>, 2> further;
  std::array<std::vector<std::uint8_t>, 2> furthercount;
  auto read = [&](std::size_t half) {
    const std::uint32_t from = half == 0 ? 0 : halfway;
    const std::uint32_t to = half == 0 ? halfway : static_cast<std::uint32_t>(count_);
    // Grown here and moved there at the end, not grown beside the other
    // half's in one line of the cache.
    std::vector<std::uint16_t> behind;
    behind.reserve(std::size_t{to - from} * 2);
    furthercount[half].resize(to - from);
    for (std::uint32_t place = from; place < to; ++place) {
      const Bytes text = unpadded(name(place));
      std::array<std::uint16_t, fields::name.width> seen{};
      std::size_t seencount = 0;
      std::size_t i = 0;
      if (!text.empty()) decodecharacter(text, i);
      while (i < text.size()) {
        const std::size_t start = i;
        decodecharacter(text, i);
        if (i - start != 2) continue;
        const auto code = static_cast<std::uint16_t>((unsigned{text[start]} << 8) | text[start + 1]);
        if (std::find(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(seencount), code) !=
            seen.begin() + static_cast<std::ptrdiff_t>(seencount)) {
          continue;
        }
        seen[seencount++] = code;
        behind.push_back(code);
      }
      furthercount[half][place - from] = static_cast<std::uint8_t>(seencount);
    }
    further[half] = std::move(behind);
  };
  const bool halves = count_ >= readinhalves;
  inhalves(halves, read);
  // By the first two bytes, in file order, each with the next two and the
  // two after those, read from the names.
  byfirst_.records.resize(count_);
  seconds_.resize(count_);
  thirds_.resize(count_);
  auto placeof = [halfway](std::size_t half, std::size_t i) { return static_cast<std::uint32_t>(half == 0 ? i : halfway + i); };
  countingsort(
      {halfway, count_ - halfway}, codes,
      [&](std::size_t half, std::size_t i) {
        const Bytes bytes = name(placeof(half, i));
        return (unsigned{bytes[0]} << 8) | bytes[1];
      },
      [&](std::size_t at, std::size_t half, std::size_t i) {
        const std::uint32_t place = placeof(half, i);
        const Bytes bytes = name(place);
        const Bytes text = unpadded(bytes);
        byfirst_.records[at] = place;
        seconds_[at] = codeat(bytes, text, 2);
        thirds_[at] = codeat(bytes, text, 4);
      },
      byfirst_.starts, halves);
  // By the characters further in, in file order: a half's characters come
  // in their order, so the place of each is followed along by its count.
  struct Following {
    std::uint32_t next;  // the place after the one being placed
    std::uint32_t left;  // its characters not yet placed
  };
  std::array<Following, 2> following{Following{0, 0}, Following{halfway, 0}};
  byfurther_.records.resize(further[0].size() + further[1].size());
  countingsort(
      {further[0].size(), further[1].size()}, codes, [&](std::size_t half, std::size_t i) { return further[half][i]; },
      [&](std::size_t at, std::size_t half, std::size_t) {
        Following& at_ = following[half];
        const std::uint32_t base = half == 0 ? 0 : halfway;
        while (at_.left == 0) at_.left = furthercount[half][at_.next++ - base];
        --at_.left;
        byfurther_.records[at] = at_.next - 1;
      },
      byfurther_.starts, halves);
}

bool PlaceIndex::current() const {
  struct stat now {};
  return posix::stat(path_.c_str(), &now) == 0 && samefile(now, file_.identity());
}

// Places read for one kind of match past which the rest are read on two
// threads, and how many a thread reads at a time.
constexpr std::size_t readontwothreads = 8192;
constexpr std::size_t chunk = 8192;
constexpr std::size_t readahead = 8;  // places whose names are asked for before they are read

ScanSummary PlaceIndex::lookup(std::u16string_view query, PlaceSink& sink, const LookupOptions& options) const {
  need(parts_.lookup, "the lookup");
  return withsimilar(options, sink,
                     [&](const LookupOptions& each, PlaceSink& to) { return lookuponce(query, to, each); });
}

ScanSummary PlaceIndex::lookuponce(std::u16string_view query, PlaceSink& sink, const LookupOptions& options) const {
  MatchCollector collector(sink, options.limit);
  if (query.empty()) return collector.finish(file_);
  const QueryMatcher matcher(query, options.matching);
  // Whether a place's notes agree with the hints of a reading: worked out
  // once for each set of notes.
  std::vector<std::int8_t> agreed(matcher.readings() * notes_.size(), -1);
  auto matchwith = [&](std::uint32_t place, std::vector<std::int8_t>& known) {
    return matcher.match(name(place), [&](std::size_t reading) {
      std::int8_t& agrees = known[reading * notes_.size() + notesof_[place]];
      if (agrees < 0) agrees = matcher.agree(reading, notes_[notesof_[place]]) ? 1 : 0;
      return agrees == 1;
    });
  };
  auto matchof = [&](std::uint32_t place) { return matchwith(place, agreed); };
  // Places in file order: the same matcher decides, and the same collector
  // lists, as in the scan; the index only leaves out places that cannot
  // match.
  auto take = [&](std::uint32_t place) {
    const auto match = matchof(place);
    return !match || collector.add(file_, recordof(place), *match, nullptr);
  };
  const std::vector<NameFilter> exact = matcher.filters(MatchKind::exact);
  if (exact.front().all) {
    for (std::uint32_t place = 0; place < count_ && take(place); ++place) {
    }
    return collector.finish(file_);
  }
  // Each kind in turn, each in file order: the list is settled once it is
  // full of places that no later one can come before, and one place more
  // has been found.
  std::vector<std::uint64_t> marks((count_ + 63) / 64, 0);  // the places a tier may list, a bit each
  for (const MatchKind kind : tiers) {
    if (collector.settled(kind)) break;
    mark(kind == MatchKind::exact ? exact : matcher.filters(kind), marks);
    bool going = true;
    std::size_t word = 0;
    std::size_t read = 0;
    for (; going && word < marks.size() && read < readontwothreads; ++word) {
      for (std::uint64_t bits = std::exchange(marks[word], 0); going && bits != 0; bits &= bits - 1) {
        const auto place = static_cast<std::uint32_t>(word * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
        ++read;
        const auto match = matchof(place);
        if (!match || match->kind != kind) continue;
        going = collector.add(file_, recordof(place), *match, nullptr) && !collector.settled(kind);
      }
    }
    // Many places to read and the list not settled: the rest a chunk at a
    // time on a second thread while the chunk before it is read here, and
    // both listed here, in file order, as above. The second thread keeps
    // its own record of agreeing notes.
    std::vector<std::uint32_t> places;
    for (; word < marks.size(); ++word) {
      for (std::uint64_t bits = std::exchange(marks[word], 0); going && bits != 0; bits &= bits - 1) {
        places.push_back(static_cast<std::uint32_t>(word * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
      }
    }
    std::vector<std::int8_t> agreedbeside(places.empty() ? 0 : agreed.size(), -1);
    auto readchunk = [&](std::size_t from, std::vector<std::int8_t>& known) {
      std::vector<std::optional<Match>> matches(std::min(chunk, places.size() - from));
      for (std::size_t i = 0; i < matches.size(); ++i) {
        // The name of a place a few on asked of memory now: the places may
        // lie far apart.
        if (from + i + readahead < places.size()) __builtin_prefetch(name(places[from + i + readahead]).data());
        matches[i] = matchwith(places[from + i], known);
      }
      return matches;
    };
    for (std::size_t from = 0; going && from < places.size(); from += 2 * chunk) {
      std::future<std::vector<std::optional<Match>>> later;
      if (from + chunk < places.size()) {
        later = beside(readchunk, from + chunk, std::ref(agreedbeside));
      }
      for (const std::size_t at : {from, from + chunk}) {
        if (!going || at >= places.size()) break;
        const auto matches = at == from ? readchunk(from, agreed) : later.get();
        for (std::size_t i = 0; going && i < matches.size(); ++i) {
          if (!matches[i] || matches[i]->kind != kind) continue;
          going = collector.add(file_, recordof(places[at + i]), *matches[i], nullptr) &&
                  !collector.settled(kind);
        }
      }
    }
  }
  return collector.finish(file_);
}

Place PlaceIndex::brief(std::uint32_t place) const {
  Place brief;
  brief.record = recordof(place);
  brief.fields.name = decodecp936(name(place));
  brief.fields.latitude = positions_[2 * std::size_t{place}];
  brief.fields.longitude = positions_[2 * std::size_t{place} + 1];
  const Notes& notes = this->notes(place);
  brief.fields.note1 = notes[0];
  brief.fields.note2 = notes[1];
  brief.fields.note3 = notes[2];
  return brief;
}

std::vector<std::uint32_t> PlaceIndex::candidates(const std::vector<NameFilter>& filters) const {
  std::vector<std::uint32_t> places;
  if (std::any_of(filters.begin(), filters.end(), [](const NameFilter& filter) { return filter.all; })) {
    places.resize(count_);
    for (std::uint32_t place = 0; place < count_; ++place) places[place] = place;
    return places;
  }
  std::vector<std::uint64_t> marks((count_ + 63) / 64, 0);
  mark(filters, marks);
  for (std::size_t word = 0; word < marks.size(); ++word) {
    for (std::uint64_t bits = marks[word]; bits != 0; bits &= bits - 1) {
      places.push_back(static_cast<std::uint32_t>(word * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
    }
  }
  return places;
}

PlaceIndex::Strips PlaceIndex::stripsof(std::span<const float> positions) {
  Strips made;
  const std::size_t count = positions.size() / 2;
  // Each place's strip (one past the last for a place off the Earth); then
  // the places of each strip with their longitudes round the Earth, in file
  // order; a large file's in two halves on two threads.
  constexpr std::uint16_t offearth = strips;
  std::vector<std::uint16_t> stripof(count);
  const bool halves = count >= readinhalves;
  const std::size_t halfway = count / 2;
  inhalves(halves, [&](std::size_t half) {
    for (std::size_t at = half == 0 ? 0 : halfway; at < (half == 0 ? halfway : count); ++at) {
      const float latitude = positions[2 * at];
      stripof[at] = onearth(latitude, positions[2 * at + 1])
                        ? static_cast<std::uint16_t>(std::clamp((degrees(latitude) + 90) / stripdegrees, 0.0,
                                                                static_cast<double>(strips - 1)))
                        : offearth;
    }
  });
  made.places.resize(count);
  made.longitudes.resize(count);
  auto placeof = [halfway](std::size_t half, std::size_t i) { return half == 0 ? i : halfway + i; };
  countingsort(
      {halfway, count - halfway}, strips + 1,
      [&](std::size_t half, std::size_t i) { return stripof[placeof(half, i)]; },
      [&](std::size_t to, std::size_t half, std::size_t i) {
        const std::size_t at = placeof(half, i);
        made.places[to] = static_cast<std::uint32_t>(at);
        made.longitudes[to] = aroundtheearth(degrees(positions[2 * at + 1]));
      },
      made.starts, halves);
  made.starts.pop_back();  // the places off the Earth go
  made.places.resize(made.starts.back());
  made.longitudes.resize(made.starts.back());
  // Each strip by longitude, then file order: the longitudes worked out
  // once a place, not at every comparison; the strips that hold the first
  // half of the places on a second thread.
  auto sortstrips = [&made](std::size_t from, std::size_t to) {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> bylongitude;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> scratch;
    for (std::size_t i = from; i < to; ++i) {
      const std::size_t first = made.starts[i];
      const std::size_t last = made.starts[i + 1];
      bylongitude.clear();
      for (std::size_t at = first; at < last; ++at) {
        bylongitude.emplace_back(sortable(made.longitudes[at]), made.places[at]);
      }
      radixsort(bylongitude, scratch);
      for (std::size_t at = first; at < last; ++at) {
        made.longitudes[at] = fromsortable(bylongitude[at - first].first);
        made.places[at] = bylongitude[at - first].second;
      }
    }
  };
  const auto middle = static_cast<std::size_t>(
      std::lower_bound(made.starts.begin(), made.starts.end(), made.starts.back() / 2) - made.starts.begin());
  inhalves(made.places.size() >= readinhalves,
           [&](std::size_t half) { sortstrips(half == 0 ? 0 : middle, half == 0 ? middle : strips); });
  return made;
}

ScanSummary PlaceIndex::nearest(GeoPoint point, PlaceSink& sink, std::size_t limit) const {
  const std::vector<NearPlace> chosen = nearestof(point, limit);
  return givenearest(chosen, limit != 0 && strips_.places.size() > limit, file_, sink);
}

std::vector<NearPlace> PlaceIndex::nearestof(GeoPoint point, std::size_t limit) const {
  need(parts_.nearest, "the places nearest a point");
  auto at = [this](std::uint32_t place) {
    return GeoPoint{degrees(positions_[2 * std::size_t{place}]), degrees(positions_[2 * std::size_t{place} + 1])};
  };
  // Longitudes round the Earth, as the distance takes them (strips are
  // sorted by these).
  const double pointaround = aroundtheearth(point.longitude);
  std::vector<NearPlace> chosen;
  if (limit == 0) {
    chosen.reserve(strips_.places.size());
    for (const std::uint32_t place : strips_.places) chosen.push_back({distancekm(point, at(place)), recordof(place)});
    std::sort(chosen.begin(), chosen.end());
    return chosen;
  }
  std::priority_queue<NearPlace> nearest;
  auto full = [&] { return nearest.size() == limit; };
  auto consider = [&](std::uint32_t place) {
    const NearPlace candidate{distancekm(point, at(place)), recordof(place)};
    if (full()) {
      if (!(candidate < nearest.top())) return;
      nearest.pop();
    }
    nearest.push(candidate);
  };
  constexpr double radians = std::numbers::pi / 180;
  // How far in longitude a place of a strip may lie and still be nearer
  // than the farthest chosen: cos(φ1)cos(φ2)sin²(Δλ/2) never exceeds the
  // haversine of the distance. Generous, so that rounding leaves nothing
  // out.
  auto window = [&](double south, double north) {
    if (!full()) return 180.0;
    const double reach = std::sin(nearest.top().distance / (2 * earthradiuskm));
    const double coldest = std::min(std::cos(south * radians), std::cos(north * radians));
    const double ratio = reach * reach / (std::cos(point.latitude * radians) * coldest);
    if (!(ratio < 0.99)) return 180.0;
    return 2 * std::asin(std::sqrt(ratio)) / radians * (1 + 1e-6) + 1e-9;
  };
  auto apart = [&](double around) {  // degrees of longitude, around the Earth either way
    const double east = std::fmod(around - pointaround + 720.0, 360.0);
    return std::min(east, 360.0 - east);
  };
  // A strip: outwards in longitude from the point's, while places may be
  // near enough.
  auto search = [&](std::size_t strip) {
    const std::uint32_t first = strips_.starts[strip];
    const std::uint32_t count = strips_.starts[strip + 1] - first;
    if (count == 0) return;
    const double south = -90 + static_cast<double>(strip) * stripdegrees;
    const double north = south + stripdegrees;
    const auto begin = strips_.places.begin() + first;
    const auto longitudes = strips_.longitudes.begin() + first;
    const auto middle = std::lower_bound(longitudes, longitudes + count, pointaround);
    std::uint32_t east = static_cast<std::uint32_t>(middle - longitudes) % count;
    std::uint32_t west = (east + count - 1) % count;
    // The window changes only with the distance of the farthest chosen.
    double farthest = -1;
    double width = 180.0;
    for (std::uint32_t seen = 0; seen < count; ++seen) {
      const double eastapart = apart(longitudes[east]);
      const double westapart = apart(longitudes[west]);
      if (full() && nearest.top().distance != farthest) {
        farthest = nearest.top().distance;
        width = window(south, north);
      }
      if (std::min(eastapart, westapart) > width) return;
      if (eastapart <= westapart) {
        consider(begin[east]);
        east = (east + 1) % count;
      } else {
        consider(begin[west]);
        west = (west + count - 1) % count;
      }
    }
  };
  // Strips outwards from the point's, the nearer first, until no strip
  // left can hold a nearer place.
  const auto home = static_cast<std::size_t>(std::clamp((point.latitude + 90) / stripdegrees, 0.0,
                                                         static_cast<double>(strips - 1)));
  search(home);
  for (std::size_t step = 1; step < strips; ++step) {
    const bool south = home >= step;
    const bool north = home + step < strips;
    if (!south && !north) break;
    const double southedge = -90 + static_cast<double>(home - step + 1) * stripdegrees;
    const double northedge = -90 + static_cast<double>(home + step) * stripdegrees;
    const bool southnear = south && !(full() && latitudebound(point, southedge) > nearest.top().distance);
    const bool northnear = north && !(full() && latitudebound(point, northedge) > nearest.top().distance);
    if (!southnear && !northnear) break;
    if (southnear) search(home - step);
    if (northnear) search(home + step);
  }
  chosen.resize(nearest.size());
  for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
    *it = nearest.top();
    nearest.pop();
  }
  return chosen;
}

}  // namespace tessavon
