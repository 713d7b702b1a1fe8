// Benchmarks of the formatter, the CP936 decoding of a name and the lookup
// over synthetic tables of 10,000, 100,000 and 1,000,000 places.
#include <benchmark/benchmark.h>

#include <array>
#include <map>
#include <optional>
#include <random>

#include "bench/placegen.h"
#include "geocode/geocoder.h"
#include "index/placeindex.h"
#include "lookup/lookup.h"
#include "tests/placelist.h"
#include "placedata/cp936.h"
#include "placedata/dms.h"
#include "placedata/text.h"

namespace {

using namespace tessavon;

// The tables are made once per run, in a temporary folder.
const std::filesystem::path& table(std::size_t count) {
  static std::map<std::size_t, std::filesystem::path> tables;
  auto& path = tables[count];
  if (path.empty()) {
    const auto folder = std::filesystem::temp_directory_path() / "tessavon-bench";
    std::filesystem::create_directories(folder);
    path = folder / ("places-" + std::to_string(count) + ".rar");
    bench::writeplaces(bench::generateplaces(count, TESSAVON_SAMPLE_CSV), path);
  }
  return path;
}

// Counts the places it is given.
struct CountingSink : testing::PlaceList {
  CountingSink() { keep = false; }
};

void BM_oridegtodms(benchmark::State& state) {
  std::mt19937 random(1);
  std::uniform_real_distribution<float> stored(-36000, 36000);
  std::array<double, 1024> values{};
  for (auto& value : values) value = degrees(stored(random));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(oridegtodms(values[i++ % values.size()]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_oridegtodms);

// Decimal degrees of stored coordinates as import stores them: degrees with
// six decimals, times 200, as the nearest float.
void BM_decimaldegrees(benchmark::State& state) {
  std::mt19937 random(1);
  std::uniform_int_distribution<int> micro(-180'000'000, 180'000'000);
  std::array<float, 1024> values{};
  for (auto& value : values) value = static_cast<float>(micro(random) / 1e6 * 200);
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(decimaldegrees(values[i++ % values.size()]));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_decimaldegrees);

void BM_decodefield(benchmark::State& state) {
  // 黑龙江省哈尔滨市 and four blanks: a typical 20-byte name field.
  const std::string field = encodecp936(u"黑龙江省哈尔滨市").bytes + std::string(4, ' ');
  const Bytes bytes(reinterpret_cast<const unsigned char*>(field.data()), field.size());
  for (auto _ : state) benchmark::DoNotOptimize(decodefield(bytes));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_decodefield);

void BM_lookup(benchmark::State& state, const char* query, Matching matching) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto& path = table(count);
  const std::u16string q = fromutf8(query).value();
  CountingSink sink;
  std::size_t lines = 0;
  for (auto _ : state) {
    PlaceFile file(path);
    lines = lookupplaces(q, file, sink, {matching, maxresultlines}).given;
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(count * recordsize));
}
#define TABLES ->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)
// The exact match, as the result text has it.
BENCHMARK_CAPTURE(BM_lookup, exact_nomatch, bench::nomatchquery, Matching::exact) TABLES;
BENCHMARK_CAPTURE(BM_lookup, exact_early20, bench::earlyquery, Matching::exact) TABLES;
BENCHMARK_CAPTURE(BM_lookup, exact_oneinthousand, bench::oneinthousandquery, Matching::exact) TABLES;
// The wide match reads every place unless 20 match exactly.
BENCHMARK_CAPTURE(BM_lookup, wide_nomatch_han, bench::nomatchquery, Matching::wide) TABLES;
BENCHMARK_CAPTURE(BM_lookup, wide_nomatch_pinyin, bench::nomatchpinyin, Matching::wide) TABLES;
BENCHMARK_CAPTURE(BM_lookup, wide_initials, "cg", Matching::wide) TABLES;
BENCHMARK_CAPTURE(BM_lookup, fuzzy_nomatch_pinyin, bench::nomatchpinyin, Matching::fuzzy) TABLES;
BENCHMARK_CAPTURE(BM_lookup, fuzzy_slip, "zhengzou", Matching::fuzzy) TABLES;
BENCHMARK_CAPTURE(BM_lookup, wide_early20, bench::earlyquery, Matching::wide) TABLES;

// The ten places nearest a point inside China, over every place.
void BM_nearest(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto& path = table(count);
  CountingSink sink;
  for (auto _ : state) {
    PlaceFile file(path);
    nearestplaces({31.2, 121.5}, file, sink, defaultnearby);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}
BENCHMARK(BM_nearest) TABLES;

// Every place, nearest first: (distance, record) pairs sorted, then each
// record read again; against the floor, reading the file at all.
void BM_nearest_every(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto& path = table(count);
  CountingSink sink;
  for (auto _ : state) {
    PlaceFile file(path);
    nearestplaces({31.2, 121.5}, file, sink, 0);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}
BENCHMARK(BM_nearest_every)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The index of a table: made once, then a lookup costs what its
// candidates cost. The index's names, positions and notes alone; then with its groups of
// names for the lookup; then with its strips of latitude for the nearest
// places.
void BM_index_build(benchmark::State& state) {
  const auto& path = table(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    PlaceIndex index(path, {.lookup = false, .nearest = false});
    benchmark::DoNotOptimize(index.places());
  }
}
BENCHMARK(BM_index_build)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_index_groups(benchmark::State& state) {
  const auto& path = table(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    PlaceIndex index(path, {.lookup = true, .nearest = false});
    benchmark::DoNotOptimize(index.places());
  }
}
BENCHMARK(BM_index_groups)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The geocoder over an index: its tables of names made once.
void BM_geocoder_build(benchmark::State& state) {
  PlaceIndex index(table(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    const Geocoder geocoder(index);
    benchmark::DoNotOptimize(&geocoder);
  }
}
BENCHMARK(BM_geocoder_build)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Names settled by a geocoder made once, as diming geocode has them: the
// name of every tenth place, a third with its province as a hint, one in
// twenty a name that no place has.
void BM_geocode_rows(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  PlaceIndex index(table(count));
  const Geocoder geocoder(index);
  const auto places = bench::generateplaces(count, TESSAVON_SAMPLE_CSV);
  std::vector<GeocodeRow> rows;
  for (std::size_t i = 9; i < places.size(); i += 10) {
    const std::size_t row = rows.size() + 1;
    std::u16string name = fromutf8(places[i].name).value();
    if (row % 20 == 0) name = u"无此地名" + fromutf8(std::to_string(row)).value();
    std::vector<std::u16string> hints;
    if (row % 3 == 0) hints.push_back(fromutf8(places[i].province).value());
    rows.push_back({std::move(name), std::move(hints)});
  }
  for (auto _ : state) benchmark::DoNotOptimize(geocoder.geocode(rows));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows.size()));
}
BENCHMARK(BM_geocode_rows)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_index_lookup(benchmark::State& state, const char* query, Matching matching) {
  const auto count = static_cast<std::size_t>(state.range(0));
  PlaceIndex index(table(count));
  const std::u16string q = fromutf8(query).value();
  CountingSink sink;
  std::size_t lines = 0;
  for (auto _ : state) lines = index.lookup(q, sink, {matching, maxresultlines}).given;
  state.counters["lines"] = static_cast<double>(lines);
}
#define INDEXED ->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)
BENCHMARK_CAPTURE(BM_index_lookup, exact_nomatch, bench::nomatchquery, Matching::exact) INDEXED;
BENCHMARK_CAPTURE(BM_index_lookup, exact_oneinthousand, bench::oneinthousandquery, Matching::exact) INDEXED;
BENCHMARK_CAPTURE(BM_index_lookup, wide_nomatch_han, bench::nomatchquery, Matching::wide) INDEXED;
BENCHMARK_CAPTURE(BM_index_lookup, wide_nomatch_pinyin, bench::nomatchpinyin, Matching::wide) INDEXED;
BENCHMARK_CAPTURE(BM_index_lookup, wide_initials, "cg", Matching::wide) INDEXED;
BENCHMARK_CAPTURE(BM_index_lookup, fuzzy_nomatch_pinyin, bench::nomatchpinyin, Matching::fuzzy) INDEXED;
BENCHMARK_CAPTURE(BM_index_lookup, wide_oneletter, "z", Matching::wide) INDEXED;
BENCHMARK_CAPTURE(BM_index_lookup, hinted, "永安 河北", Matching::wide) INDEXED;

void BM_index_nearest(benchmark::State& state) {
  PlaceIndex index(table(static_cast<std::size_t>(state.range(0))));
  CountingSink sink;
  for (auto _ : state) index.nearest({31.2, 121.5}, sink, maxresultlines);
}
BENCHMARK(BM_index_nearest) INDEXED;

// The names with the strips of latitude, which the nearest places need.
void BM_index_strips(benchmark::State& state) {
  const auto& path = table(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    PlaceIndex index(path, {.lookup = false, .nearest = true});
    benchmark::DoNotOptimize(index.places());
  }
}
BENCHMARK(BM_index_strips)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The floor: the file's records read, every one touched.
void BM_floor(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto& path = table(count);
  for (auto _ : state) {
    PlaceFile file(path);
    unsigned sum = 0;
    while (true) {
      std::uint64_t first = 0;
      const auto block = file.nextblock(first);
      if (block.empty()) break;
      for (std::size_t at = 0; at < block.size(); at += recordsize) sum += block[at + fields::name.offset];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}
BENCHMARK(BM_floor)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
