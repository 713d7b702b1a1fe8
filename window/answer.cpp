/*
 * Answers one query for the window. Unless the matching is exact, the query is first read as a
 * point. A kept index of the place file answers when one is made and current; otherwise the file
 * is scanned. Each result line passes through ResultLines, which records its place in the Answer
 * as the text grows. KeptIndex builds the index on another thread and only polls its future, so no
 * query waits for it. On an error the places are dropped and the error becomes the text, while
 * statusof and errortext put an Answer or a fault into Chinese and English.
 */
#include "window/answer.h"

#include <algorithm>
#include <utility>

#include "placedata/dms.h"
#include "placedata/posix.h"
#include "placedata/text.h"

namespace tessavon {

namespace {

std::string replaced(std::string text, std::string_view mark, const std::string& value) {
  // The search resumes after the inserted value, so a value that itself holds the mark is not
  // replaced again: with mark "%1" and value "a%1", the hit at 0 is replaced and the next search
  // starts at 3.
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size())) {
    text.replace(at, mark.size(), value);
  }
  return text;
}

// Keeps the places of the result lines and hands each to the result text.
class ResultLines : public PlaceSink {
 public:
  ResultLines(ResultSink& text, Answer& answer, CoordinateStyle style)
      : text_(text, true, style), answer_(answer) {}
  // The place is kept before the line is written, so places stays in line order, and the text
  // sink's return value is passed back unchanged.
  bool place(const Place& place) override {
    answer_.places.push_back(place);
    return text_.place(place);
  }

 private:
  ResultText text_;
  Answer& answer_;
};

}  // namespace

// Blocks until a build still running has returned, so it ends before index_ and making_ are
// destroyed.
KeptIndex::~KeptIndex() { wait(); }

void KeptIndex::wait() {
  if (making_.valid()) making_.wait();
}

void KeptIndex::prepare(const std::filesystem::path& path) {
  if (making_.valid()) {
    // A zero wait only polls: while a build runs, nothing new starts. Once it is ready, get takes
    // its result, which is null if the constructor threw, and leaves making_ invalid.
    if (making_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;  // one at a time
    index_ = making_.get();
  }
  if (index_ && index_->path() == path && index_->current()) return;
  index_.reset();
  struct stat info {};
  // A file that cannot be stat'ed, is not regular, or holds fewer than indexfrom records gets no
  // index. With indexfrom at 50,000, a file of 49,999 records is always scanned.
  if (posix::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) / recordsize < indexfrom) {
    return;
  }
  // The path is captured by value, so the task keeps its own copy after the caller's is gone.
  making_ = beside([path]() -> std::unique_ptr<PlaceIndex> {
    try {
      return std::make_unique<PlaceIndex>(path);
    } catch (const std::exception&) {
      return nullptr;  // the scan says what is wrong
    }
  });
}

const PlaceIndex* KeptIndex::of(const std::filesystem::path& path) {
  prepare(path);
  // Null also just after prepare started a build, since making_ is then valid; the caller scans
  // instead.
  if (making_.valid() || !index_ || index_->path() != path) return nullptr;
  return index_.get();
}

std::optional<GeoPoint> querypoint(std::u16string_view query, bool exact, bool* longitudefirst) {
  // The exact match never reads coordinates, so it always looks up names.
  if (exact) return std::nullopt;
  return trycoordinates(query, longitudefirst);
}

