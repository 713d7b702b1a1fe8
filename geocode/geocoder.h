// Settling a name, as a table of names holds it, on one place: the places
// whose whole name it is, with hints of province, city or county choosing
// among them. Made over an index, so that a name costs a few lookups in
// one table of its names' keys, not a scan.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "index/placeindex.h"
#include "match/wholereading.h"

namespace tessavon {

// How a name was settled: on one place (unique), on the first of several
// (ambiguous), on none (not_found), or on none because the places that
// bear the name lie elsewhere than the hints say (hint_conflict).
enum class GeocodeStatus { unique, ambiguous, notfound, hintconflict };
std::string_view statusname(GeocodeStatus status);

struct Geocoded {
  GeocodeStatus status = GeocodeStatus::notfound;
  // How the name was found: exact (the whole name, or with an
  // administrative suffix taken off or added), or reading (pinyin).
  std::optional<MatchKind> kind;
  // The places the name and hints agree on, in file order (the places of
  // the name where the hints agree with none); the first is the one chosen.
  std::vector<std::uint32_t> candidates;
  // The cell had more words than are read as a name and hints: it was
  // read as one name.
  bool toomanywords = false;
  std::size_t count() const { return status == GeocodeStatus::hintconflict ? 0 : candidates.size(); }
};

// The geocoder's tables of a place file's names: (hash of the key, place)
// pairs sorted, where each value of a hash's top bits begins among them,
// and a bit for each value of a hash's top bits that some key has.
struct NameKeys {
  std::vector<std::uint64_t> bykey;
  std::vector<std::uint32_t> starts;
  std::vector<std::uint64_t> seen;
};

// The keys of the ways the names are read (see wholereading.h) with their
// places, by the values of the keys' top bits (each value's in file order)
// and where each value begins among them, and the places of more readings
// than are made keys, which are looked at for every key.
struct ReadingKeys {
  struct Entry {
    std::uint32_t high;
    std::uint32_t low;
    std::uint32_t place;
    std::uint64_t key() const { return (std::uint64_t{high} << 32) | low; }
  };
  std::vector<Entry> entries;
  std::vector<std::uint32_t> starts;
  std::vector<std::uint32_t> unkeyed;
  bool letters = false;  // whether some name holds a Latin letter
};
ReadingKeys makereadingkeys(const PlaceIndex& index);

// A name cell and its hint cells, as a row of a table holds them.
struct GeocodeRow {
  std::u16string name;
  std::vector<std::u16string> hints;
};

// What a job has found of the readings its cells were, so that a reading
// of many places that repeats in a table (every town whose name is one
// syllable: shan) is worked out once. It keeps a few million places at
// most, then starts over.
class ReadingMemo {
 public:
  const std::vector<std::uint32_t>* find(const CellReading& cell) const;
  void keep(const CellReading& cell, const std::vector<std::uint32_t>& places);

 private:
  static std::uint64_t keyof(const CellReading& cell);
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> found_;
  std::size_t kept_ = 0;
};

class Geocoder {
 public:
  explicit Geocoder(const PlaceIndex& index);

  // The place a name cell and hint cells settle on. A name cell of several
  // words that is no name as a whole (城关镇 河南) is a name and hints: its
  // first word that names places is the name.
  Geocoded geocode(std::u16string_view name, const std::vector<std::u16string>& hints) const;
  // The same for each of many rows, in less time: the first lookups of
  // several rows' names are asked of memory together, so that their waits
  // for it overlap; and a reading that the memo has seen is not looked up
  // again.
  std::vector<Geocoded> geocode(const std::vector<GeocodeRow>& rows, ReadingMemo* memo = nullptr) const;

  const PlaceIndex& index() const { return index_; }

 private:
  // The places whose whole name is this one, by each way of finding it in
  // turn: as it is; with an administrative suffix taken off or added; read
  // as pinyin in whole syllables, or as a Latin name.
  // Keys are the name's (textkeys), reading the name's as a reading.
  std::vector<std::uint32_t> named(const std::vector<std::string>& keys, const std::optional<CellReading>& reading,
                                   MatchKind& kind, ReadingMemo* memo) const;
  Geocoded settle(std::u16string_view cell, const std::vector<std::string>& keys,
                  const std::optional<CellReading>& reading, const std::vector<std::u16string>& hints,
                  ReadingMemo* memo) const;
  // The entries of a table of keys whose hash (their top half) is this
  // one, in file order.
  static std::span<const std::uint64_t> entriesof(const NameKeys& keys, std::uint64_t hash);
  // The places whose names' keys are this one, in file order.
  std::vector<std::uint32_t> lookup(std::string_view key) const;
  // The places whose names are this one with an administrative suffix
  // added (杭州市 for 杭州), in file order.
  std::vector<std::uint32_t> suffixed(std::string_view key) const;
  // Whether some name may have this key: false for most keys that none
  // has, told by one bit in a small table, not by the large one.
  bool mayname(std::string_view key) const;

  // The places whose names the cell reads whole (see wholereading.h), in
  // file order: from the memo where it has them, and kept there.
  std::vector<std::uint32_t> readwhole(const CellReading& cell, MatchKind& kind, ReadingMemo* memo) const;
  std::vector<std::uint32_t> readers(const CellReading& cell) const;
  // The keys of the names, made when a cell is first looked up by them;
  // the keys of the names' readings, made when a cell is first read as
  // pinyin. A cell of letters alone is looked up by the names' keys too
  // only where some name holds a Latin letter.
  const NameKeys& namekeys() const;
  const ReadingKeys& readingkeys() const;

  const PlaceIndex& index_;
  mutable std::once_flag namesmade_;
  mutable NameKeys names_;
  mutable std::once_flag readingsmade_;
  mutable ReadingKeys readings_;
};

}  // namespace tessavon
