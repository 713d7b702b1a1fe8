// The keys names are found by whole, as the geocoder finds them: a name's
// or a text's characters folded as the wide match folds them
// (foldcharacter), written in CP936, the encoding of the place file's
// names, so that a name field's key is made from its bytes without
// decoding them; the administrative suffixes of the match (adminsuffixes)
// as keys, to take off and to add.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "placedata/cp936.h"
#include "placedata/placefile.h"

namespace tessavon {

// A name field's key: at most two bytes for each of its 20 bytes.
struct NameKey {
  std::array<char, 2 * fields::name.width> bytes{};
  std::size_t size = 0;
  bool letters = false;  // whether it holds a Latin letter
  std::string_view view() const { return {bytes.data(), size}; }
};
NameKey namekey(Bytes name);

// The keys of a text: its own, then those with the other forms that its
// traditional characters may stand for (乾溪 is 乾溪 or 干溪), at most
// maxspellings in all; none that CP936 cannot write (no name can hold it).
inline constexpr std::size_t maxspellings = 16;
std::vector<std::string> textkeys(std::u16string_view text);

// The administrative suffixes as keys, longest first.
std::span<const std::string> suffixkeys();

// The key without an administrative suffix at its end, or empty where it
// ends in none.
std::string_view stemof(std::string_view key);

}  // namespace tessavon
