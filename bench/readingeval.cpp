// readingeval SAMPLE_CSV CITIES500 UNIHAN_READINGS [FAILURES]: how well the wide match
// finds the towns of a place table by their pinyin, measured against an
// independent romanisation: GeoNames' names of the same towns (cities500.txt
// of geonames.org, which is not part of this project).
//
// For every town of the table that GeoNames has at the same point under the
// same name, two queries are made of GeoNames' romanised name: its letters
// (full pinyin, "zongzhai") and the first letter of each syllable
// (initials, "zz"). Each query is matched against every name of the table
// in the lookup's order, and the town counts as found when it is among the
// first 20 places listed. Queries that more than 20 other places match
// as well are counted apart: no list of 20 can be sure to hold the town.
// Of the places listed that GeoNames romanises too, the share that the
// query is a reading of, read as GeoNames' syllables, is the precision.
//
// Towns whose GeoNames name reads a character other than by its commonest
// reading are counted apart, all of them, and those whose every syllable
// is some reading of its character in UNIHAN_READINGS (Unihan_Readings.txt,
// any field, the Hanyu Da Zidian's rare readings too): GeoNames misspells
// some names (族 as zhu), and those cannot be found by any dictionary.
//
// FAILURES, when given, receives the towns not found, one a line, and
// FAILURES.listed the places listed that the query is no reading of.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "match/matcher.h"
#include "match/readings.h"
#include "placedata/cp936.h"
#include "placedata/text.h"

namespace {

using namespace tessavon;

std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(line);
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (!line.empty() && line.back() == separator) parts.emplace_back();
  return parts;
}

struct Town {
  std::u16string name;   // the table's name
  std::string field;     // its 20-byte name field
  std::string kind;
  double latitude = 0;
  double longitude = 0;
  std::string romanised;                // GeoNames' name, empty when not joined
  std::vector<std::string> syllables;  // the romanised name a character each
};

// The 20-byte name field of a name, cut at a character boundary as the
// import cuts it.
std::string namefield(const std::u16string& name) {
  std::string bytes = encodecp936(name).bytes;
  std::size_t keep = 0;
  while (keep < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[keep]);
    const std::size_t width = lead >= 0x81 && lead <= 0xFE ? 2 : 1;
    if (keep + width > 20) break;
    keep += width;
  }
  bytes.resize(keep);
  bytes.resize(20, ' ');
  return bytes;
}

// Lower-case letters of a romanised name, and where its words and
// apostrophes put syllable boundaries.
struct Romanised {
  std::string letters;
  std::set<std::size_t> boundaries;
};

Romanised lettersof(const std::string& text) {
  Romanised out;
  for (const char c : text) {
    if (std::isalpha(static_cast<unsigned char>(c))) {
      out.letters += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!out.letters.empty()) {
      out.boundaries.insert(out.letters.size());
    }
  }
  return out;
}

// Splits the letters into one syllable for each of the first count
// characters of name, preferring a reading of each character where there
// is one; nothing when no split into known syllables exists.
std::optional<std::vector<std::string>> segment(const Romanised& text, const std::u16string& name,
                                                std::size_t count,
                                                const std::set<std::string>& inventory) {
  std::map<std::pair<std::size_t, std::size_t>, bool> dead;
  std::vector<std::string> out;
  auto go = [&](auto&& self, std::size_t at, std::size_t character) -> bool {
    if (character == count) return at == text.letters.size();
    if (at == text.letters.size() || dead.contains({at, character})) return false;
    std::vector<std::string> tries;
    for (const auto syllable : readingsof(name[character])) {
      tries.emplace_back(syllabletext(syllable));
    }
    for (std::size_t length = 1; length <= 6 && at + length <= text.letters.size(); ++length) {
      tries.push_back(text.letters.substr(at, length));
    }
    for (const auto& syllable : tries) {
      if (text.letters.compare(at, syllable.size(), syllable) != 0) continue;
      if (!inventory.contains(syllable)) continue;
      bool crosses = false;
      for (std::size_t b = at + 1; b < at + syllable.size(); ++b) crosses |= text.boundaries.contains(b);
      if (crosses) continue;
      out.push_back(syllable);
      if (self(self, at + syllable.size(), character + 1)) return true;
      out.pop_back();
    }
    dead[{at, character}] = true;
    return false;
  };
  if (go(go, 0, 0)) return out;
  return std::nullopt;
}

// Whether the query is a reading of the beginning of a name read as these
// syllables: each syllable whole or as its initial (z or zh for zhang), the
// last one the query reaches perhaps cut short.
bool readsas(const std::string& query, const std::vector<std::string>& syllables) {
  std::set<std::size_t> at{0};
  for (const auto& syllable : syllables) {
    std::set<std::size_t> next;
    for (const std::size_t j : at) {
      std::size_t same = 0;
      while (same < syllable.size() && j + same < query.size() &&
             (syllable[same] == query[j + same] || (syllable[same] == 'v' && query[j + same] == 'u'))) {
        ++same;
      }
      if (j + same == query.size() && same > 0) return true;
      if (same == syllable.size()) next.insert(j + same);
      if (same >= 1) next.insert(j + 1);
      if (same >= 2 && syllable[1] == 'h' && std::string("zcs").find(syllable[0]) != std::string::npos) {
        next.insert(j + 2);
      }
    }
    if (next.contains(query.size())) return true;
    at = std::move(next);
  }
  return false;
}

