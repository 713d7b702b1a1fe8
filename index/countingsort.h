// The sorts that the index and the geocoder make their tables with: a
// stable counting sort of items into buckets, the items coming in two parts
// (the two halves of a file's places), each counted and placed on its own
// thread where two threads are worth it; and the same counting a byte at a
// time, for keys of 64 bits.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <future>
#include <utility>
#include <vector>

namespace tessavon {

// Starts a call on a second thread; where no thread can be had (a limit
// on the user's processes), the call is made here when its result is
// asked for, as std::async does for this policy. What the callable holds
// may have been moved from by then: it takes what it needs by reference.
template <typename... Call>
auto beside(Call&&... call) {
  return std::async(std::launch::async | std::launch::deferred, std::forward<Call>(call)...);
}

// Runs work(0) here and work(1) on a second thread, or both here, one
// after the other, where one thread is enough.
template <typename Work>
void inhalves(bool twothreads, const Work& work) {
  if (!twothreads) {
    work(std::size_t{0});
    work(std::size_t{1});
    return;
  }
  auto other = beside([&work] { work(std::size_t{1}); });
  work(std::size_t{0});
  other.get();
}

// Sorts items by bucket, keeping their order within a bucket: part p has
// counts[p] items, bucket(p, i) is the bucket (below buckets) of its item
// i, and put(at, p, i) is told where that item goes, for each part's items
// in their order. starts is given where each bucket begins, and the end
// (buckets + 1 of them); the first part's items of a bucket come before
// the second's.
template <typename Bucket, typename Put>
void countingsort(std::array<std::size_t, 2> counts, std::size_t buckets, const Bucket& bucket, const Put& put,
                  std::vector<std::uint32_t>& starts, bool twothreads) {
  std::array<std::vector<std::uint32_t>, 2> next;
  inhalves(twothreads, [&](std::size_t part) {
    next[part].assign(buckets, 0);
    for (std::size_t i = 0; i < counts[part]; ++i) ++next[part][bucket(part, i)];
  });
  starts.assign(buckets + 1, 0);
  std::uint32_t at = 0;
  for (std::size_t b = 0; b < buckets; ++b) {
    starts[b] = at;
    for (auto& part : next) at += std::exchange(part[b], at);
  }
  starts[buckets] = at;
  inhalves(twothreads, [&](std::size_t part) {
    for (std::size_t i = 0; i < counts[part]; ++i) put(next[part][bucket(part, i)]++, part, i);
  });
}

// The same counting, a byte of a key at a time from the lowest: sorts
// (key, place) pairs by key, those of one key in the order given, passing
// over the bytes that all keys share (most of a longitude's bits, read
// from a float, are zero). The counts of every byte are made in one pass.
inline void radixsort(std::vector<std::pair<std::uint64_t, std::uint32_t>>& entries,
                      std::vector<std::pair<std::uint64_t, std::uint32_t>>& scratch) {
  if (entries.size() <= 32) {
    std::sort(entries.begin(), entries.end());  // the places are told apart: in the order given
    return;
  }
  std::array<std::array<std::uint32_t, 256>, 8> counts{};
  for (const auto& [key, place] : entries) {
    for (std::size_t byte = 0; byte < 8; ++byte) ++counts[byte][(key >> (8 * byte)) & 0xFF];
  }
  scratch.resize(entries.size());
  for (std::size_t byte = 0; byte < 8; ++byte) {
    auto& count = counts[byte];
    if (count[(entries.front().first >> (8 * byte)) & 0xFF] == entries.size()) continue;
    std::uint32_t start = 0;
    for (auto& each : count) start += std::exchange(each, start);
    for (const auto& entry : entries) scratch[count[(entry.first >> (8 * byte)) & 0xFF]++] = entry;
    entries.swap(scratch);
  }
}

}  // namespace tessavon
