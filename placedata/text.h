// Small text helpers shared by the reader, the lookup and the programs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessavon {

// Removes leading and trailing blanks (U+0020 only; tabs and the
// ideographic space U+3000 are kept).
std::u16string_view blanktrim(std::u16string_view text);
std::string_view blanktrim(std::string_view text);

// Removes trailing blanks only: the padding of a fixed-width field.
std::u16string_view rightblanktrim(std::u16string_view text);

// UTF-16 to UTF-8. A lone surrogate becomes U+FFFD.
std::string toutf8(std::u16string_view text);

// UTF-8 to UTF-16; nothing when the bytes are not well-formed UTF-8.
std::optional<std::u16string> fromutf8(std::string_view text);

// The text with each byte that is not part of well-formed UTF-8 as U+FFFD.
std::string validutf8(std::string_view text);

// Where well-formed UTF-8 ends in text: the index of the first byte of the
// first bad sequence, or npos.
std::size_t invalidutf8(std::string_view text);

// UTF-8 text as a message shows it: characters that would not be seen
// (controls, format characters, white space other than the blank, such as
// a tab, U+00A0 or a byte order mark) as \u00a0, bytes that are not UTF-8
// as \xb1, and cut behind about 60 characters with "...".
std::string shown(std::string_view text);
// The same in double quotes.
std::string quotedshown(std::string_view text);

// A whole number with its thousands grouped by commas: 1,234,567.
std::string thousands(std::uint64_t number);

}  // namespace tessavon
