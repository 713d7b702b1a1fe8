// The shapes of the reading tables that unihangen writes at build time.
#pragma once

#include <cstdint>
#include <string_view>

namespace tessavon::readingtables {

// The readings of one character: syllables readinglist[first, first + count),
// the commonest first.
struct CharacterReadings {
  char16_t character;
  std::uint16_t first;
  std::uint8_t count;
};

// A traditional character or a variant, and the simplified character it
// is read as.
struct Fold {
  char16_t from;
  char16_t to;
};

// A place name whose characters are read differently in it than alone
// (乐亭 is lào tíng): one syllable a character, readinglist[first, first +
// word.size()).
struct PlaceWord {
  std::u16string_view word;
  std::uint16_t first;
};

}  // namespace tessavon::readingtables
