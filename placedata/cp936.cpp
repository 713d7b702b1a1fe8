#include "placedata/cp936.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace tessavon {

namespace {

constexpr unsigned firstlead = 0x81;
constexpr unsigned lastlead = 0xFE;
constexpr unsigned firsttrail = 0x40;
constexpr unsigned lasttrail = 0xFE;
constexpr std::size_t leads = lastlead - firstlead + 1;
constexpr std::size_t trails = lasttrail - firsttrail + 1;
constexpr char16_t replacement = 0xFFFD;
constexpr char16_t euro = 0x20AC;

// Pair (lead, trail) to character; 0 where the pair is not mapped.
struct DecodeTable {
  std::array<char16_t, leads * trails> pairs{};
  char16_t operator()(unsigned lead, unsigned trail) const {
    return pairs[(lead - firstlead) * trails + (trail - firsttrail)];
  }
  char16_t& at(unsigned lead, unsigned trail) {
    return pairs[(lead - firstlead) * trails + (trail - firsttrail)];
  }
};

// Windows maps the three user-defined areas of GBK to the Private Use Area.
// glibc leaves them unmapped; fill them in the same order as Windows does.
void adduserdefined(DecodeTable& table) {
  auto fill = [&table](unsigned fromlead, unsigned tolead, unsigned fromtrail, unsigned totrail,
                       char16_t next) {
    for (unsigned lead = fromlead; lead <= tolead; ++lead) {
      for (unsigned trail = fromtrail; trail <= totrail; ++trail) {
        if (trail == 0x7F) continue;
        if (table.at(lead, trail) == 0) table.at(lead, trail) = next;
        ++next;
      }
    }
  };
  fill(0xAA, 0xAF, 0xA1, 0xFE, 0xE000);
  fill(0xF8, 0xFE, 0xA1, 0xFE, 0xE234);
  fill(0xA1, 0xA7, 0x40, 0xA0, 0xE4C6);
}

DecodeTable builddecodetable() {
  iconv_t cd = iconv_open("UTF-16LE", "CP936");
  if (cd == reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr): iconv's error value
    throw std::runtime_error(std::string("CP936 conversion is not available: ") +
                             std::strerror(errno));
  }
  DecodeTable table;
  std::vector<unsigned> trailbytes;
  for (unsigned trail = firsttrail; trail <= lasttrail; ++trail) {
    if (trail != 0x7F) trailbytes.push_back(trail);
  }
  std::vector<char> in(2 * trailbytes.size());
  std::vector<char> out(2 * trailbytes.size());
  for (unsigned lead = firstlead; lead <= lastlead; ++lead) {
    // Every pair of one lead byte in one run. iconv stops at a pair it
    // cannot convert; that pair stays unmapped and the run goes on behind it.
    for (std::size_t i = 0; i < trailbytes.size(); ++i) {
      in[2 * i] = static_cast<char>(lead);
      in[2 * i + 1] = static_cast<char>(trailbytes[i]);
    }
    std::size_t pair = 0;
    while (pair < trailbytes.size()) {
      char* inp = in.data() + 2 * pair;
      char* outp = out.data();
      std::size_t inleft = in.size() - 2 * pair;
      std::size_t outleft = out.size();
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      const bool stopped = iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<std::size_t>(-1);
      const std::size_t converted = (in.size() - 2 * pair - inleft) / 2;
      // Each pair that converts is one UTF-16 code unit.
      if (out.size() - outleft != 2 * converted) {
        iconv_close(cd);
        throw std::runtime_error("CP936 conversion gave more than one character for a pair");
      }
      for (std::size_t k = 0; k < converted; ++k) {
        const auto low = static_cast<unsigned char>(out[2 * k]);
        const auto high = static_cast<unsigned char>(out[2 * k + 1]);
        table.at(lead, trailbytes[pair + k]) = static_cast<char16_t>(low | (high << 8));
      }
      pair += converted + (stopped ? 1 : 0);
    }
  }
  iconv_close(cd);
  adduserdefined(table);
  return table;
}

const DecodeTable& decodetable() {
  static const DecodeTable table = builddecodetable();
  return table;
}

// Character to its CP936 bytes, lead byte in the high half; 0 where there is
// none. Characters below 0x80 are themselves.
const std::vector<std::uint16_t>& encodetable() {
  static const std::vector<std::uint16_t> table = [] {
    std::vector<std::uint16_t> codes(0x10000, 0);
    const DecodeTable& pairs = decodetable();
    for (unsigned lead = lastlead; lead >= firstlead; --lead) {
      for (unsigned trail = lasttrail; trail >= firsttrail; --trail) {
        if (trail == 0x7F) continue;
        // Walking backwards leaves the lowest pair for a character that
        // two pairs decode to.
        if (const char16_t unit = pairs(lead, trail)) {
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
inline char16_t nextunit(const DecodeTable& table, Bytes bytes, std::size_t& i) {
  const unsigned lead = bytes[i++];
  if (lead < 0x80) return static_cast<char16_t>(lead);
  if (lead == 0x80) return euro;
  if (lead == 0xFF || i == bytes.size()) return replacement;
  const unsigned trail = bytes[i];
  if (trail >= firsttrail && trail <= lasttrail && trail != 0x7F) {
    if (const char16_t unit = table(lead, trail)) {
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

std::u16string decodecp936(Bytes bytes) {
  const DecodeTable& table = decodetable();
  std::u16string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) out.push_back(nextunit(table, bytes, i));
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
  const DecodeTable& table = decodetable();
  std::size_t i = 0;
  for (const char16_t wanted : prefix) {
    const char16_t unit = i < field.size() ? nextunit(table, field, i) : u' ';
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
