// Times the index of a place file of any size (the benchmark suites make
// their own tables of at most a million places): how long it takes to
// make, its names alone, with the groups of names, and with the strips of
// latitude too, then each kind of lookup the window makes, the first time
// and the median of six more, and the nearest places.
//
//   indextimes PLACEFILE      (bench/makeplaces 10000000 t.rar t.csv makes one)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "index/placeindex.h"
#include "placedata/text.h"

namespace {

using namespace tessavon;

struct Counting : PlaceSink {
  std::size_t lines = 0;
  bool place(const Place&) override {
    ++lines;
    return true;
  }
  void finish(const ScanSummary&) override {}
};

// A line of /proc/self/status, in KiB: VmRSS (resident now), VmHWM (the
// most resident so far).
long statuskib(const char* field) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, field, std::strlen(field)) == 0) kib = std::strtol(line + std::strlen(field) + 1, nullptr, 10);
  }
  std::fclose(status);
  return kib;
}

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: indextimes PLACEFILE\n");
    return 2;
  }
  try {
    // The whole index first, while nothing else has been in memory.
    const long before = statuskib("VmRSS:");
    auto start = std::chrono::steady_clock::now();
    const PlaceIndex index(argv[1]);
    std::printf("%llu places, the whole index in %.0f ms; resident %ld KiB more than before it, %ld KiB at "
                "the most\n",
                static_cast<unsigned long long>(index.places()), since(start), statuskib("VmRSS:") - before,
                statuskib("VmHWM:") - before);
    start = std::chrono::steady_clock::now();
    PlaceIndex(argv[1], {.lookup = false, .nearest = false});
    std::printf("names alone in %.0f ms\n", since(start));
    start = std::chrono::steady_clock::now();
    PlaceIndex(argv[1], {.lookup = true, .nearest = false});
    std::printf("names and their groups in %.0f ms\n", since(start));
    const struct {
      Matching matching;
      const char* query;
    } lookups[] = {{Matching::exact, "无名"},     {Matching::exact, "永安"},  {Matching::wide, "无名"},
                   {Matching::wide, "永安"},      {Matching::wide, "城关"},   {Matching::wide, "zzzzzz"},
                   {Matching::wide, "cg"},        {Matching::wide, "z"},      {Matching::wide, "beijing"},
                   {Matching::wide, "永安 河北"}, {Matching::fuzzy, "zzzzzz"}};
    for (const auto& [matching, query] : lookups) {
      const std::u16string text = fromutf8(query).value_or(u"");
      std::vector<double> times;
      std::size_t lines = 0;
      for (int run = 0; run < 7; ++run) {
        Counting sink;
        start = std::chrono::steady_clock::now();
        index.lookup(text, sink, {matching, maxresultlines});
        times.push_back(since(start));
        lines = sink.lines;
      }
      std::sort(times.begin() + 1, times.end());
      const char* kind = matching == Matching::exact ? "exact" : matching == Matching::wide ? "wide" : "fuzzy";
      std::printf("%-5s %-14s first %8.2f ms, then %8.3f ms, %zu lines\n", kind, query, times.front(), times[4], lines);
    }
    Counting sink;
    start = std::chrono::steady_clock::now();
    index.nearest({31.2, 121.5}, sink, maxresultlines);
    std::printf("nearest 20 places, first %.0f ms\n", since(start));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "indextimes: %s\n", error.what());
    return 1;
  }
}
