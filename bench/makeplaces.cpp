// makeplaces COUNT PLACEFILE [CSV]: writes a synthetic place table.
#include <cstdlib>
#include <iostream>

#include "bench/placegen.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::cerr << "usage: makeplaces COUNT PLACEFILE [CSV]\n";
    return 2;
  }
  try {
    const auto places = tessavon::bench::generateplaces(std::strtoull(argv[1], nullptr, 10),
                                                        TESSAVON_SAMPLE_CSV);
    tessavon::bench::writeplaces(places, argv[2], argc == 4 ? argv[3] : "");
  } catch (const std::exception& error) {
    std::cerr << "makeplaces: " << error.what() << '\n';
    return 2;
  }
  return 0;
}
