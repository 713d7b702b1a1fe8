#include "index/placeindex.h"

#include <algorithm>
#include <array>
#include <bit>
#include <queue>
#include <utility>

#include "match/query.h"
#include "placedata/cp936.h"
#include "placedata/posix.h"

namespace tessavon {

namespace {

constexpr std::size_t codes = 0x10000;

bool sametime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Groups (code, place) pairs by code, each group in the order given.
template <typename Pairs>
void group(const Pairs& pairs, std::vector<std::uint32_t>& starts, std::vector<std::uint32_t>& records) {
  starts.assign(codes + 1, 0);
  for (const auto& [code, place] : pairs) ++starts[code + 1];
  for (std::size_t code = 0; code < codes; ++code) starts[code + 1] += starts[code];
  records.resize(pairs.size());
  std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
  for (const auto& [code, place] : pairs) records[next[code]++] = place;
}

}  // namespace

void PlaceIndex::Groups::mark(unsigned code, std::vector<std::uint64_t>& marks) const {
  for (std::uint32_t at = starts[code]; at < starts[code + 1]; ++at) {
    const std::uint32_t place = records[at];
    marks[place >> 6] |= std::uint64_t{1} << (place & 63);
  }
}

PlaceIndex::PlaceIndex(const std::filesystem::path& path) : path_(path), file_(path) {
  names_.reserve(file_.records() * fields::name.width);
  positions_.reserve(file_.records() * 2);
  while (true) {
    const auto block = file_.nextblock();
    if (block.empty()) break;
    for (std::size_t at = 0; at < block.size(); at += recordsize) {
      const RecordBytes bytes(block.data() + at, recordsize);
      const auto name = fieldbytes(bytes, fields::name);
      names_.insert(names_.end(), name.begin(), name.end());
      positions_.push_back(storedcoordinate(bytes, fields::latitude));
      positions_.push_back(storedcoordinate(bytes, fields::longitude));
    }
  }
  count_ = positions_.size() / 2;

  std::vector<std::pair<std::uint16_t, std::uint32_t>> first(count_);
  std::vector<std::pair<std::uint16_t, std::uint32_t>> further;
  further.reserve(count_ * 2);
  for (std::uint32_t place = 0; place < count_; ++place) {
    const Bytes bytes = name(place);
    first[place] = {static_cast<std::uint16_t>((unsigned{bytes[0]} << 8) | bytes[1]), place};
    // The two-byte characters behind the first, each once.
    std::array<std::uint16_t, fields::name.width> seen{};
    std::size_t seencount = 0;
    std::size_t i = 0;
    decodecharacter(bytes, i);
    while (i < bytes.size()) {
      const std::size_t start = i;
      decodecharacter(bytes, i);
      if (i - start != 2) continue;
      const auto code = static_cast<std::uint16_t>((unsigned{bytes[start]} << 8) | bytes[start + 1]);
      if (std::find(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(seencount), code) !=
          seen.begin() + static_cast<std::ptrdiff_t>(seencount)) {
        continue;
      }
      seen[seencount++] = code;
      further.emplace_back(code, place);
    }
  }
  group(first, byfirst_.starts, byfirst_.records);
  group(further, byfurther_.starts, byfurther_.records);
  marks_.assign((count_ + 63) / 64, 0);
}

bool PlaceIndex::current() const {
  struct stat now {};
  const struct stat& then = file_.identity();
  return posix::stat(path_.c_str(), &now) == 0 && now.st_dev == then.st_dev && now.st_ino == then.st_ino &&
         now.st_size == then.st_size && sametime(now.st_mtim, then.st_mtim) && sametime(now.st_ctim, then.st_ctim);
}

ScanSummary PlaceIndex::lookup(std::u16string_view query, PlaceSink& sink, const LookupOptions& options) {
  MatchCollector collector(sink, options.limit);
  if (query.empty()) return collector.finish(file_);
  const QueryMatcher matcher(query, options.matching);
  std::array<unsigned char, recordsize> record{};
  // Places in file order: the same matcher decides, and the same collector
  // lists, as in the scan; the index only leaves out places that cannot
  // match.
  auto take = [&](std::uint32_t place) {
    const std::uint64_t number = std::uint64_t{place} + 3;
    const auto kind = matcher.match(name(place), [&]() -> RecordBytes {
      if (!file_.readrecord(number, record)) record.fill(' ');
      return RecordBytes(record);
    });
    return !kind || collector.add(file_, number, *kind, nullptr);
  };
  const NameFilter filter = matcher.filter();
  if (filter.all) {
    for (std::uint32_t place = 0; place < count_ && take(place); ++place) {
    }
    return collector.finish(file_);
  }
  for (std::size_t word = 0; word < filter.first.size(); ++word) {
    for (std::uint64_t bits = filter.first[word]; bits != 0; bits &= bits - 1) {
      byfirst_.mark(static_cast<unsigned>(word * 64 + static_cast<std::size_t>(std::countr_zero(bits))), marks_);
    }
  }
  for (const std::uint16_t code : filter.further) byfurther_.mark(code, marks_);
  bool going = true;
  for (std::size_t word = 0; word < marks_.size(); ++word) {
    for (std::uint64_t bits = std::exchange(marks_[word], 0); going && bits != 0; bits &= bits - 1) {
      going = take(static_cast<std::uint32_t>(word * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
    }
  }
  return collector.finish(file_);
}

ScanSummary PlaceIndex::nearest(GeoPoint point, PlaceSink& sink, std::size_t limit) {
  auto at = [this](std::uint32_t place) {
    return GeoPoint{degrees(positions_[2 * place]), degrees(positions_[2 * place + 1])};
  };
  if (bylatitude_.empty()) {
    for (std::uint32_t place = 0; place < count_; ++place) {
      if (onearth(positions_[2 * place], positions_[2 * place + 1])) bylatitude_.push_back(place);
    }
    std::stable_sort(bylatitude_.begin(), bylatitude_.end(),
                     [this](std::uint32_t a, std::uint32_t b) { return positions_[2 * a] < positions_[2 * b]; });
  }
  std::vector<NearPlace> chosen;
  if (limit == 0) {
    chosen.reserve(bylatitude_.size());
    for (const std::uint32_t place : bylatitude_) chosen.push_back({distancekm(point, at(place)), place + 3ull});
    std::sort(chosen.begin(), chosen.end());
    return givenearest(chosen, false, file_, sink);
  }
  // Outwards from the point's latitude, the nearer latitude first, until
  // no place left can be nearer than the farthest of those chosen.
  std::priority_queue<NearPlace> nearest;
  const auto split = std::lower_bound(bylatitude_.begin(), bylatitude_.end(), point.latitude,
                                      [&](std::uint32_t place, double latitude) { return at(place).latitude < latitude; });
  auto down = split;
  auto up = split;
  while (down != bylatitude_.begin() || up != bylatitude_.end()) {
    const bool takedown = up == bylatitude_.end() ||
                          (down != bylatitude_.begin() && point.latitude - at(*(down - 1)).latitude <
                                                              at(*up).latitude - point.latitude);
    const std::uint32_t place = takedown ? *--down : *up++;
    const GeoPoint where = at(place);
    if (nearest.size() == limit && latitudebound(point, where.latitude) > nearest.top().distance) break;
    const NearPlace candidate{distancekm(point, where), place + 3ull};
    if (nearest.size() == limit) {
      if (!(candidate < nearest.top())) continue;
      nearest.pop();
    }
    nearest.push(candidate);
  }
  chosen.resize(nearest.size());
  for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
    *it = nearest.top();
    nearest.pop();
  }
  return givenearest(chosen, bylatitude_.size() > limit, file_, sink);
}

}  // namespace tessavon
