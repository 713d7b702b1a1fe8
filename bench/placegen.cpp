#include "bench/placegen.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "placedata/cp936.h"
#include "placedata/text.h"

namespace tessavon::bench {

namespace {

// The CJK characters of the sample table's names, once each.
std::vector<std::u16string> samplecharacters(const std::filesystem::path& samplecsv) {
  std::ifstream in(samplecsv);
  if (!in) throw std::runtime_error("cannot read " + samplecsv.string());
  std::vector<std::u16string> characters;
  std::u16string seen;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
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
  const auto characters = samplecharacters(samplecsv);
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
    places.push_back({toutf8(name), latitude(random), longitude(random)});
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
    table << "name,latitude,longitude\n";
  }
  for (const auto& place : places) {
    EncodedRecord record;
    record.name = encodecp936(fromutf8(place.name).value()).bytes;
    record.latitude = static_cast<float>(place.latitude * 200);
    record.longitude = static_cast<float>(place.longitude * 200);
    const auto bytes = encoderecord(record);
    out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (table.is_open()) table << place.name << ',' << place.latitude << ',' << place.longitude << '\n';
  }
  if (!out || (table.is_open() && !table)) throw std::runtime_error("cannot write the tables");
}

}  // namespace tessavon::bench
