#include "placedata/cp936.h"

#include <array>
#include <cstdint>
#include <vector>

#include "placedata/cp936pairs.h"

namespace tessavon {

namespace {

using namespace cp936pairs;

constexpr char16_t replacement = 0xFFFD;
constexpr char16_t euro = 0x20AC;

// Pair (lead, trail) to character; 0 where the pair is not mapped.
constexpr std::array<char16_t, cells> pairs = {
#include "cp936pairs.inc"
};

// Character to its CP936 bytes, lead byte in the high half; 0 where there is
// none. Characters below 0x80 are themselves.
const std::vector<std::uint16_t>& encodetable() {
  static const std::vector<std::uint16_t> table = [] {
    std::vector<std::uint16_t> codes(0x10000, 0);
    for (unsigned lead = lastlead; lead >= firstlead; --lead) {
      for (unsigned trail = lasttrail; trail >= firsttrail; --trail) {
        if (!istrail(trail)) continue;
        // Walking backwards leaves the lowest pair for a character that
        // two pairs decode to.
        if (const char16_t unit = pairs[cell(lead, trail)]) {
          codes[unit] = static_cast<std::uint16_t>((lead << 8) | trail);
        }
      }
    }
    codes[euro] = 0x80;
    return codes;
  }();
  return table;
}

// Decodes the character at bytes[i] and moves i past it.
inline char16_t nextunit(Bytes bytes, std::size_t& i) {
  const unsigned lead = bytes[i++];
  if (lead < 0x80) return static_cast<char16_t>(lead);
  if (lead == 0x80) return euro;
  if (lead == 0xFF || i == bytes.size()) return replacement;
  const unsigned trail = bytes[i];
  if (istrail(trail)) {
    if (const char16_t unit = pairs[cell(lead, trail)]) {
      ++i;
      return unit;
    }
  }
  // A bad pair: a non-ASCII trail byte goes down with the lead byte, an
  // ASCII one is read again as a character of its own.
  if (trail >= 0x80) ++i;
  return replacement;
}

}  // namespace

char16_t decodecharacter(Bytes bytes, std::size_t& i) { return nextunit(bytes, i); }

std::u16string decodecp936(Bytes bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) out.push_back(nextunit(bytes, i));
  return out;
}

std::u16string decodefield(Bytes field) {
  std::u16string out = decodecp936(field);
  if (out.size() < field.size()) out.resize(field.size(), u' ');
  return out;
}

bool fieldstartswith(Bytes field, std::u16string_view prefix) {
  // The padded form is exactly as long as the field: no character takes
  // less than one byte.
  if (prefix.size() > field.size()) return false;
  std::size_t i = 0;
  for (const char16_t wanted : prefix) {
    const char16_t unit = i < field.size() ? nextunit(field, i) : u' ';
    if (unit != wanted) return false;
  }
  return true;
}

FieldPrefix::FieldPrefix(std::u16string_view prefix) : prefix_(prefix) {
  if (prefix.find(replacement) != std::u16string_view::npos || prefix.ends_with(u' ')) return;
  Cp936Encoding encoded = encodecp936(prefix);
  // A character that CP936 cannot hold matches nothing either way; leave
  // that rare case to the character comparison.
  if (encoded.unencodable != std::u16string_view::npos) return;
  bytes_ = std::move(encoded.bytes);
  if (!bytes_.empty()) first_ = static_cast<unsigned char>(bytes_[0]);
  bytewise_ = true;
}

Cp936Encoding encodecp936(std::u16string_view text) {
  const auto& codes = encodetable();
  Cp936Encoding result;
  result.bytes.reserve(text.size() * 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit < 0x80) {
      result.bytes.push_back(static_cast<char>(unit));
      continue;
    }
    const std::uint16_t code = codes[unit];
    if (code == 0) {
      result.unencodable = i;
      return result;
    }
    if (code > 0xFF) result.bytes.push_back(static_cast<char>(code >> 8));
    result.bytes.push_back(static_cast<char>(code & 0xFF));
  }
  return result;
}


}  // namespace tessavon
