// Synthetic place tables for the benchmarks: names drawn from the sample
// table's characters, coordinates inside China, a province and city of the
// sample table, a fixed seed.
//
// Besides the random names, some prefixes are planted at known places so
// that the benchmarks know what their queries find:
//   城关  every 100th place from the 4th on   (20 matches in the first ~2,000)
//   永安  every 1000th place from the 8th on  (one place in a thousand)
//   无名  nowhere                              (a full scan)
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "placedata/placefile.h"

namespace tessavon::bench {

inline constexpr const char* earlyquery = "城关";
inline constexpr const char* oneinthousandquery = "永安";
inline constexpr const char* nomatchquery = "无名";
// Pinyin that no name of the tables begins with, read any way.
inline constexpr const char* nomatchpinyin = "zzzzzz";

struct GeneratedPlace {
  std::string name;  // UTF-8
  double latitude;
  double longitude;
  std::string province;  // a province and city of the sample table, for hints
  std::string city;
};

// The places of a table of the given size; the same every time.
std::vector<GeneratedPlace> generateplaces(std::size_t count,
                                           const std::filesystem::path& samplecsv);

// Writes the table as a place file and, when csv is not empty, as a UTF-8
// CSV with one place per line (name,latitude,longitude,province,city).
void writeplaces(const std::vector<GeneratedPlace>& places, const std::filesystem::path& placefile,
                 const std::filesystem::path& csv = {});

}  // namespace tessavon::bench
