#include "geocode/geocoder.h"

#include <algorithm>
#include <array>

#include "match/query.h"
#include "match/readings.h"
#include "placedata/cp936.h"

namespace tessavon {

namespace {

constexpr std::uint16_t dropped = 0;
constexpr std::uint16_t unwritable = 0xFFFF;

// What each CP936 character is in a key: its folded character in CP936,
// one byte (below 0x100) or two; dropped for white space and the like.
struct KeyCodes {
  std::array<std::uint16_t, 0x100> single{};
  std::vector<std::uint16_t> pair = std::vector<std::uint16_t>(0x10000, unwritable);
};

std::uint16_t keycode(char16_t c) {
  const char16_t folded = foldcharacter(c);
  if (folded == 0) return dropped;
  const std::string bytes = encodecp936(std::u16string_view(&folded, 1)).bytes;
  if (bytes.empty()) return unwritable;
  if (bytes.size() == 1) return static_cast<unsigned char>(bytes[0]);
  return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[0]) << 8) | static_cast<unsigned char>(bytes[1]));
}

const KeyCodes& keycodes() {
  static const KeyCodes codes = [] {
    KeyCodes table;
    for (unsigned byte = 0; byte < 0x100; ++byte) {
      const unsigned char bytes[] = {static_cast<unsigned char>(byte)};
      std::size_t i = 0;
      table.single[byte] = keycode(decodecharacter(Bytes(bytes, 1), i));
    }
    for (unsigned code = 0x8100; code < 0x10000; ++code) {
      if (!NameFilter::onecharacter(code)) continue;
      const unsigned char bytes[] = {static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code & 0xFF)};
      std::size_t i = 0;
      table.pair[code] = keycode(decodecharacter(Bytes(bytes, 2), i));
    }
    return table;
  }();
  return codes;
}

void append(std::string& key, std::uint16_t code) {
  if (code == dropped) return;
  if (code < 0x100) {
    key += static_cast<char>(code);
  } else {
    key += static_cast<char>(code >> 8);
    key += static_cast<char>(code & 0xFF);
  }
}

// The key of a text: its folded characters in CP936; empty when one
// cannot be written in CP936 (no name can hold it).
std::string textkey(std::u16string_view text) {
  std::string key;
  for (const char16_t c : text) {
    const std::uint16_t code = keycode(c);
    if (code == unwritable) return {};
    append(key, code);
  }
  return key;
}

std::uint64_t hashof(std::string_view key) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char byte : key) hash = (hash ^ static_cast<unsigned char>(byte)) * 1099511628211ull;
  return hash ^ (hash >> 32);
}

std::size_t slotof(std::string_view key, std::size_t slots) {
  return static_cast<std::size_t>((static_cast<unsigned __int128>(hashof(key)) * slots) >> 64);
}

// The key without an administrative suffix at its end, or empty.
std::string_view stemof(std::string_view key) {
  static const std::vector<std::string> suffixes = [] {
    std::vector<std::string> encoded;
    for (const std::u16string_view suffix : adminsuffixes()) encoded.push_back(encodecp936(suffix).bytes);
    return encoded;
  }();
  for (const std::string& suffix : suffixes) {
    if (key.size() > suffix.size() && key.ends_with(suffix)) return key.substr(0, key.size() - suffix.size());
  }
  return {};
}

void insert(std::vector<std::uint32_t>& table, std::string_view key, std::uint32_t place) {
  for (std::size_t slot = slotof(key, table.size());; slot = slot + 1 == table.size() ? 0 : slot + 1) {
    if (table[slot] == 0) {
      table[slot] = place + 1;
      return;
    }
  }
}

