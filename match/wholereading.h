// Names read whole in pinyin, as a table of names holds them: zhouzhuang
// for 周庄 or 周庄镇, Chang Sha for 长沙, lao ting for 乐亭. A cell reads a
// name when its letters are one whole syllable for each of the name's
// characters, by any reading of each (the place-name readings of
// placewords.txt too), with ü typed as v or u, and blanks, apostrophes and
// hyphens only between syllables; the whole name, or the name without its
// administrative suffix. Not initials, nor a syllable cut short: these
// begin names in a lookup, but a cell of a table names its place whole.
//
// Every way a name is read gives a key, a hash of its letters; a cell's
// letters give one key, so that the names a cell may read are found by
// that key alone, and checked where the key cannot tell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "placedata/cp936.h"

namespace tessavon {

// A cell as a reading: its letters folded (any case, tone or width, ü as
// v), and where blanks, apostrophes and hyphens part them.
struct CellReading {
  std::string letters;
  std::vector<bool> parted;  // parted[i]: a syllable ends before letter i
  std::uint64_t key = 0;     // as readingkeys gives it for these letters
  // Whether a name of this key reads as the cell without being checked: no
  // mark parts the letters, and no v may stand for the u of a name.
  bool keyalone = false;
};

// The cell as a reading; nothing for a cell that holds no letter, or
// anything but letters and those marks.
std::optional<CellReading> cellreading(std::u16string_view cell);

// The keys of the ways a name field reads, whole and without its
// administrative suffix, added to keys; false when there are more than
// maxreadings of them and some were left out, so that such a name must be
// checked with readsas for every cell.
// Where latin is given, it is set when the name holds a Latin letter.
inline constexpr std::size_t maxreadings = 64;
bool readingkeys(Bytes name, std::vector<std::uint64_t>& keys, bool* latin = nullptr);

// Whether a name field reads as the cell.
bool readsas(Bytes name, const CellReading& cell);

}  // namespace tessavon
