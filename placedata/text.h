// Small text helpers shared by the reader, the lookup and the programs.
#pragma once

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

}  // namespace tessavon
