// Settling a name, as a table of names holds it, on one place: the places
// whose whole name it is, with hints of province, city or county choosing
// among them. Made over an index, so that a name costs a few lookups in
// one table of its names' keys, not a scan.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "index/placeindex.h"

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

// A name cell and its hint cells, as a row of a table holds them.
struct GeocodeRow {
  std::u16string name;
  std::vector<std::u16string> hints;
};

class Geocoder {
 public:
  explicit Geocoder(PlaceIndex& index);

  // The place a name cell and hint cells settle on. A name cell of several
  // words that is no name as a whole (城关镇 河南) is a name and hints: its
  // first word that names places is the name.
  Geocoded geocode(std::u16string_view name, const std::vector<std::u16string>& hints) const;
  // The same for each of many rows, in less time: the first lookups of
  // several rows' names are asked of memory together, so that their waits
  // for it overlap.
  std::vector<Geocoded> geocode(const std::vector<GeocodeRow>& rows) const;

  PlaceIndex& index() const { return index_; }

 private:
  // The places whose whole name is this one, by each way of finding it in
  // turn: as it is; with an administrative suffix taken off or added; read
  // as pinyin.
  // Keys are the name's (textkeys).
  std::vector<std::uint32_t> named(std::u16string_view name, const std::vector<std::string>& keys,
                                   MatchKind& kind) const;
  Geocoded settle(std::u16string_view cell, const std::vector<std::string>& keys,
                  const std::vector<std::u16string>& hints) const;
  // The entries of the table of keys whose hash (their top half) is this
  // one, in file order.
  std::span<const std::uint64_t> entriesof(std::uint64_t hash) const;
  // The places whose names' keys are this one, in file order.
  std::vector<std::uint32_t> lookup(std::string_view key) const;
  // The places whose names are this one with an administrative suffix
  // added (杭州市 for 杭州), in file order.
  std::vector<std::uint32_t> suffixed(std::string_view key) const;
  // Whether some name may have this key: false for most keys that none
  // has, told by one bit in a small table, not by the large one.
  bool mayname(std::string_view key) const;

  PlaceIndex& index_;
  NameKeys keys_;
};

}  // namespace tessavon
