// What the wide match knows of characters: how they are folded before they
// are compared, and how Han characters are read in pinyin. The tables are
// made at build time from the Unicode Han Database (unihangen) and from the
// reviewed place-name readings in placewords.txt.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tessavon {

// A character as the wide match compares it: Latin letters of any case,
// width or tone as the plain lower-case letter (ü as v), full-width digits
// and signs as ASCII, traditional characters and glyph variants as the
// simplified character; 0 for what is left out (white space of any kind,
// apostrophes, middle dots). Everything else is itself.
char16_t foldcharacter(char16_t c);

// The other simplified forms that a traditional character may stand for,
// besides the one it folds to (鉅 folds to 巨 and may be 钜); empty for
// most characters.
std::u16string otherforms(char16_t c);

// Whether a character is a Han ideograph.
bool ishan(char16_t c);

// The toneless pinyin of a Han character as syllable numbers, the commonest
// reading first; empty for characters without one.
std::span<const std::uint16_t> readingsof(char16_t c);

// Syllables are numbered from 1 to syllablecount().
std::size_t syllablecount();
std::string_view syllabletext(std::uint16_t syllable);

// A place name whose characters are read differently in it (乐亭 is lào
// tíng), in folded characters, with one syllable a character.
struct PlaceWordReading {
  std::u16string_view word;
  std::span<const std::uint16_t> syllables;
};
std::span<const PlaceWordReading> placewordreadings();

// Whether some place word begins with this folded character.
bool beginsplaceword(char16_t folded);

// The syllables that the place words a name holds give its characters, by
// their position in the folded name (0 where none does).
using PlaceWordSyllables = std::array<std::uint16_t, 32>;
PlaceWordSyllables placewordsyllables(std::u16string_view folded);

// A Latin name of a place that is not its pinyin (Peking for 北京, Hong
// Kong for 香港), from latinnames.csv: the name in lower-case letters
// alone, and the place's name in folded characters.
struct LatinName {
  std::string latin;
  std::u16string name;
};
std::span<const LatinName> latinnames();

}  // namespace tessavon