struct Tally {
  std::size_t queries = 0;
  std::size_t found = 0;
  std::size_t crowded = 0;  // more than 20 others match too
  std::size_t crowdedfound = 0;
  std::size_t listed = 0;  // listed places that GeoNames romanises
  std::size_t true_ = 0;   // ... whose romanisation the query begins
  void print(const char* what) const {
    const std::size_t clear = queries - crowded;
    std::printf("%-34s %6zu queries: %6zu of %6zu found (%.2f%%); %zu crowded, %zu of them found; "
                "precision %zu of %zu (%.2f%%)\n",
                what, queries, found - crowdedfound, clear,
                clear ? 100.0 * static_cast<double>(found - crowdedfound) / static_cast<double>(clear) : 0.0,
                crowded, crowdedfound, true_, listed,
                listed ? 100.0 * static_cast<double>(true_) / static_cast<double>(listed) : 0.0);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: readingeval SAMPLE_CSV CITIES500 UNIHAN_READINGS [FAILURES]\n";
    return 2;
  }
  // The table.
  std::vector<Town> towns;
  {
    std::ifstream in(argv[1]);
    std::string line;
    std::getline(in, line);
    const auto header = split(line, ',');
    const auto kindcolumn = std::find(header.begin(), header.end(), "kind") - header.begin();
    while (std::getline(in, line)) {
      const auto parts = split(line, ',');
      Town town;
      town.name = fromutf8(parts[0]).value();
      town.field = namefield(town.name);
      town.latitude = std::stod(parts[1]);
      town.longitude = std::stod(parts[2]);
      if (static_cast<std::size_t>(kindcolumn) < parts.size()) town.kind = parts[static_cast<std::size_t>(kindcolumn)];
      towns.push_back(std::move(town));
    }
  }
  // Every reading Unihan knows of a character.
  std::map<char16_t, std::set<std::string>> dictionary;
  {
    std::ifstream in(argv[3]);
    std::string line;
    while (std::getline(in, line)) {
      const auto parts = split(line, '\t');
      if (parts.size() != 3 || !parts[0].starts_with("U+")) continue;
      if (parts[1] != "kMandarin" && parts[1] != "kXHC1983" && parts[1] != "kTGHZ2013" &&
          parts[1] != "kHanyuPinlu" && parts[1] != "kHanyuPinyin") {
        continue;
      }
      const auto code = std::stoul(parts[0].substr(2), nullptr, 16);
      if (code > 0xFFFF) continue;
      for (std::string entry : split(parts[2], ' ')) {
        entry = entry.substr(entry.rfind(':') + 1);
        entry = entry.substr(0, entry.find('('));
        for (const auto& reading : split(entry, ',')) {
          std::string plain;
          for (const char16_t c : fromutf8(reading).value()) {
            const char16_t folded = foldcharacter(c);
            if (folded >= 'a' && folded <= 'z') plain += static_cast<char>(folded);
          }
          dictionary[static_cast<char16_t>(code)].insert(plain);
        }
      }
    }
  }
  std::set<std::string> inventory;
  for (std::uint16_t s = 1; s <= syllablecount(); ++s) inventory.emplace(syllabletext(s));

  // GeoNames' Chinese places by their point.
  std::map<std::pair<long, long>, std::vector<std::vector<std::string>>> geonames;
  auto key = [](double latitude, double longitude) {
    return std::pair{std::lround(latitude * 1000), std::lround(longitude * 1000)};
  };
  {
    std::ifstream in(argv[2]);
    std::string line;
    while (std::getline(in, line)) {
      auto parts = split(line, '\t');
      if (parts.size() < 9 || parts[8] != "CN") continue;
      geonames[key(std::stod(parts[4]), std::stod(parts[5]))].push_back(std::move(parts));
    }
  }
  std::size_t joined = 0;
  std::size_t unsegmented = 0;
  for (Town& town : towns) {
    const auto found = geonames.find(key(town.latitude, town.longitude));
    if (found == geonames.end()) continue;
    const std::string utf8 = toutf8(town.name);
    std::u16string han;
    for (const char16_t c : town.name) {
      if (ishan(c)) han += foldcharacter(c);
    }
    // GeoNames lists a place's Latin names among its alternate names: take
    // the one that spells this name best, a syllable a character, the
    // most syllables read as some reading of their character.
    std::size_t best = 0;
    bool any = false;
    for (const auto& entry : found->second) {
      const auto alternates = split(entry[3], ',');
      if (entry[1] != toutf8(town.name) &&
          std::find(alternates.begin(), alternates.end(), toutf8(town.name)) == alternates.end()) {
        continue;
      }
      any = true;
      std::vector<std::string> candidates{entry[2], entry[1]};
      for (const auto& alternate : alternates) {
        if (!alternate.empty() && std::isupper(static_cast<unsigned char>(alternate[0])) &&
            std::all_of(alternate.begin(), alternate.end(),
                        [](char c) { return c > 0 && (std::isalpha(c) || c == ' ' || c == '\'' || c == '-'); })) {
          candidates.push_back(alternate);
        }
      }
      for (const auto& candidate : candidates) {
        const Romanised text = lettersof(candidate);
        for (std::size_t count = han.size(); count > 0; --count) {
          const auto syllables = segment(text, han, count, inventory);
          if (!syllables) continue;
          std::size_t score = 1;
          for (std::size_t k = 0; k < count; ++k) {
            for (const auto r : readingsof(han[k])) score += syllabletext(r) == (*syllables)[k] ? 2 : 0;
          }
          score = score * 32 + count;
          if (score > best) {
            best = score;
            town.romanised = text.letters;
            town.syllables = *syllables;
          }
        }
      }
    }
    if (any && town.romanised.empty()) ++unsegmented;
    if (!town.romanised.empty()) ++joined;
  }
  std::printf("%zu places, %zu romanised by GeoNames (%zu more joined but not split into syllables)\n",
              towns.size(), joined, unsegmented);

