// Any query against any names through the wide lookup: it must end, list
// every place once, the exact matches first and in the order the exact
// lookup lists them, then the reading matches, then the contains matches;
// and the fuzzy lookup lists the same, then similar spellings alone.
// Input: one byte n, then n bytes of query (UTF-16LE, lone surrogates and
// all), then the names, 20 bytes each.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "lookup/lookup.h"
#include "tests/placelist.h"

using namespace tessavon;
using Collect = testing::PlaceList;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t querysize = std::min<std::size_t>(data[0], size - 1) & ~std::size_t{1};
  std::u16string query;
  for (std::size_t i = 0; i < querysize; i += 2) {
    query.push_back(static_cast<char16_t>(data[1 + i] | (data[2 + i] << 8)));
  }

  // A place file of the names, in memory under a path of its own.
  std::string file(headersize, '\0');
  for (std::size_t at = 1 + querysize; at + 20 <= size; at += 20) {
    std::string record(recordsize, '\0');
    record.replace(fields::name.offset, 20, reinterpret_cast<const char*>(data + at), 20);
    file += record;
  }
  static const int fd = ::memfd_create("names", 0);
  if (fd < 0) std::abort();
  if (::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, file.data(), file.size(), 0) != static_cast<ssize_t>(file.size())) {
    std::abort();
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  Collect exact;
  Collect wide;
  PlaceFile exactfile(path);
  PlaceFile widefile(path);
  lookupplaces(query, exactfile, exact, {Matching::exact, 0});
  lookupplaces(query, widefile, wide, {Matching::wide, 0});

  if (wide.places.size() < exact.places.size()) std::abort();
  std::set<std::uint64_t> records;
  for (std::size_t i = 0; i < wide.places.size(); ++i) {
    const Place& place = wide.places[i];
    if (!records.insert(place.record).second) std::abort();  // listed twice
    if (i > 0 && place.match < wide.places[i - 1].match) std::abort();
    if (i < exact.places.size()) {
      if (place.match != MatchKind::exact || place.record != exact.places[i].record) std::abort();
    } else if (place.match == MatchKind::exact) {
      std::abort();
    }
  }

  // The fuzzy match lists what the wide match lists, then similar
  // spellings alone.
  Collect fuzzy;
  PlaceFile fuzzyfile(path);
  lookupplaces(query, fuzzyfile, fuzzy, {Matching::fuzzy, 0});
  if (fuzzy.places.size() < wide.places.size()) std::abort();
  for (std::size_t i = 0; i < fuzzy.places.size(); ++i) {
    const Place& place = fuzzy.places[i];
    if (i < wide.places.size() ? place.record != wide.places[i].record || place.match != wide.places[i].match
                               : place.match != MatchKind::similar) {
      std::abort();
    }
  }
  return 0;
}
