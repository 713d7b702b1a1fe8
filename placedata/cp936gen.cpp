// cp936gen OUTPUT: writes the CP936 pair table, as the initialiser of a
// char16_t array, from glibc's iconv. Run by the build, so that the programs
// neither convert the table at every start nor need iconv's modules.
#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "placedata/cp936pairs.h"

namespace {

using namespace tessavon::cp936pairs;

using Table = std::array<char16_t, cells>;

// Every pair of a lead byte in one run. iconv stops at a pair it cannot
// convert; that pair stays unmapped and the run goes on behind it.
bool convert(iconv_t cd, unsigned lead, const std::vector<unsigned>& trailbytes, Table& table) {
  std::vector<char> in;
  for (const unsigned trail : trailbytes) {
    in.push_back(static_cast<char>(lead));
    in.push_back(static_cast<char>(trail));
  }
  std::vector<char> out(in.size());
  std::size_t pair = 0;
  while (pair < trailbytes.size()) {
    char* inp = in.data() + 2 * pair;
    char* outp = out.data();
    std::size_t inleft = in.size() - 2 * pair;
    std::size_t outleft = out.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const bool stopped = iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<std::size_t>(-1);
    const std::size_t converted = (in.size() - 2 * pair - inleft) / 2;
    if (out.size() - outleft != 2 * converted) return false;  // one UTF-16 unit a pair
    for (std::size_t k = 0; k < converted; ++k) {
      const auto low = static_cast<unsigned char>(out[2 * k]);
      const auto high = static_cast<unsigned char>(out[2 * k + 1]);
      table[cell(lead, trailbytes[pair + k])] = static_cast<char16_t>(low | (high << 8));
    }
    pair += converted + (stopped ? 1 : 0);
  }
  return true;
}

// Windows maps the three user-defined areas of GBK to the Private Use Area.
// glibc leaves them unmapped; fill them in the same order as Windows does.
void adduserdefined(Table& table) {
  auto fill = [&table](unsigned fromlead, unsigned tolead, unsigned fromtrail, unsigned totrail,
                       char16_t next) {
    for (unsigned lead = fromlead; lead <= tolead; ++lead) {
      for (unsigned trail = fromtrail; trail <= totrail; ++trail) {
        if (trail == 0x7F) continue;
        if (table[cell(lead, trail)] == 0) table[cell(lead, trail)] = next;
        ++next;
      }
    }
  };
  fill(0xAA, 0xAF, 0xA1, 0xFE, 0xE000);
  fill(0xF8, 0xFE, 0xA1, 0xFE, 0xE234);
  fill(0xA1, 0xA7, 0x40, 0xA0, 0xE4C6);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cp936gen OUTPUT\n");
    return 2;
  }
  iconv_t cd = iconv_open("UTF-16LE", "CP936");
  if (cd == reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr): iconv's error value
    std::fprintf(stderr, "cp936gen: no CP936 conversion: %s\n", std::strerror(errno));
    return 1;
  }
  std::vector<unsigned> trailbytes;
  for (unsigned trail = firsttrail; trail <= lasttrail; ++trail) {
    if (istrail(trail)) trailbytes.push_back(trail);
  }
  Table table{};
  for (unsigned lead = firstlead; lead <= lastlead; ++lead) {
    if (!convert(cd, lead, trailbytes, table)) {
      std::fprintf(stderr, "cp936gen: a pair of lead byte %02X gave more than one character\n", lead);
      return 1;
    }
  }
  iconv_close(cd);
  adduserdefined(table);

  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out, "// Made by cp936gen from glibc's iconv; not to be edited.\n");
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::fprintf(out, "0x%04X,%s", static_cast<unsigned>(table[i]), i % 12 == 11 ? "\n" : " ");
  }
  std::fprintf(out, "\n");
  return std::fclose(out) == 0 ? 0 : 1;
}
