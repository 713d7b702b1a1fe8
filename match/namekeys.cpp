#include "match/namekeys.h"

#include <cstdint>

#include "match/matcher.h"
#include "match/readings.h"

namespace tessavon {

namespace {

constexpr std::uint16_t dropped = 0;
constexpr std::uint16_t unwritable = 0xFFFF;
constexpr std::uint16_t notacharacter = 0xFFFE;  // two bytes that are not one CP936 character

// What each CP936 character is in a key: its folded character in CP936,
// one byte (below 0x100) or two; dropped for white space and the like.
struct KeyCodes {
  std::array<std::uint16_t, 0x100> single{};
  std::vector<std::uint16_t> pair = std::vector<std::uint16_t>(0x10000, notacharacter);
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

void append(NameKey& key, std::uint16_t code) {
  if (code == dropped) return;
  if (code < 0x100) {
    key.letters = key.letters || (code >= 'a' && code <= 'z');
    key.bytes[key.size++] = static_cast<char>(code);
  } else {
    key.bytes[key.size++] = static_cast<char>(code >> 8);
    key.bytes[key.size++] = static_cast<char>(code & 0xFF);
  }
}

}  // namespace

NameKey namekey(Bytes name) {
  const KeyCodes& codes = keycodes();
  NameKey key;
  name = unpadded(name);  // the blanks that pad it fold to nothing
  for (std::size_t i = 0; i < name.size();) {
    const unsigned lead = name[i];
    const std::uint16_t pair = i + 1 < name.size() ? codes.pair[(lead << 8) | name[i + 1]] : notacharacter;
    if (pair != notacharacter) {
      append(key, pair);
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

std::vector<std::string> textkeys(std::u16string_view text) {
  std::vector<std::u16string> spellings(1);
  for (const char16_t c : text) {
    const char16_t folded = foldcharacter(c);
    if (folded == 0) continue;
    const std::u16string others = otherforms(c);
    const std::size_t count = spellings.size();
    for (std::size_t i = 0; i < count; ++i) {
      for (const char16_t other : others) {
        if (spellings.size() < maxspellings) spellings.push_back(spellings[i] + other);
      }
      spellings[i] += folded;
    }
  }
  std::vector<std::string> keys;
  for (const std::u16string& spelling : spellings) {
    Cp936Encoding encoded = encodecp936(spelling);
    if (encoded.unencodable == std::u16string_view::npos) keys.push_back(std::move(encoded.bytes));
  }
  return keys;
}


namespace {

// The administrative suffixes in CP936, and by their last character.
struct Suffixes {
  std::vector<std::string> all;
  std::vector<std::vector<std::string>> bylast = std::vector<std::vector<std::string>>(0x10000);
};

std::size_t lastcode(std::string_view text) {
  return (std::size_t{static_cast<unsigned char>(text[text.size() - 2])} << 8) |
         static_cast<unsigned char>(text.back());
}

const Suffixes& suffixes() {
  static const Suffixes table = [] {
    Suffixes made;
    for (const std::u16string_view suffix : adminsuffixes()) {
      std::string encoded = encodecp936(suffix).bytes;
      made.bylast[lastcode(encoded)].push_back(encoded);
      made.all.push_back(std::move(encoded));
    }
    return made;
  }();
  return table;
}

}  // namespace

std::span<const std::string> suffixkeys() { return suffixes().all; }

std::string_view stemof(std::string_view key) {
  if (key.size() < 2) return {};
  // By the last character: most keys end in no suffix.
  for (const std::string& suffix : suffixes().bylast[lastcode(key)]) {
    if (key.size() > suffix.size() && key.ends_with(suffix)) return key.substr(0, key.size() - suffix.size());
  }
  return {};
}


}  // namespace tessavon