Answer answerquery(std::u16string_view query, Matching matching, const std::filesystem::path& placefile,
                   ResultSink& text, KeptIndex* kept, CoordinateStyle style) {
  Answer answer;
  try {
    answer.point = querypoint(query, matching == Matching::exact, &answer.longitudefirst);
    const PlaceIndex* index = kept ? kept->of(placefile) : nullptr;
    ResultLines lines(text, answer, style);
    bool cleared = false;
    // Empties the result text at most once, and only after the index was found or the file opened,
    // so text written before a failure is never cleared.
    auto clear = [&] {
      if (!std::exchange(cleared, true)) text.settext(u"");
    };
    // Nothing found as typed or read: what is spelt like it.
    const LookupOptions options{matching, maxresultlines, true};
    if (index) {
      clear();
      // A query that reads as a point asks for the nearest places; any other query is looked up by
      // name.
      answer.summary = answer.point ? index->nearest(*answer.point, lines, maxresultlines)
                                    : index->lookup(query, lines, options);
    } else {
      PlaceFile file(placefile);
      clear();
      answer.summary = answer.point ? nearestplaces(*answer.point, file, lines, maxresultlines)
                                    : lookupplaces(query, file, lines, options);
    }
  } catch (const PlaceFileError& error) {
    answer.error = errortext(error);
  } catch (const std::exception& error) {
    answer.error = std::string("查找失败（") + error.what() + "）。\nThe lookup failed: " + error.what() + ".";
  }
  // Any error drops the places so they match the text, which now holds only the error; text that
  // fails to convert shows as "?".
  if (!answer.error.empty()) {
    answer.places.clear();
    text.settext(fromutf8(answer.error).value_or(u"?"));
  }
  return answer;
}

Status statusof(const Answer& answer, std::u16string_view query) {
  if (!answer.error.empty()) return {};
  const std::size_t count = answer.places.size();
  const std::string number = std::to_string(count);
  if (answer.point) {
    const std::string where =
        fixeddecimal(answer.point->latitude, 6) + ", " + fixeddecimal(answer.point->longitude, 6);
    const bool swapped = answer.longitudefirst;
    return {"离此点最近的 " + number + " 处" + (swapped ? "（按先经度后纬度读）" : ""), "",
            "The " + number + " places nearest " + where + ", nearest first; " +
                (swapped ? "the query is a point only longitude first, and was read so. The" : "the") +
                " distance of each is shown beside the line with the text cursor."};
  }
  if (query.empty()) return {};
  const std::string trimmed = toutf8(blanktrim(query));
  // The %1 here is filled by the window with the trimmed query, cut to fit.
  if (count == 0) return {"没有以“%1”开头的地名", trimmed, "No place begins with “" + trimmed + "”."};
  // No result is empty here, since count 0 returned above, so this holds only when every line is a
  // similar spelling.
  if (std::all_of(answer.places.begin(), answer.places.end(),
                  [](const Place& place) { return place.match == MatchKind::similar; })) {
    return {"没有完全相符的地名，以下是相近的拼写", "",
            "No exact match; similar spellings: no place begins with “" + trimmed + "”, and " + number +
                (count == 1 ? " place is" : " places are") + " one slip of the pinyin away."};
  }
  if (answer.summary.more) {
    return {"超过 20 处，请多输入几个字", "", "More than 20 places: type more to narrow them down."};
  }
  return {number + " 处", "", count == 1 ? "1 place" : number + " places"};
}

std::string samplenotice() { return "示例地名表"; }

std::string samplenoticeenglish(const std::filesystem::path& path) {
  return "The sample table answers: there is no diming.rar in the current folder.\n" + path.string();
}

std::string errortext(const PlaceFileError& error) {
  const std::string file = error.path().string();
  std::string text;
  switch (error.fault()) {
    case PlaceFileFault::notfound:
      text = "找不到地名文件 %1。请把地名文件 diming.rar 放到当前文件夹。\n"
             "The place file %1 is missing: put a diming.rar in the current folder.";
      break;
    case PlaceFileFault::noaccess:
      text = "没有读取地名文件 %1 的权限。请检查文件的权限。\n"
             "The place file %1 may not be read: check its permissions.";
      break;
    case PlaceFileFault::notregular:
      text = "%1 不是地名文件，而是文件夹或设备。\n%1 is not a place file but a folder or a device.";
      break;
    case PlaceFileFault::badheader:
      text = "%1 不是地名文件，或者已经损坏。\n%1 is not a place file, or it is damaged.";
      break;
    case PlaceFileFault::readerror:
      text = replaced("读取地名文件 %1 时出错（%2）。\nThe place file %1 could not be read: %2.", "%2",
                      error.reason());
      break;
  }
  // For readerror, %2 is filled with the reason first, then every %1 with the path.
  return replaced(text, "%1", file);
}

}  // namespace tessavon
