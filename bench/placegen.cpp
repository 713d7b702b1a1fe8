#include "bench/placegen.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "placedata/cp936.h"
#include "placedata/text.h"

namespace tessavon::bench {

namespace {

// The CJK characters of the sample table's names, once each, and its
// towns' provinces and cities.
std::vector<std::u16string> samplecharacters(const std::filesystem::path& samplecsv,
                                             std::vector<std::pair<std::string, std::string>>& regions) {
  std::ifstream in(samplecsv);
  if (!in) throw std::runtime_error("cannot read " + samplecsv.string());
  std::vector<std::u16string> characters;
  std::u16string seen;
  std::string line;
  std::getline(in, line);  // header: name,latitude,longitude,province,city,county,kind
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream split(line);
    for (std::string cell; std::getline(split, cell, ',');) cells.push_back(cell);
    if (cells.size() > 4 && !cells[4].empty()) regions.emplace_back(cells[3], cells[4]);
    const auto name = fromutf8(line.substr(0, line.find(',')));
    if (!name) continue;
    for (const char16_t c : *name) {
      if (c >= 0x4E00 && c <= 0x9FFF && seen.find(c) == std::u16string::npos) {
        seen.push_back(c);
        characters.emplace_back(1, c);
      }
    }
  }
  return characters;
}

}  // namespace

std::vector<GeneratedPlace> generateplaces(std::size_t count,
                                           const std::filesystem::path& samplecsv) {
  std::vector<std::pair<std::string, std::string>> regions;
  const auto characters = samplecharacters(samplecsv, regions);
  std::uniform_int_distribution<std::size_t> region(0, regions.size() - 1);
  const std::u16string suffixes[] = {u"镇", u"乡", u"村", u"街道", u"县", u"市", u""};
  std::mt19937_64 random(20261213);
  std::uniform_int_distribution<std::size_t> pick(0, characters.size() - 1);
  // At most 2 + 4 + 2 characters: names stay within the 20-byte field.
  std::uniform_int_distribution<int> length(1, 4);
  std::uniform_int_distribution<std::size_t> suffix(0, std::size(suffixes) - 1);
  std::uniform_real_distribution<double> latitude(18.0, 53.5);
  std::uniform_real_distribution<double> longitude(73.5, 135.0);

  const std::u16string early = fromutf8(earlyquery).value();
  const std::u16string rare = fromutf8(oneinthousandquery).value();
  const std::u16string none = fromutf8(nomatchquery).value();
  std::vector<GeneratedPlace> places;
  places.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::u16string name;
    if (i % 100 == 3) name = early;
    if (i % 1000 == 7) name = rare;
    const bool planted = !name.empty();
    do {
      if (!planted) name.clear();
      for (int k = length(random); k > 0; --k) name += characters[pick(random)];
      name += suffixes[suffix(random)];
    } while (!planted && (name.starts_with(early) || name.starts_with(rare) ||
                          name.starts_with(none)));
    const auto& [province, city] = regions[region(random)];
    places.push_back({toutf8(name), latitude(random), longitude(random), province, city});
  }
  return places;
}

void writeplaces(const std::vector<GeneratedPlace>& places, const std::filesystem::path& placefile,
                 const std::filesystem::path& csv) {
  std::ofstream out(placefile, std::ios::binary);
  const auto header = placefileheader();
  out.write(reinterpret_cast<const char*>(header.data()), header.size());
  std::ofstream table;
  if (!csv.empty()) {
    table.open(csv, std::ios::binary);
    table << "name,latitude,longitude,province,city\n";
  }
  for (const auto& place : places) {
    EncodedRecord record;
    record.name = encodecp936(fromutf8(place.name).value()).bytes;
    record.latitude = static_cast<float>(place.latitude * 200);
    record.longitude = static_cast<float>(place.longitude * 200);
    record.note1 = encodecp936(fromutf8(place.province).value()).bytes.substr(0, 18);
    record.note2 = encodecp936(fromutf8(place.city).value()).bytes.substr(0, 18);
    const auto bytes = encoderecord(record);
    out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (table.is_open()) {
      table << place.name << ',' << place.latitude << ',' << place.longitude << ',' << place.province << ','
            << place.city << '\n';
    }
  }
  if (!out || (table.is_open() && !table)) throw std::runtime_error("cannot write the tables");
}

}  // namespace tessavon::bench
