// unihangen READINGS VARIANTS PLACEWORDS OUTPUT [FOLDS...]: writes the
// reading tables of the wide match from the Unicode Han Database, the
// reviewed table of place-name readings and traditional-to-simplified
// tables (OpenCC's, as text). Run by the build.
//
// Readings: the toneless pinyin of every character that CP936 holds, from
// kMandarin (the commonest first), kXHC1983 (Xiandai Hanyu Cidian),
// kTGHZ2013 (the General Standard Chinese Characters) and kHanyuPinlu; a
// character that none of these reads takes kHanyuPinyin (the Hanyu Da
// Zidian), whose rare readings would otherwise let too many names match.
//
// Folds: a traditional character to its simplified form (kSimplifiedVariant)
// unless it is one of its own simplified forms (乾 stays 乾); a variant
// outside GB2312 to the GB2312 character it is a glyph variant of
// (kZVariant, and kSemanticVariant as the Hong Kong glyph tables give it).
// Then FOLDS, lines of a character, a tab and its forms split by blanks:
// the first is a table of traditional characters to their simplified
// forms (OpenCC's TSCharacters), the others tables of regional variants to
// the traditional form that the first knows (TWVariantsRev, HKVariantsRev)
// or of further folds (variantfolds.txt). A character folds to its first
// form there (裡 to 里, 嶽 to 岳, 託 to 托 where Unihan has 讬), unless it is
// one of its own forms; its other forms, and Unihan's where that differs,
// are forms that a query's character may stand for too (鉅: 巨 and 钜).
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "match/latinfold.h"
#include "placedata/cp936.h"
#include "placedata/text.h"

namespace {

using namespace tessavon;

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "unihangen: " << message << '\n';
  std::exit(1);
}

// "U+4E50" as a character of the BMP; nothing for one outside it.
std::optional<char16_t> codepoint(std::string_view text) {
  if (!text.starts_with("U+")) return std::nullopt;
  const unsigned long value = std::stoul(std::string(text.substr(2, text.find('<') - 2)), nullptr, 16);
  if (value > 0xFFFF) return std::nullopt;
  return static_cast<char16_t>(value);
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(separator, start), text.size());
    if (end > start) parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// One pinyin syllable with tone marks as toneless lower-case letters, ü as
// v; nothing when it holds anything else.
std::optional<std::string> toneless(std::string_view syllable) {
  const auto text = fromutf8(syllable);
  if (!text) return std::nullopt;
  std::string plain;
  for (const char16_t c : *text) {
    if (c >= 0x300 && c <= 0x36F) continue;  // a combining tone mark
    if (c >= 'a' && c <= 'z') {
      plain += static_cast<char>(c);
    } else if (c >= 'A' && c <= 'Z') {
      plain += static_cast<char>(c - 'A' + 'a');
    } else if (const char letter = tessavon::toneless(c)) {
      plain += letter;
    } else {
      return std::nullopt;
    }
  }
  if (plain.empty()) return std::nullopt;
  return plain;
}

// The Unihan lines of one file: character, field, value.
template <typename Visit>
void readunihan(const char* path, Visit visit) {
  std::ifstream in(path);
  if (!in) fail(std::string("cannot read ") + path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto parts = split(line, '\t');
    if (parts.size() != 3) continue;
    if (const auto c = codepoint(parts[0])) visit(*c, parts[1], parts[2]);
  }
}

bool incp936(char16_t c) {
  return encodecp936(std::u16string_view(&c, 1)).unencodable == std::u16string_view::npos;
}

// A hanzi of GB2312, the character set of simplified Chinese: lead byte
// 0xB0 to 0xF7, trail byte 0xA1 to 0xFE.
bool ingb2312(char16_t c) {
  const std::string bytes = encodecp936(std::u16string_view(&c, 1)).bytes;
  if (bytes.size() != 2 || !incp936(c)) return false;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const auto trail = static_cast<unsigned char>(bytes[1]);
  return lead >= 0xB0 && lead <= 0xF7 && trail >= 0xA1;
}

