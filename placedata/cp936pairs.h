// The double-byte pairs of CP936: lead bytes 0x81 to 0xFE, trail bytes
// 0x40 to 0xFE (0x7F is never a trail byte), one table cell a pair.
#pragma once

#include <cstddef>

namespace tessavon::cp936pairs {

inline constexpr unsigned firstlead = 0x81;
inline constexpr unsigned lastlead = 0xFE;
inline constexpr unsigned firsttrail = 0x40;
inline constexpr unsigned lasttrail = 0xFE;
inline constexpr std::size_t leads = lastlead - firstlead + 1;
inline constexpr std::size_t trails = lasttrail - firsttrail + 1;
inline constexpr std::size_t cells = leads * trails;

inline constexpr bool istrail(unsigned byte) {
  return byte >= firsttrail && byte <= lasttrail && byte != 0x7F;
}

inline constexpr std::size_t cell(unsigned lead, unsigned trail) {
  return (lead - firstlead) * trails + (trail - firsttrail);
}

}  // namespace tessavon::cp936pairs
