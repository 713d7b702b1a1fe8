// The index against the scan on any table and any query: the same places
// in the same order, the same summary; and the same places nearest a
// point. Input: one byte n, then n bytes of query (UTF-16LE), one byte of
// limit, then records of 20 name bytes, 18 note bytes and 8 bytes of
// position each.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "index/placeindex.h"
#include "tests/placelist.h"

using namespace tessavon;

namespace {

std::string said(const testing::PlaceList& list) {
  std::string text = list.listed();
  for (const Place& place : list.places) text += std::to_string(place.distancekm.value_or(-1)) + " ";
  return text + (list.summary.more ? "more" : "") + std::to_string(list.summary.given);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t querysize = std::min<std::size_t>(data[0], size - 2) & ~std::size_t{1};
  std::u16string query;
  for (std::size_t i = 0; i < querysize; i += 2) {
    query.push_back(static_cast<char16_t>(data[1 + i] | (data[2 + i] << 8)));
  }
  const std::size_t limit = data[1 + querysize] % 24;
  constexpr std::size_t each = 20 + 18 + 8;
  std::string file(headersize, '\0');
  for (std::size_t at = 2 + querysize; at + each <= size; at += each) {
    std::string record(recordsize, ' ');
    record.replace(fields::name.offset, 20, reinterpret_cast<const char*>(data + at), 20);
    record.replace(fields::note1.offset, 18, reinterpret_cast<const char*>(data + at + 20), 18);
    record.replace(fields::latitude.offset, 8, reinterpret_cast<const char*>(data + at + 38), 8);
    file += record;
  }
  static const int fd = ::memfd_create("places", 0);
  if (fd < 0) std::abort();
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, file.data(), file.size(), 0) != static_cast<ssize_t>(file.size())) {
    std::abort();
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  PlaceIndex index(path);
  for (const Matching matching : {Matching::wide, Matching::exact, Matching::fuzzy}) {
    testing::PlaceList scanned;
    testing::PlaceList indexed;
    PlaceFile scan(path);
    lookupplaces(query, scan, scanned, {matching, limit});
    index.lookup(query, indexed, {matching, limit});
    if (said(scanned) != said(indexed)) std::abort();
  }
  // A point from the query's first units.
  const GeoPoint point{query.empty() ? 0.0 : (query[0] % 18000) / 100.0 - 90,
                       query.size() < 2 ? 0.0 : (query[1] % 36000) / 100.0 - 180};
  testing::PlaceList scanned;
  testing::PlaceList indexed;
  PlaceFile scan(path);
  nearestplaces(point, scan, scanned, limit);
  index.nearest(point, indexed, limit);
  if (said(scanned) != said(indexed)) std::abort();
  return 0;
}