// The lines of a reviewed table, split by tabs, with where each is
// ("path:line: ") for its errors; empty lines and those that begin with #
// are passed over.
template <typename Visit>
void readtable(const char* path, Visit visit) {
  std::ifstream in(path);
  if (!in) fail(std::string("cannot read ") + path);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    visit(split(line, '\t'), std::string(path) + ":" + std::to_string(number) + ": ");
  }
}

// The lines of a table of forms: a character, a tab, its forms split by
// blanks; characters outside the BMP are passed over.
template <typename Visit>
void readforms(const char* path, Visit visit) {
  readtable(path, [&](const std::vector<std::string>& parts, const std::string& where) {
    const auto from = parts.empty() ? std::nullopt : fromutf8(parts[0]);
    if (parts.size() < 2 || !from) fail(where + "want a character, a tab and its forms");
    if (from->size() != 1) return;  // a character outside the BMP
    std::vector<char16_t> to;
    for (const auto& form : split(parts[1], ' ')) {
      if (const auto text = fromutf8(form); text && text->size() == 1) to.push_back(text->front());
    }
    if (!to.empty()) visit(from->front(), to);
  });
}

struct Readings {
  std::map<std::string, std::vector<std::string>> byfield;
};

// The syllables of one field's value: "0121.040:cháng 1456.020:zhǎng",
// "zhǎng(1879) cháng(1179)", "10241.090:liù,lù", "zhǎng".
std::vector<std::string> fieldsyllables(const std::string& value) {
  std::vector<std::string> syllables;
  for (std::string entry : split(value, ' ')) {
    entry = entry.substr(entry.rfind(':') + 1);
    entry = entry.substr(0, entry.find('('));
    for (const auto& reading : split(entry, ',')) {
      const auto plain = toneless(reading);
      if (!plain) fail("cannot read the pinyin \"" + reading + "\"");
      syllables.push_back(*plain);
    }
  }
  return syllables;
}

std::string hex(char16_t c) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(c));
  return text;
}

