#include "match/wholereading.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "match/matcher.h"
#include "match/readings.h"
#include "placedata/placefile.h"

namespace tessavon {

namespace {

// A character may be read as a syllable, or a Latin letter as itself: its
// letters, and the same with ü (v) as u, as keys take them.
struct Reading {
  std::string_view text;
  std::string keytext;
};

std::string keytextof(std::string_view text) {
  std::string keytext(text);
  std::replace(keytext.begin(), keytext.end(), 'v', 'u');
  return keytext;
}

// Every syllable by its number, then the letters a to z.
const std::vector<Reading>& readings() {
  static const std::vector<Reading> all = [] {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz";
    std::vector<Reading> made(syllablecount() + 1);
    for (std::size_t s = 1; s <= syllablecount(); ++s) {
      const std::string_view text = syllabletext(static_cast<std::uint16_t>(s));
      made[s] = {text, keytextof(text)};
    }
    for (std::size_t i = 0; i < 26; ++i) {
      const std::string_view text(letters + i, 1);
      made.push_back({text, keytextof(text)});
    }
    return made;
  }();
  return all;
}

// The key of letters (ü as u already): a hash of 64 bits, so that two
// readings of one key are one reading but once in billions of billions.
std::uint64_t keyof(std::string_view letters) { return keyhash(letters); }

// A name's characters as readings: each character's ways of being read,
// how many of them can be read at all (from the first on), and how many
// the name has without its administrative suffix.
constexpr std::size_t mostways = 8;
struct Characters {
  std::array<std::array<const Reading*, mostways>, fields::name.width> ways;  // the first count[k] of each
  std::array<std::uint8_t, fields::name.width> count{};
  std::size_t readable = 0;
  std::size_t all = 0;
  std::size_t stem = 0;
  bool latin = false;  // some character folds to a Latin letter
};

// What a character of CP936 is to a reading, by its code (a byte below
// 0x80, else its two bytes): the character it folds to (0: left out), its
// ways of being read, from a syllable's own reading to a Latin letter's,
// and whether a place word may begin with it. Made once, so that a name is
// read from its bytes without decoding, folding and looking up each.
struct CodeReading {
  char16_t folded = 0;
  char16_t original = 0;
  std::uint32_t first = 0;  // in ways
  std::uint8_t count = 0;
  bool beginsword = false;
};
struct CodeReadings {
  std::vector<CodeReading> codes = std::vector<CodeReading>(0x10000);
  std::vector<const Reading*> ways;
};

const CodeReadings& codereadings() {
  static const CodeReadings table = [] {
    CodeReadings made;
    const std::vector<Reading>& all = readings();
    auto describe = [&](char16_t c) {
      CodeReading code;
      code.original = c;
      code.folded = foldcharacter(c);
      code.first = static_cast<std::uint32_t>(made.ways.size());
      code.beginsword = code.folded != 0 && beginsplaceword(code.folded);
      std::span<const std::uint16_t> syllables = readingsof(c);
      if (syllables.empty()) syllables = readingsof(code.folded);
      for (const std::uint16_t syllable : syllables.first(std::min<std::size_t>(syllables.size(), mostways))) {
        made.ways.push_back(&all[syllable]);
        ++code.count;
      }
      if (code.folded >= u'a' && code.folded <= u'z' && code.count < mostways) {
        made.ways.push_back(&all[syllablecount() + 1 + (code.folded - u'a')]);
        ++code.count;
      }
      return code;
    };
    for (unsigned byte = 0; byte < 0x80; ++byte) made.codes[byte] = describe(static_cast<char16_t>(byte));
    for (unsigned code = 0x8100; code < 0x10000; ++code) {
      if (!NameFilter::onecharacter(code)) continue;
      const unsigned char bytes[] = {static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code & 0xFF)};
      std::size_t i = 0;
      made.codes[code] = describe(decodecharacter(Bytes(bytes, 2), i));
    }
    return made;
  }();
  return table;
}

Characters charactersof(Bytes name) {
  const CodeReadings& table = codereadings();
  // At most a character a byte of the field.
  std::array<const CodeReading*, fields::name.width> codes;
  std::array<char16_t, fields::name.width> folded;
  std::size_t count = 0;
  bool words = false;
  bool latin = false;
  const Bytes text = unpadded(name);
  for (std::size_t i = 0; i < text.size();) {
    const unsigned lead = text[i];
    const CodeReading* code = nullptr;
    if (lead < 0x80) {
      code = &table.codes[lead];
      ++i;
    } else if (i + 1 < text.size() && NameFilter::onecharacter((lead << 8) | text[i + 1])) {
      code = &table.codes[(lead << 8) | text[i + 1]];
      i += 2;
    } else {
      decodecharacter(text, i);  // a byte sequence that is no character: read as none
      static const CodeReading unreadable{u'\uFFFD', u'\uFFFD', 0, 0, false};
      code = &unreadable;
    }
    if (code->folded == 0) continue;
    latin = latin || (code->folded >= u'a' && code->folded <= u'z');
    codes[count] = code;
    folded[count++] = code->folded;
    words = words || code->beginsword;
  }
  const std::u16string_view foldedtext(folded.data(), count);
  Characters characters;
  characters.all = count;
  characters.latin = latin;
  characters.stem = withoutadminsuffix(foldedtext).size();
  const std::vector<Reading>& all = readings();
  const PlaceWordSyllables extra = words ? placewordsyllables(foldedtext) : PlaceWordSyllables{};
  characters.readable = characters.all;
  for (std::size_t k = 0; k < characters.all; ++k) {
    auto& ways = characters.ways[k];
    auto& many = characters.count[k];
    for (std::size_t way = 0; way < codes[k]->count; ++way) ways[many++] = table.ways[codes[k]->first + way];
    if (extra[k] != 0 && many < mostways) {
      const Reading* word = &all[extra[k]];
      if (std::find(ways.begin(), ways.begin() + many, word) == ways.begin() + many) ways[many++] = word;
    }
    if (many == 0) {
      characters.readable = k;
      break;
    }
  }
  return characters;
}

}  // namespace