  std::ofstream failures;
  std::ofstream falselisted;
  if (argc > 4) {
    failures.open(argv[4]);
    falselisted.open(std::string(argv[4]) + ".listed");
  }
  Tally fullpinyin, initials, fullrare, initialsrare, fullrareknown, initialsrareknown;
  for (std::size_t t = 0; t < towns.size(); ++t) {
    const Town& town = towns[t];
    if (town.kind != "town" || town.romanised.empty()) continue;
    // A reading that differs from the commonest reading of a character.
    bool rare = false;
    bool known = true;
    for (std::size_t k = 0; k < town.syllables.size(); ++k) {
      const auto readings = readingsof(town.name[k]);
      rare |= readings.empty() || syllabletext(readings[0]) != town.syllables[k];
      known &= dictionary[foldcharacter(town.name[k])].contains(town.syllables[k]) ||
               dictionary[town.name[k]].contains(town.syllables[k]);
    }
    std::string initialquery;
    for (const auto& s : town.syllables) initialquery += s[0];
    for (const auto& [query, tally, raretally, knowntally, isinitials] :
         {std::tuple{town.romanised, &fullpinyin, &fullrare, &fullrareknown, false},
          std::tuple{initialquery, &initials, &initialsrare, &initialsrareknown, true}}) {
      const NameMatcher matcher(fromutf8(query).value(), Matching::wide);
      // Listed as a lookup lists them: exact, each fit of a reading, contains.
      std::vector<std::size_t> bykind[Match::fits + 2];
      for (std::size_t p = 0; p < towns.size(); ++p) {
        const auto& field = towns[p].field;
        const auto match = matcher.match(Bytes(reinterpret_cast<const unsigned char*>(field.data()), field.size()));
        if (!match) continue;
        const std::size_t rank = match->kind == MatchKind::exact     ? 0
                                 : match->kind == MatchKind::reading ? 1 + match->fit
                                                                     : Match::fits + 1;
        bykind[rank].push_back(p);
      }
      std::vector<std::size_t> listed;
      std::size_t all = 0;
      for (const auto& kind : bykind) {
        all += kind.size();
        for (const std::size_t p : kind) {
          if (listed.size() < 20) listed.push_back(p);
        }
      }
      const bool found = std::find(listed.begin(), listed.end(), t) != listed.end();
      const bool matched = std::any_of(std::begin(bykind), std::end(bykind), [t](const auto& kind) {
        return std::find(kind.begin(), kind.end(), t) != kind.end();
      });
      const bool crowded = all - (matched ? 1 : 0) >= 20;
      for (Tally* tallied : {tally, rare ? raretally : nullptr, rare && known ? knowntally : nullptr}) {
        if (!tallied) continue;
        ++tallied->queries;
        tallied->found += found;
        tallied->crowded += crowded;
        tallied->crowdedfound += crowded && found;
        for (const std::size_t p : listed) {
          const Town& other = towns[p];
          if (other.romanised.empty()) continue;
          ++tallied->listed;
          const bool reads = readsas(query, other.syllables);
          tallied->true_ += reads;
          if (!reads && tallied == tally && falselisted.is_open()) {
            falselisted << query << '\t' << toutf8(town.name) << '\t' << toutf8(other.name);
            for (const auto& s : other.syllables) falselisted << ' ' << s;
            falselisted << '\n';
          }
        }
      }
      if (!matched && failures.is_open()) {
        failures << (isinitials ? "initials " : "full     ") << toutf8(town.name) << '\t' << query;
        for (const auto& s : town.syllables) failures << ' ' << s;
        failures << '\n';
      }
    }
  }
  fullpinyin.print("full pinyin");
  initials.print("initials");
  fullrare.print("full pinyin, less common reading");
  initialsrare.print("initials, less common reading");
  fullrareknown.print("  ... a reading Unihan knows, full");
  initialsrareknown.print("  ... a reading Unihan knows, initials");
  return 0;
}