struct PlaceWordEntry {
  std::u16string word;
  std::vector<std::string> syllables;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::cerr << "usage: unihangen READINGS VARIANTS PLACEWORDS OUTPUT [FOLDS...]\n";
    return 2;
  }

  // Readings.
  std::map<char16_t, Readings> readings;
  readunihan(argv[1], [&](char16_t c, const std::string& field, const std::string& value) {
    static const std::set<std::string> wanted{"kMandarin", "kXHC1983", "kTGHZ2013",
                                              "kHanyuPinlu", "kHanyuPinyin"};
    if (wanted.contains(field) && incp936(c)) readings[c].byfield[field] = fieldsyllables(value);
  });

  // Folds.
  std::map<char16_t, std::vector<char16_t>> simplified;
  std::map<char16_t, std::vector<char16_t>> glyphvariants;
  readunihan(argv[2], [&](char16_t c, const std::string& field, const std::string& value) {
    const bool glyph = field == "kZVariant" ||
                       (field == "kSemanticVariant" &&
                        (value.find("kHKGlyph") != std::string::npos ||
                         value.find("kLau") != std::string::npos));
    if (field != "kSimplifiedVariant" && !glyph) return;
    for (const auto& entry : split(value, ' ')) {
      const std::string code = entry.substr(0, entry.find('<'));
      if (const auto v = codepoint(code)) {
        (glyph ? glyphvariants : simplified)[c].push_back(*v);
      }
    }
  });
  auto simplify = [&](char16_t c) {
    const auto found = simplified.find(c);
    if (found == simplified.end()) return c;
    const auto& forms = found->second;
    if (std::find(forms.begin(), forms.end(), c) != forms.end()) return c;
    return forms.front();
  };
  std::map<char16_t, char16_t> folds;
  for (const auto& [c, forms] : simplified) {
    if (const char16_t to = simplify(simplify(c)); to != c && incp936(to)) folds[c] = to;
  }
  for (const auto& [c, variants] : glyphvariants) {
    if (folds.contains(c) || ingb2312(c) || simplify(c) != c) continue;
    for (const char16_t v : variants) {
      const char16_t to = simplify(v);
      if (to != c && ingb2312(to)) {
        folds[c] = to;
        break;
      }
    }
  }
  auto fold = [&](char16_t c) {
    const auto found = folds.find(c);
    return found == folds.end() ? c : found->second;
  };

  // The tables of forms: the first (traditional to simplified) takes a
  // character to its forms; the others take a variant to a character whose
  // forms the first gives, or to a form itself. A character may be in both
  // (鯰 is 鲶, and in Taiwan 鮎, which is 鲇).
  std::map<char16_t, std::vector<char16_t>> forms;
  std::map<char16_t, std::vector<char16_t>> variants;
  for (int table = 5; table < argc; ++table) {
    readforms(argv[table], [&](char16_t c, const std::vector<char16_t>& to) {
      if (table == 5) {
        forms[c] = to;
      } else {
        variants[c].push_back(to.front());
      }
    });
  }
  std::map<char16_t, std::vector<char16_t>> allforms = forms;
  for (const auto& [c, list] : variants) {
    for (const char16_t v : list) {
      const auto known = forms.find(v);
      const std::vector<char16_t> more = known != forms.end() ? known->second : std::vector<char16_t>{v};
      allforms[c].insert(allforms[c].end(), more.begin(), more.end());
    }
  }
  std::size_t added = 0;
  std::size_t differing = 0;
  std::map<char16_t, std::vector<char16_t>> otherforms;
  auto addforms = [&](char16_t c, const std::vector<char16_t>& to) {
    if (!incp936(c)) return;
    std::vector<char16_t> folded;
    for (const char16_t f : to) {
      const char16_t g = f == c ? c : fold(f);
      if (incp936(g) && std::find(folded.begin(), folded.end(), g) == folded.end()) folded.push_back(g);
    }
    if (folded.empty()) return;
    const bool own = std::find(folded.begin(), folded.end(), c) != folded.end();
    if (!folds.contains(c) && !own) {
      folds[c] = folded.front();
      ++added;
    } else if (folds.contains(c) && !own && folds[c] != folded.front()) {
      // Unihan's form is kept as another (餵 is 喂, not 诿; 鉅 is 巨 and
      // may be 钜).
      ++differing;
      if (std::find(folded.begin(), folded.end(), folds[c]) == folded.end()) folded.push_back(folds[c]);
      folds[c] = folded.front();
    }
    for (const char16_t f : folded) {
      if (f != fold(c)) otherforms[c].push_back(f);
    }
  };
  for (const auto& [c, to] : allforms) addforms(c, to);

  // Place-name readings: word, syllables, where they are attested.
  std::vector<PlaceWordEntry> placewords;
  readtable(argv[3], [&](const std::vector<std::string>& parts, const std::string& where) {
    if (parts.size() != 3) fail(where + "want word, reading and source, split by tabs");
    const auto word = fromutf8(parts[0]);
    if (!word) fail(where + "the word is not UTF-8");
    PlaceWordEntry entry;
    for (const char16_t c : *word) {
      if (!incp936(c)) fail(where + "the word has a character that CP936 does not hold");
      entry.word += fold(c);
    }
    for (const auto& syllable : split(parts[1], ' ')) {
      const auto plain = toneless(syllable);
      if (!plain) {
        std::string message = where;
        message += "cannot read the pinyin \"" + syllable + '"';
        fail(message);
      }
      entry.syllables.push_back(*plain);
    }
    if (entry.syllables.size() != entry.word.size()) {
      fail(where + "want one syllable a character");
    }
    placewords.push_back(std::move(entry));
  });

  // Every character's syllables, in order of preference, once each.
  std::map<char16_t, std::vector<std::string>> characters;
  std::set<std::string> syllableset;
  for (const auto& [c, found] : readings) {
    std::vector<std::string> list;
    auto add = [&list](const std::vector<std::string>& syllables) {
      for (const auto& s : syllables) {
        if (std::find(list.begin(), list.end(), s) == list.end()) list.push_back(s);
      }
    };
    for (const char* field : {"kMandarin", "kXHC1983", "kTGHZ2013", "kHanyuPinlu"}) {
      if (const auto it = found.byfield.find(field); it != found.byfield.end()) add(it->second);
    }
    if (list.empty()) {
      if (const auto it = found.byfield.find("kHanyuPinyin"); it != found.byfield.end()) {
        add(it->second);
      }
    }
    if (list.empty()) continue;
    if (list.size() > 255) fail("too many readings for " + hex(c));
    syllableset.insert(list.begin(), list.end());
    characters[c] = std::move(list);
  }
  for (const auto& entry : placewords) syllableset.insert(entry.syllables.begin(), entry.syllables.end());
  const std::vector<std::string> syllables(syllableset.begin(), syllableset.end());
  auto syllableid = [&](const std::string& s) {
    return std::lower_bound(syllables.begin(), syllables.end(), s) - syllables.begin() + 1;
  };

  std::ofstream out(argv[4]);
  out << "// Made by unihangen from the Unicode Han Database and placewords.txt; not to be "
         "edited.\n\n";
  out << "constexpr std::string_view syllables[] = {\"\",";
  for (std::size_t i = 0; i < syllables.size(); ++i) {
    out << (i % 12 == 0 ? "\n" : " ") << '"' << syllables[i] << "\",";
  }
  out << "\n};\n\n";

  std::vector<long> list;
  std::ostringstream characterlines;
  std::size_t count = 0;
  for (const auto& [c, syllablelist] : characters) {
    characterlines << (count++ % 6 == 0 ? "\n" : " ") << "{" << hex(c) << ", " << list.size()
                   << ", " << syllablelist.size() << "},";
    for (const auto& s : syllablelist) list.push_back(syllableid(s));
  }
  std::ostringstream wordlines;
  for (const auto& entry : placewords) {
    wordlines << "\n{u\"";
    for (const char16_t c : entry.word) wordlines << "\\u" << hex(c).substr(2);
    wordlines << "\", " << list.size() << "},";
    for (const auto& s : entry.syllables) list.push_back(syllableid(s));
  }
  if (list.size() > 0xFFFF) fail("the reading list is too long for its index");

  out << "constexpr std::uint16_t readinglist[] = {";
  for (std::size_t i = 0; i < list.size(); ++i) out << (i % 16 == 0 ? "\n" : " ") << list[i] << ',';
  out << "\n};\n\n";
  out << "constexpr CharacterReadings characters[] = {" << characterlines.str() << "\n};\n\n";
  out << "constexpr Fold folds[] = {";
  count = 0;
  for (const auto& [from, to] : folds) {
    out << (count++ % 6 == 0 ? "\n" : " ") << "{" << hex(from) << ", " << hex(to) << "},";
  }
  out << "\n};\n\n";
  std::ostringstream otherlines;
  count = 0;
  for (const auto& [from, others] : otherforms) {
    for (const char16_t to : others) {
      otherlines << (count++ % 6 == 0 ? "\n" : " ") << "Fold{" << hex(from) << ", " << hex(to) << "},";
    }
  }
  out << "constexpr std::array<Fold, " << count << "> otherformlist = {" << otherlines.str() << "\n};\n\n";
  out << "constexpr PlaceWord placewords[] = {" << wordlines.str() << "\n};\n";
  out.close();
  if (!out) fail(std::string("cannot write ") + argv[4]);
  std::cerr << "unihangen: " << characters.size() << " characters, " << syllables.size()
            << " syllables, " << folds.size() << " folds (" << added << " from the tables of forms, "
            << differing << " where Unihan's differs), " << count
            << " other forms, " << placewords.size() << " place words\n";
  return 0;
}
