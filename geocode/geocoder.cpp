#include "geocode/geocoder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <utility>

#include "match/namekeys.h"
#include "match/query.h"
#include "match/wholereading.h"
#include "match/readings.h"
#include "placedata/cp936.h"

namespace tessavon {

namespace {

// The hash of a key, as the table of keys takes it.
std::uint32_t hashof(std::string_view key) { return static_cast<std::uint32_t>(keyhash(key) >> 32); }

// Sorts entries, made in file order in two parts, by a key of 64 bits
// (entries of one key in the order given), and notes where the entries of
// each value of the key's top bits begin: by those bits (countingsort),
// then, unless only the buckets are wanted, each bucket, a few entries
// long, sorted whole; the lower and the upper half of the buckets on two
// threads.
template <typename Entry, typename Key>
std::vector<Entry> sortbykey(const std::array<std::vector<Entry>, 2>& parts, unsigned topbits,
                             std::vector<std::uint32_t>& starts, const Key& key, bool twothreads,
                             bool wholly = true) {
  const unsigned shift = 64 - topbits;
  const std::size_t buckets = std::size_t{1} << topbits;
  std::vector<Entry> sorted(parts[0].size() + parts[1].size());
  countingsort(
      {parts[0].size(), parts[1].size()}, buckets,
      [&](std::size_t part, std::size_t i) { return key(parts[part][i]) >> shift; },
      [&](std::size_t at, std::size_t part, std::size_t i) { sorted[at] = parts[part][i]; }, starts, twothreads);
  if (!wholly) return sorted;
  inhalves(twothreads, [&](std::size_t half) {
    auto before = [&key](const Entry& a, const Entry& b) { return key(a) < key(b); };
    for (std::size_t bucket = half == 0 ? 0 : buckets / 2; bucket < (half == 0 ? buckets / 2 : buckets); ++bucket) {
      const auto first = sorted.begin() + starts[bucket];
      const auto last = sorted.begin() + starts[bucket + 1];
      if (last - first > 16) {
        std::stable_sort(first, last, before);
        continue;
      }
      for (auto it = first; it != last; ++it) {  // most buckets hold a few
        const Entry e = *it;
        auto hole = it;
        for (; hole != first && before(e, *(hole - 1)); --hole) *hole = *(hole - 1);
        *hole = e;
      }
    }
  });
  return sorted;
}

}  // namespace

std::string_view statusname(GeocodeStatus status) {
  switch (status) {
    case GeocodeStatus::unique: return "unique";
    case GeocodeStatus::ambiguous: return "ambiguous";
    case GeocodeStatus::notfound: return "not_found";
    case GeocodeStatus::hintconflict: return "hint_conflict";
  }
  return "";
}

namespace {

constexpr unsigned directbits = 18;  // the top bits of a hash where its entries begin
constexpr unsigned seenbits = 22;    // the top bits of a hash that mark it seen
constexpr std::uint64_t twothreads = std::uint64_t{1} << 16;  // places from which keys are made on two threads
constexpr unsigned readingbits = 18;  // the top bits of a reading's key where its entries begin

// The entries of every place, in file order, in two parts, half of the
// places on each of two threads: keysof(place, add) gives add a place's
// keys, and returns false for a place with more than it gives (those go to
// unkeyed); entry(key, place) makes an entry.
template <typename Key, typename Entry, typename KeysOf, typename MakeEntry>
std::array<std::vector<Entry>, 2> entriesinhalves(const PlaceIndex& index, const KeysOf& keysof, const MakeEntry& entry,
                                                  std::vector<std::uint32_t>& unkeyed) {
  const std::uint64_t places = index.places();
  std::array<std::vector<Entry>, 2> parts;
  std::array<std::vector<std::uint32_t>, 2> unkeyedparts;
  inhalves(places >= twothreads, [&](std::size_t half) {
    const auto first = static_cast<std::uint32_t>(half == 0 ? 0 : places / 2);
    const auto last = static_cast<std::uint32_t>(half == 0 ? places / 2 : places);
    // Made here and moved there at the end: the two halves' vectors lie
    // side by side, and growing them both at once would share their line
    // of the cache between the threads.
    std::vector<Entry> entries;
    std::vector<std::uint32_t> unkeyedhere;
    entries.reserve(std::size_t{last - first} * sizeof(Key) / 4);  // a few keys a place, for the readings
    for (std::uint32_t place = first; place < last; ++place) {
      if (!keysof(place, [&entries, &entry, place](Key key) { entries.push_back(entry(key, place)); })) {
        unkeyedhere.push_back(place);
      }
    }
    parts[half] = std::move(entries);
    unkeyedparts[half] = std::move(unkeyedhere);
  });
  unkeyed = std::move(unkeyedparts[0]);
  unkeyed.insert(unkeyed.end(), unkeyedparts[1].begin(), unkeyedparts[1].end());
  return parts;
}

}  // namespace

ReadingKeys makereadingkeys(const PlaceIndex& index) {
  ReadingKeys keys;
  std::atomic<bool> letters = false;
  const auto parts = entriesinhalves<std::uint64_t, ReadingKeys::Entry>(
      index,
      [&index, &letters](std::uint32_t place, const auto& add) {
        thread_local std::vector<std::uint64_t> readings;
        readings.clear();
        bool latin = false;
        const bool all = readingkeys(index.name(place), readings, &latin);
        if (latin) letters.store(true, std::memory_order_relaxed);
        for (const std::uint64_t key : readings) add(key);
        return all;
      },
      [](std::uint64_t key, std::uint32_t place) {
        return ReadingKeys::Entry{static_cast<std::uint32_t>(key >> 32), static_cast<std::uint32_t>(key), place};
      },
      keys.unkeyed);
  keys.entries = sortbykey(parts, readingbits, keys.starts, [](const ReadingKeys::Entry& e) { return e.key(); },
                           index.places() >= twothreads, false);
  keys.letters = letters;
  return keys;
}

Geocoder::Geocoder(const PlaceIndex& index) : index_(index) {}

const NameKeys& Geocoder::namekeys() const {
  std::call_once(namesmade_, [this] {
    // The hashes of the names' keys, each hash's top bits marked seen.
    std::vector<std::uint32_t> none;
    const auto parts = entriesinhalves<std::uint32_t, std::uint64_t>(
        index_,
        [this](std::uint32_t place, const auto& add) {
          const NameKey name = namekey(index_.name(place));
          if (name.size > 0) add(hashof(name.view()));
          return true;
        },
        [](std::uint32_t hash, std::uint32_t place) { return (std::uint64_t{hash} << 32) | place; }, none);
    // Each half's hashes marked, then the marks of both.
    std::array<std::vector<std::uint64_t>, 2> seen;
    inhalves(index_.places() >= twothreads, [&](std::size_t half) {
      seen[half].assign((std::size_t{1} << seenbits) / 64, 0);
      for (const std::uint64_t entry : parts[half]) {
        const auto top = static_cast<std::uint32_t>(entry >> (64 - seenbits));
        seen[half][top >> 6] |= std::uint64_t{1} << (top & 63);
      }
    });
    names_.seen = std::move(seen[0]);
    for (std::size_t i = 0; i < names_.seen.size(); ++i) names_.seen[i] |= seen[1][i];
    names_.bykey = sortbykey(parts, directbits, names_.starts, [](std::uint64_t e) { return e; },
                             index_.places() >= twothreads);
  });
  return names_;
}

const ReadingKeys& Geocoder::readingkeys() const {
  std::call_once(readingsmade_, [this] { readings_ = makereadingkeys(index_); });
  return readings_;
}

std::span<const std::uint64_t> Geocoder::entriesof(const NameKeys& keys, std::uint64_t hash) {
  const std::size_t bucket = hash >> (64 - directbits);
  const auto last = keys.bykey.begin() + keys.starts[bucket + 1];
  const auto first = std::lower_bound(keys.bykey.begin() + keys.starts[bucket], last, hash);
  auto end = first;
  while (end != last && *end >> 32 == hash >> 32) ++end;  // a few
  return {first, end};
}

std::vector<std::uint32_t> Geocoder::lookup(std::string_view wanted) const {
  const std::uint64_t hash = std::uint64_t{hashof(wanted)} << 32;
  std::vector<std::uint32_t> places;
  // Places of one name mostly have the same name field: one that is the
  // same as the last one found needs no key made.
  Bytes found;
  for (const std::uint64_t entry : entriesof(namekeys(), hash)) {
    const auto place = static_cast<std::uint32_t>(entry);
    const Bytes field = index_.name(place);
    if (!found.empty() && std::equal(field.begin(), field.end(), found.begin())) {
      places.push_back(place);
      continue;
    }
    if (namekey(field).view() == wanted) {
      places.push_back(place);
      found = field;
    }
  }
  return places;
}

bool Geocoder::mayname(std::string_view key) const {
  const std::uint32_t top = hashof(key) >> (32 - seenbits);
  return (namekeys().seen[top >> 6] >> (top & 63) & 1) != 0;
}

std::vector<std::uint32_t> Geocoder::suffixed(std::string_view wanted) const {
  std::vector<std::uint32_t> places;
  std::string key(wanted);
  for (const std::string& suffix : suffixkeys()) {
    key.resize(wanted.size());
    key += suffix;
    // Only where the name is read without this suffix: X自治区 is X, not X自治.
    if (stemof(key) != wanted || !mayname(key)) continue;
    const auto found = lookup(key);
    places.insert(places.end(), found.begin(), found.end());
  }
  std::sort(places.begin(), places.end());
  return places;
}

std::vector<std::uint32_t> Geocoder::named(const std::vector<std::string>& keys, const std::optional<CellReading>& reading,
                                           MatchKind& kind, ReadingMemo* memo) const {
  kind = MatchKind::exact;
  // A cell of letters names places only by its reading where no name holds
  // a Latin letter.
  if (reading && !readingkeys().letters) return readwhole(*reading, kind, memo);
  if (keys.empty()) return {};
  const std::string& wanted = keys.front();
  if (auto places = lookup(wanted); !places.empty()) return places;
  // The other forms of its characters: 乾溪 is 干溪 where no 乾溪 is.
  std::vector<std::uint32_t> othernames;
  for (std::size_t k = 1; k < keys.size(); ++k) {
    const auto found = lookup(keys[k]);
    othernames.insert(othernames.end(), found.begin(), found.end());
  }
  if (!othernames.empty()) {
    std::sort(othernames.begin(), othernames.end());
    othernames.erase(std::unique(othernames.begin(), othernames.end()), othernames.end());
    return othernames;
  }
  // 杭州市 for 杭州, 周庄 for 周庄镇.
  std::vector<std::uint32_t> places = suffixed(wanted);
  if (const std::string_view stem = stemof(wanted); !stem.empty()) {
    const auto shorter = lookup(stem);
    places.insert(places.end(), shorter.begin(), shorter.end());
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
  }
  if (!places.empty() || !reading) return places;
  return readwhole(*reading, kind, memo);
}

std::vector<std::uint32_t> Geocoder::readwhole(const CellReading& cell, MatchKind& kind, ReadingMemo* memo) const {
  kind = MatchKind::reading;
  if (const auto* known = memo ? memo->find(cell) : nullptr) return *known;
  std::vector<std::uint32_t> places = readers(cell);
  if (memo) memo->keep(cell, places);
  return places;
}

std::uint64_t ReadingMemo::keyof(const CellReading& cell) {
  if (cell.keyalone) return cell.key;
  // The key tells neither the marks nor v from u: both mixed in.
  std::uint64_t key = cell.key;
  for (std::size_t i = 0; i < cell.letters.size(); ++i) {
    key = (key ^ (static_cast<std::uint64_t>(cell.parted[i]) << 8 | static_cast<unsigned char>(cell.letters[i]))) *
          0x9E3779B97F4A7C15ull;
    key ^= key >> 29;
  }
  return key;
}

const std::vector<std::uint32_t>* ReadingMemo::find(const CellReading& cell) const {
  if (found_.empty()) return nullptr;
  const auto found = found_.find(keyof(cell));
  return found == found_.end() ? nullptr : &found->second;
}

void ReadingMemo::keep(const CellReading& cell, const std::vector<std::uint32_t>& places) {
  // Only readings of many places: the others are found again as fast.
  constexpr std::size_t manyplaces = 8;
  constexpr std::size_t mostplaces = std::size_t{1} << 22;
  if (places.size() < manyplaces) return;
  if (kept_ + places.size() > mostplaces) {
    found_.clear();
    kept_ = 0;
  }
  kept_ += places.size();
  found_.emplace(keyof(cell), places);
}

std::vector<std::uint32_t> Geocoder::readers(const CellReading& cell) const {
  std::vector<std::uint32_t> places;
  const ReadingKeys& keys = readingkeys();
  const std::size_t bucket = cell.key >> (64 - readingbits);
  for (std::uint32_t at = keys.starts[bucket]; at < keys.starts[bucket + 1]; ++at) {
    const ReadingKeys::Entry& entry = keys.entries[at];
    if (entry.key() == cell.key && (cell.keyalone || readsas(index_.name(entry.place), cell))) {
      places.push_back(entry.place);
    }
  }
  for (const std::uint32_t place : keys.unkeyed) {
    if (readsas(index_.name(place), cell)) places.push_back(place);
  }
  // A Latin name that is not pinyin (Hangchow, Peking), whole: the places
  // of its name, and of its name with an administrative suffix.
  if (cell.letters.size() >= minlatinletters) {
    for (const LatinName& latin : latinnames()) {
      if (latin.latin != cell.letters) continue;
      const std::string key = encodecp936(latin.name).bytes;
      for (const auto& found : {lookup(key), suffixed(key)}) places.insert(places.end(), found.begin(), found.end());
    }
  }
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  return places;
}

Geocoded Geocoder::geocode(std::u16string_view cell, const std::vector<std::u16string>& hints) const {
  return settle(cell, textkeys(cell), cellreading(cell), hints, nullptr);
}

std::vector<Geocoded> Geocoder::geocode(const std::vector<GeocodeRow>& rows, ReadingMemo* memo) const {
  // Rows a few at a time, in stages: each stage reads what the one before
  // it asked memory for, and asks for what the next will read (where a
  // name's entries begin, its first entries, their names), for all the
  // rows before any waits. Settling them then finds all that in the cache.
  constexpr std::size_t together = 16;
  std::vector<Geocoded> settled;
  settled.reserve(rows.size());
  std::array<std::vector<std::string>, together> keys;
  std::array<std::optional<CellReading>, together> readings;
  std::array<std::uint64_t, together> hashes{};
  const ReadingKeys* readingkeys = nullptr;
  const NameKeys* names = nullptr;
  for (std::size_t first = 0; first < rows.size(); first += together) {
    const std::size_t count = std::min(together, rows.size() - first);
    for (std::size_t i = 0; i < count; ++i) {
      readings[i] = cellreading(rows[first + i].name);
      if (readings[i] && !readingkeys) readingkeys = &this->readingkeys();
      if (readings[i] && !readingkeys->letters) {
        // Read as pinyin alone: where its key's entries begin.
        keys[i].clear();
        hashes[i] = 0;
        __builtin_prefetch(&readingkeys->starts[readings[i]->key >> (64 - readingbits)]);
        continue;
      }
      if (!names) names = &namekeys();
      keys[i] = textkeys(rows[first + i].name);
      hashes[i] = keys[i].empty() ? 0 : std::uint64_t{hashof(keys[i].front())} << 32;
      __builtin_prefetch(&names->starts[hashes[i] >> (64 - directbits)]);
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (keys[i].empty() && readings[i]) {
        __builtin_prefetch(readingkeys->entries.data() + readingkeys->starts[readings[i]->key >> (64 - readingbits)]);
      } else if (names) {
        __builtin_prefetch(names->bykey.data() + names->starts[hashes[i] >> (64 - directbits)]);
      }
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (keys[i].empty()) continue;
      const auto entries = entriesof(*names, hashes[i]);
      for (const std::uint64_t entry : entries.first(std::min<std::size_t>(entries.size(), 8))) {
        __builtin_prefetch(index_.name(static_cast<std::uint32_t>(entry)).data());
      }
    }
    for (std::size_t i = 0; i < count; ++i) {
      settled.push_back(settle(rows[first + i].name, keys[i], readings[i], rows[first + i].hints, memo));
    }
  }
  return settled;
}

Geocoded Geocoder::settle(std::u16string_view cell, const std::vector<std::string>& keys,
                          const std::optional<CellReading>& reading, const std::vector<std::u16string>& hints,
                          ReadingMemo* memo) const {
  Geocoded result;
  // The whole cell as a name (Chang Sha), else its first word that names
  // places, the others hints.
  MatchKind kind = MatchKind::exact;
  std::vector<std::uint32_t> byname = named(keys, reading, kind, memo);
  std::vector<std::u16string> words;
  if (byname.empty()) words = querywords(cell);
  // As many words as a query is read by, no more: each costs a lookup.
  result.toomanywords = words.size() > QueryMatcher::maxwords;
  if (words.size() > 1 && !result.toomanywords) {
    for (std::size_t i = 0; i < words.size() && byname.empty(); ++i) {
      byname = named(textkeys(words[i]), cellreading(words[i]), kind, memo);
      if (!byname.empty()) words.erase(words.begin() + static_cast<std::ptrdiff_t>(i));
    }
  } else {
    words.clear();
  }
  if (byname.empty()) return result;
  result.kind = kind;
  std::vector<Hint> agreeing;
  for (const auto& hint : hints) {
    if (!foldedtext(hint).empty()) agreeing.emplace_back(hint);
  }
  for (const auto& word : words) agreeing.emplace_back(word);
  if (agreeing.empty()) {  // the notes not read at all
    result.status = byname.size() == 1 ? GeocodeStatus::unique : GeocodeStatus::ambiguous;
    result.candidates = std::move(byname);
    return result;
  }
  // The candidates' notes asked for together, not one wait after another.
  for (const std::uint32_t place : byname) __builtin_prefetch(&index_.notes(place));
  for (const std::uint32_t place : byname) {
    const Notes& notes = index_.notes(place);
    if (std::all_of(agreeing.begin(), agreeing.end(), [&notes](const Hint& hint) { return hint.agrees(notes); })) {
      result.candidates.push_back(place);
    }
  }
  if (result.candidates.empty()) {
    result.status = GeocodeStatus::hintconflict;
    result.candidates = std::move(byname);
  } else {
    result.status = result.candidates.size() == 1 ? GeocodeStatus::unique : GeocodeStatus::ambiguous;
  }
  return result;
}

}  // namespace tessavon
