// The one sort by buckets that the index and the geocoder make their
// tables with: a stable counting sort of items that come in two parts (the
// two halves of a file's places), each counted and placed on its own
// thread where two threads are worth it.
#pragma once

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

}  // namespace tessavon