bool hasletters(std::u16string_view text) {
  return std::any_of(text.begin(), text.end(), [](char16_t c) {
    const char16_t folded = foldcharacter(c);
    return folded >= u'a' && folded <= u'z';
  });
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

std::string Geocoder::key(Bytes name) const {
  const KeyCodes& codes = keycodes();
  std::string key;
  for (std::size_t i = 0; i < name.size();) {
    const unsigned lead = name[i];
    if (lead >= 0x81 && lead <= 0xFE && i + 1 < name.size() && NameFilter::onecharacter((lead << 8) | name[i + 1])) {
      append(key, codes.pair[(lead << 8) | name[i + 1]]);
      i += 2;
    } else if (lead >= 0x81 && lead <= 0xFE) {
      decodecharacter(name, i);  // a bad sequence: U+FFFD, which no query holds
      append(key, unwritable);
    } else {
      append(key, codes.single[lead]);
      ++i;
    }
  }
  return key;
}

Geocoder::Geocoder(PlaceIndex& index) : index_(index) {
  const auto places = static_cast<std::uint32_t>(index.places());
  // A third more slots than places: short probes, little room.
  bykey_.assign(places + places / 3 + 1, 0);
  bystem_.assign(places + places / 3 + 1, 0);
  for (std::uint32_t place = 0; place < places; ++place) {
    const std::string name = key(index.name(place));
    if (name.empty()) continue;
    insert(bykey_, name, place);
    if (const std::string_view stem = stemof(name); !stem.empty()) insert(bystem_, stem, place);
  }
}

std::vector<std::uint32_t> Geocoder::lookup(const std::string& wanted, bool stems) const {
  const std::vector<std::uint32_t>& table = stems ? bystem_ : bykey_;
  std::vector<std::uint32_t> places;
  for (std::size_t slot = slotof(wanted, table.size()); table[slot] != 0;
       slot = slot + 1 == table.size() ? 0 : slot + 1) {
    const std::uint32_t place = table[slot] - 1;
    const std::string name = key(index_.name(place));
    if ((stems ? stemof(name) : std::string_view(name)) == wanted) places.push_back(place);
  }
  std::sort(places.begin(), places.end());
  return places;
}

std::vector<std::uint32_t> Geocoder::named(std::u16string_view name, MatchKind& kind) const {
  kind = MatchKind::exact;
  const std::string wanted = textkey(name);
  if (wanted.empty()) return {};
  if (auto places = lookup(wanted, false); !places.empty()) return places;
  // 杭州市 for 杭州, 周庄 for 周庄镇.
  std::vector<std::uint32_t> places = lookup(wanted, true);
  if (const std::string_view stem = stemof(wanted); !stem.empty()) {
    const auto shorter = lookup(std::string(stem), false);
    places.insert(places.end(), shorter.begin(), shorter.end());
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
  }
  if (!places.empty() || !hasletters(name)) return places;
  kind = MatchKind::reading;
  const NameMatcher matcher(name, Matching::wide);
  for (const std::uint32_t place : index_.candidates({matcher.filter(MatchKind::reading)})) {
    if (matcher.wholereading(index_.name(place))) places.push_back(place);
  }
  return places;
}

Geocoded Geocoder::geocode(std::u16string_view cell, const std::vector<std::u16string>& hints) const {
  Geocoded result;
  // The whole cell as a name (Chang Sha), else its first word that names
  // places, the others hints.
  MatchKind kind = MatchKind::exact;
  std::vector<std::uint32_t> byname = named(cell, kind);
  std::vector<std::u16string> words;
  if (byname.empty()) words = querywords(cell);
  if (words.size() > 1) {
    for (std::size_t i = 0; i < words.size() && byname.empty(); ++i) {
      byname = named(words[i], kind);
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
  for (const std::uint32_t place : byname) {
    const Notes& notes = index_.notes(place);
    if (std::all_of(agreeing.begin(), agreeing.end(), [&notes](const Hint& hint) { return hint.agrees(notes); })) {
      result.candidates.push_back(place);
    }
  }
  if (result.candidates.empty()) {
    result.status = GeocodeStatus::hintconflict;
    result.candidates = byname;
  } else {
    result.status = result.candidates.size() == 1 ? GeocodeStatus::unique : GeocodeStatus::ambiguous;
  }
  return result;
}

}  // namespace tessavon
