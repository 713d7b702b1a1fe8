// What the window answers for a query, without the window: the place file
// that answers, the places of the result lines, the status that says how
// the lookup went, and errors in Chinese and English. The window shows
// what these give.
#pragma once

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "coordinates/coordinates.h"
#include "index/placeindex.h"
#include "lookup/lookup.h"
#include "placedata/locate.h"
#include "writers/writers.h"

namespace tessavon {

// A status line: its text (where it holds %1, the query goes there, cut
// short by the window as room allows), the query, and the English of it
// all for the tooltip.
struct Status {
  std::string text;
  std::string query;
  std::string english;
};

struct Answer {
  std::vector<Place> places;          // of the result lines, in their order
  std::optional<GeoPoint> point;      // the point the query reads as, where it does
  bool longitudefirst = false;        // and whether it was written longitude first
  ScanSummary summary;
  std::string error;                  // what went wrong, when the file failed
};

// The index of the place file the window reads, made on a thread of its
// own when the file is first asked for (or prepared), kept between
// keystrokes while the file stays the same (device, inode, size, times),
// and made again once it has changed; until it is made, the file is
// scanned, so that no keystroke waits for it. A file of fewer than
// indexfrom places is always scanned: that is as fast.
class KeptIndex {
 public:
  static constexpr std::uint64_t indexfrom = 50'000;

  KeptIndex() = default;
  // Waits for an index still being made.
  ~KeptIndex();
  KeptIndex(const KeptIndex&) = delete;
  KeptIndex& operator=(const KeptIndex&) = delete;

  // Starts making the index of the file at path, where it is large enough
  // and none of it as it is now is kept or being made.
  void prepare(const std::filesystem::path& path);
  // The index of the file at path, made and current; else null (the file
  // is to be scanned), and one is being made where the file wants one.
  const PlaceIndex* of(const std::filesystem::path& path);
  // Waits until no index is being made; for tests and benchmarks.
  void wait();

 private:
  std::unique_ptr<PlaceIndex> index_;
  std::future<std::unique_ptr<PlaceIndex>> making_;
};

// The point a query asks about, where it reads as one; never in the exact
// match, which keeps to names.
std::optional<GeoPoint> querypoint(std::u16string_view query, bool exact, bool* longitudefirst = nullptr);

// Runs the lookup of the window for a query in a place file: the places
// nearest the point it reads as, else the places its name finds, at most
// maxresultlines. With the wide match, where nothing matches, the similar
// spellings are looked for too; with the fuzzy match, always. The result
// text goes to text as it grows (empty first), each line one place
// whatever its name holds; on an error, the error is the text.
Answer answerquery(std::u16string_view query, Matching matching, const std::filesystem::path& placefile,
                   ResultSink& text, KeptIndex* kept = nullptr,
                   CoordinateStyle style = CoordinateStyle::original);

// How the lookup went: N 处, more than 20, no place, similar spellings
// only, the places nearest a point; nothing for an empty query or an
// error.
Status statusof(const Answer& answer, std::u16string_view query);

// What the sample table's notice adds to the status, in Chinese and
// English.
std::string samplenotice();
std::string samplenoticeenglish(const std::filesystem::path& path);

// What went wrong with a place file, in Chinese and English, and what to
// do.
std::string errortext(const PlaceFileError& error);

}  // namespace tessavon
