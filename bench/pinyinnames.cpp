// pinyinnames PLACES.csv: a table of names as pinyin, for geocode: every
// tenth place of the table written in the commonest readings of its
// characters, whole syllables one after another (zhouzhuangzhen), and one
// in twenty a run of syllables that is no place's reading.
#include <fstream>
#include <iostream>
#include <random>
#include <string>

#include "match/readings.h"
#include "placedata/text.h"

using namespace tessavon;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: pinyinnames PLACES.csv\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "pinyinnames: cannot read " << argv[1] << '\n';
    return 2;
  }
  std::mt19937 random(20261213);
  std::uniform_int_distribution<std::size_t> syllable(1, syllablecount());
  std::string line;
  std::getline(in, line);  // the header
  std::cout << "name\n";
  for (std::size_t row = 1, written = 0; std::getline(in, line); ++row) {
    if (row % 10 != 0) continue;
    std::string reading;
    if (++written % 20 == 0) {
      for (int k = 0; k < 5; ++k) reading += syllabletext(static_cast<std::uint16_t>(syllable(random)));
    } else {
      for (const char16_t c : fromutf8(line.substr(0, line.find(','))).value_or(u"")) {
        const auto readings = readingsof(c);
        if (!readings.empty()) reading += syllabletext(readings.front());
      }
    }
    std::cout << reading << '\n';
  }
  return 0;
}
