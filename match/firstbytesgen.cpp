// Makes the tables by which the wide match settles most names on their
// first two bytes: every two-byte code of CP936 by what its character is
// to the match (its folded form, its syllables), what each single byte
// folds to, and which pairs of bytes are one character. They depend on the
// CP936 and reading tables alone, so they are made once, here.
//
//   firstbytesgen OUTPUT.inc
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <utility>
#include <vector>

#include "match/readings.h"
#include "placedata/cp936.h"

using namespace tessavon;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: firstbytesgen OUTPUT.inc\n";
    return 2;
  }
  std::vector<std::pair<char16_t, std::uint16_t>> byfolded;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> bysyllable;
  std::vector<char16_t> singlefold(256, 0);
  std::vector<std::uint64_t> twobyte(0x10000 / 64, 0);
  for (unsigned lead = 0; lead < 0x100; ++lead) {
    if (lead >= 0x81 && lead != 0xFF) {
      singlefold[lead] = 0xFFFF;  // the lead byte of a two-byte character
      for (unsigned trail = 0; trail < 0x100; ++trail) {
        const unsigned char bytes[] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
        std::size_t i = 0;
        const char16_t c = decodecharacter(Bytes(bytes, 2), i);
        const auto code = static_cast<std::uint16_t>((lead << 8) | trail);
        const char16_t folded = foldcharacter(c);
        byfolded.emplace_back(folded, code);
        if (i == 2) twobyte[code >> 6] |= std::uint64_t{1} << (code & 63);
        std::span<const std::uint16_t> readings = readingsof(c);
        if (readings.empty()) readings = readingsof(folded);
        for (const std::uint16_t syllable : readings) bysyllable.emplace_back(syllable, code);
      }
      continue;
    }
    const unsigned char byte[] = {static_cast<unsigned char>(lead)};
    std::size_t i = 0;
    singlefold[lead] = foldcharacter(decodecharacter(Bytes(byte, 1), i));
  }
  std::sort(byfolded.begin(), byfolded.end());
  std::sort(bysyllable.begin(), bysyllable.end());

  std::ofstream out(argv[1]);
  out << "// Made by firstbytesgen from the CP936 and reading tables.\n";
  auto pairs = [&out](const char* type, const char* name, const auto& list) {
    out << "constexpr std::pair<" << type << ", std::uint16_t> " << name
        << "[" << list.size() << "] = {\n";
    for (std::size_t i = 0; i < list.size(); ++i) {
      out << "{" << static_cast<unsigned>(list[i].first) << "," << list[i].second << "}" << (i % 8 == 7 ? ",\n" : ",");
    }
    out << "};\n";
  };
  pairs("char16_t", "byfolded", byfolded);
  pairs("std::uint16_t", "bysyllable", bysyllable);
  out << "constexpr char16_t singlefold[256] = {";
  for (const char16_t c : singlefold) out << static_cast<unsigned>(c) << ",";
  out << "};\nconstexpr std::uint64_t twobyte[" << twobyte.size() << "] = {\n";
  for (std::size_t i = 0; i < twobyte.size(); ++i) out << twobyte[i] << "u" << (i % 8 == 7 ? ",\n" : ",");
  out << "};\n";
  if (!out) {
    std::cerr << "firstbytesgen: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