std::optional<CellReading> cellreading(std::u16string_view cell) {
  CellReading reading;
  reading.parted.push_back(true);
  for (const char16_t c : cell) {
    const char16_t folded = foldcharacter(c);
    if (folded == 0 || folded == u'-') {
      reading.parted.back() = true;
    } else if (folded >= u'a' && folded <= u'z') {
      reading.letters += static_cast<char>(folded);
      reading.parted.push_back(false);
    } else {
      return std::nullopt;
    }
  }
  if (reading.letters.empty()) return std::nullopt;
  reading.parted.back() = true;
  reading.key = keyof(keytextof(reading.letters));
  // The key decides alone where no mark parts the letters and no v may
  // stand for a u of the name.
  reading.keyalone = reading.letters.find('v') == std::string::npos &&
                     std::find(reading.parted.begin() + 1, reading.parted.end() - 1, true) == reading.parted.end() - 1;
  return reading;
}

bool readingkeys(Bytes name, std::vector<std::uint64_t>& keys, bool* latin) {
  const Characters characters = charactersof(name);
  if (latin) *latin = characters.latin;
  std::size_t given = 0;
  std::array<char, fields::name.width * 6> letters;
  // Each way of reading the characters, one after another.
  auto read = [&](auto&& self, std::size_t k, std::size_t length) -> bool {
    if (k > 0 && (k == characters.all || (k == characters.stem && characters.stem < characters.all))) {
      if (++given > maxreadings) return false;
      keys.push_back(keyof(std::string_view(letters.data(), length)));
    }
    if (k == characters.readable) return true;
    for (std::size_t way = 0; way < characters.count[k]; ++way) {
      const std::string& text = characters.ways[k][way]->keytext;
      std::copy(text.begin(), text.end(), letters.begin() + static_cast<std::ptrdiff_t>(length));
      if (!self(self, k + 1, length + text.size())) return false;
    }
    return true;
  };
  return read(read, 0, 0);
}

bool readsas(Bytes name, const CellReading& cell) {
  // A name of 20 characters of six letters each at most.
  constexpr std::size_t mostletters = fields::name.width * 6;
  const std::size_t n = cell.letters.size();
  if (n > mostletters) return false;
  const Characters characters = charactersof(name);
  // Whether a reading stands whole in the cell's letters at an offset,
  // parted by no mark.
  auto at = [&cell, n](const Reading& reading, std::size_t offset) {
    if (offset + reading.text.size() > n) return false;
    for (std::size_t j = 0; j < reading.text.size(); ++j) {
      const char letter = reading.text[j];
      const char typed = cell.letters[offset + j];
      if (letter != typed && !(letter == 'v' && typed == 'u')) return false;
      if (j > 0 && cell.parted[offset + j]) return false;
    }
    return true;
  };
  std::array<char, mostletters + 1> reached{};
  reached[0] = 1;
  for (std::size_t k = 0;; ++k) {
    if (k > 0 && reached[n] && (k == characters.all || k == characters.stem)) return true;
    if (k == characters.readable) return false;
    std::array<char, mostletters + 1> next{};
    bool any = false;
    for (std::size_t offset = 0; offset < n; ++offset) {
      if (!reached[offset]) continue;
      for (std::size_t way = 0; way < characters.count[k]; ++way) {
        const Reading& reading = *characters.ways[k][way];
        if (at(reading, offset)) {
          next[offset + reading.text.size()] = 1;
          any = true;
        }
      }
    }
    if (!any) return false;
    reached = next;
  }
}

}  // namespace tessavon
