#include "match/readings.h"

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "match/latinfold.h"
#include "match/readingtables.h"
#include "placedata/text.h"

namespace tessavon {

namespace {

using namespace readingtables;

#include "readings.inc"

struct CharacterInfo {
  char16_t folded = 0;
  std::uint16_t first = 0;
  std::uint8_t count = 0;
  bool beginsword = false;
};

bool isblank(char16_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200B) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

char16_t foldlatin(char16_t c) {
  if (c >= 0xFF01 && c <= 0xFF5E) c = static_cast<char16_t>(c - 0xFF01 + 0x21);  // full width
  if (c >= 'A' && c <= 'Z') return static_cast<char16_t>(c - 'A' + 'a');
  if (c == '\'' || c == 0x2018 || c == 0x2019 || c == 0x02BC || c == 0x00B7 || c == 0x30FB ||
      c == 0x2027 || isblank(c)) {
    return 0;
  }
  if (const char letter = toneless(c)) return static_cast<char16_t>(letter);
  return c;
}

const std::vector<CharacterInfo>& characterinfo() {
  static const std::vector<CharacterInfo> table = [] {
    std::vector<CharacterInfo> info(0x10000);
    for (std::size_t c = 0; c < info.size(); ++c) info[c].folded = foldlatin(static_cast<char16_t>(c));
    for (const Fold& fold : folds) info[fold.from].folded = fold.to;
    for (const CharacterReadings& readings : characters) {
      info[readings.character].first = readings.first;
      info[readings.character].count = readings.count;
    }
    for (const PlaceWord& word : placewords) info[word.word[0]].beginsword = true;
    return info;
  }();
  return table;
}

const std::vector<PlaceWordReading>& wordreadings() {
  static const std::vector<PlaceWordReading> words = [] {
    std::vector<PlaceWordReading> list;
    for (const PlaceWord& word : placewords) {
      list.push_back({word.word, std::span(readinglist + word.first, word.word.size())});
    }
    return list;
  }();
  return words;
}

}  // namespace

char16_t foldcharacter(char16_t c) { return characterinfo()[c].folded; }

std::u16string otherforms(char16_t c) {
  std::u16string forms;
  const auto [begin, end] = std::equal_range(std::begin(otherformlist), std::end(otherformlist),
                                             Fold{c, 0}, [](const Fold& a, const Fold& b) { return a.from < b.from; });
  for (auto it = begin; it != end; ++it) forms += it->to;
  return forms;
}

bool ishan(char16_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0xF900 && c <= 0xFAFF) || c == 0x3007;
}

std::span<const std::uint16_t> readingsof(char16_t c) {
  const CharacterInfo& info = characterinfo()[c];
  return {readinglist + info.first, info.count};
}

std::size_t syllablecount() { return std::size(syllables) - 1; }

std::string_view syllabletext(std::uint16_t syllable) { return syllables[syllable]; }

std::span<const PlaceWordReading> placewordreadings() { return wordreadings(); }

bool beginsplaceword(char16_t folded) { return characterinfo()[folded].beginsword; }

PlaceWordSyllables placewordsyllables(std::u16string_view folded) {
  PlaceWordSyllables extra{};
  for (std::size_t k = 0; k < folded.size() && k < extra.size(); ++k) {
    if (!beginsplaceword(folded[k])) continue;
    for (const PlaceWordReading& word : placewordreadings()) {
      if (folded.substr(k).starts_with(word.word) && k + word.word.size() <= extra.size()) {
        for (std::size_t t = 0; t < word.word.size(); ++t) extra[k + t] = word.syllables[t];
      }
    }
  }
  return extra;
}

std::span<const LatinName> latinnames() {
  // name,kind,latin with Latin names split by ";", made part of the
  // program at build time.
  static const std::vector<LatinName> names = [] {
    static constexpr unsigned char table[] = {
#include "latinnames.inc"
    };
    std::vector<LatinName> list;
    std::istringstream lines(std::string(reinterpret_cast<const char*>(table), sizeof table));
    std::string line;
    std::getline(lines, line);  // header
    while (std::getline(lines, line)) {
      const std::size_t first = line.find(',');
      const std::size_t second = line.find(',', first + 1);
      if (first == std::string::npos || second == std::string::npos) continue;
      std::u16string name;
      for (const char16_t c : fromutf8(line.substr(0, first)).value_or(u"")) {
        if (const char16_t folded = foldcharacter(c)) name += folded;
      }
      std::istringstream latins(line.substr(second + 1));
      for (std::string latin; std::getline(latins, latin, ';');) {
        std::string letters;
        for (const char c : latin) {
          if (c >= 'A' && c <= 'Z') letters += static_cast<char>(c - 'A' + 'a');
          if (c >= 'a' && c <= 'z') letters += c;
        }
        if (!letters.empty() && !name.empty()) list.push_back({letters, name});
      }
    }
    return list;
  }();
  return names;
}

}  // namespace tessavon
