/*
 * Converts text between UTF-16 and UTF-8, checks and repairs UTF-8, trims blank padding, and
 * renders text for messages. Every UTF-8 decode goes through utf8at, which accepts only
 * shortest-form sequences up to U+10FFFF with no surrogates, so invalidutf8, validutf8, shown and
 * fromutf8 agree on which bytes are bad. toutf8 joins surrogate pairs into code points and
 * fromutf8 splits them back.
 */
#include "placedata/text.h"

#include <cstdint>
#include <cstdio>
#include <utility>

namespace tessavon {

namespace {

template <typename Char>
std::basic_string_view<Char> trimblanks(std::basic_string_view<Char> text, bool left) {
  // Only U+0020 counts as a blank.
  const auto blank = static_cast<Char>(' ');
  std::size_t first = 0;
  std::size_t last = text.size();
  if (left) {
    while (first < last && text[first] == blank) ++first;
  }
  while (last > first && text[last - 1] == blank) --last;
  // The result views the caller's text and lives no longer than it. For "  ab  ", left true gives
  // "ab" and left false gives "  ab".
  return text.substr(first, last - first);
}

// Picks 1 to 4 bytes by the code point's range; toutf8 replaces surrogates before they get here.
void appendutf8(std::string& out, char32_t cp) {
  auto put = [&out](std::uint32_t byte) { out.push_back(static_cast<char>(byte)); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | (cp >> 18));
    put(0x80 | ((cp >> 12) & 0x3F));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
}

bool ishigh(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool islow(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::u16string_view blanktrim(std::u16string_view text) { return trimblanks(text, true); }
std::string_view blanktrim(std::string_view text) { return trimblanks(text, true); }
std::u16string_view rightblanktrim(std::u16string_view text) { return trimblanks(text, false); }

std::string toutf8(std::u16string_view text) {
  std::string out;
  // Each UTF-16 unit yields at most 3 bytes; a pair yields 4 for two units.
  out.reserve(text.size() * 3);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t u = text[i];
    if (ishigh(u) && i + 1 < text.size() && islow(text[i + 1])) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      u = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (ishigh(u) || islow(u)) {
      u = 0xFFFD;
    }
    appendutf8(out, u);
  }
  return out;
}

namespace {

// The code point at text[i] and its length in bytes; length 0 where the
// bytes there are not well-formed UTF-8.
std::pair<char32_t, std::size_t> utf8at(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t minimum = 0;
  if (lead < 0x80) return {lead, 1};
  // C0 and C1 are left out because they could only begin overlong two-byte forms; F5 and above
  // would pass U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1Fu, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0Fu, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07u, minimum = 0x10000;
  } else {
    return {0, 0};
  }
  // A sequence cut off by the end of the text is bad.
  if (text.size() - i < length) return {0, 0};
  for (std::size_t k = 1; k < length; ++k) {
    const auto byte = static_cast<unsigned char>(text[i + k]);
    if ((byte & 0xC0) != 0x80) return {0, 0};
    cp = (cp << 6) | (byte & 0x3Fu);
  }
  // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), surrogates and values beyond
  // U+10FFFF.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
  return {cp, length};
}

// Characters that a message must not show as they are.
bool unseen(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD || (c >= 0x2000 && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x206F) || c == 0x3000 ||
         c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) || c == 0x1680 || c == 0x180E;
}

}  // namespace

std::size_t invalidutf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto [cp, length] = utf8at(text, i);
    if (length == 0) return i;
    i += length;
  }
  return std::string_view::npos;
}

std::string validutf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8at(text, i).second;
    if (length == 0) {
      // One U+FFFD per bad byte, then decoding resumes at the next byte; a cut E4 B8 gives two,
      // because B8 cannot lead.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out += text.substr(i, length);
      i += length;
    }
  }
  return out;
}

std::string shown(std::string_view text) {
  constexpr std::size_t most = 60;
  std::string out;
  std::size_t characters = 0;
  // characters counts what is shown, each escape as one, so text of exactly 60 characters is shown
  // whole, and "..." is added only when more follows.
  for (std::size_t i = 0; i < text.size(); ++characters) {
    if (characters == most) return out + "...";
    const auto [cp, length] = utf8at(text, i);
    char escaped[16];
    if (length == 0) {
      // A bad byte is shown alone as \x with two hex digits, and the next byte is tried afresh.
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(text[i])));
      out += escaped;
      ++i;
    } else if (unseen(cp)) {
      // Code points above FFFF print with more than four digits; 16 bytes still hold them.
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(cp));
      out += escaped;
      i += length;
    } else {
      out += text.substr(i, length);
      i += length;
    }
  }
  return out;
}

std::string quotedshown(std::string_view text) { return "\"" + shown(text) + "\""; }

// Unlike validutf8, one bad sequence rejects the whole text. UTF-16 units never outnumber UTF-8
// bytes, so the reserve is enough.
std::optional<std::u16string> fromutf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto [cp, length] = utf8at(text, i);
    if (length == 0) return std::nullopt;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      // U+1F600 less 0x10000 is 0xF600, giving D800 + 0x3D = D83D and DC00 + 0x200 = DE00.
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += length;
  }
  return out;
}

std::string thousands(std::uint64_t number) {
  const std::string digits = std::to_string(number);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit whose count of digits still to come is a multiple of three:
    // for 1234567, before the 2 and the 5, giving 1,234,567; 0 gives "0".
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

}  // namespace tessavon
