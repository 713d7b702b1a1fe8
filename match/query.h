// A whole query against whole place records: its name match, and its
// place hints. A query of several words (split by blanks, commas, "，" or
// "、") that does not name a place as a whole (bei jing does), names it by
// one of its words while the others agree with the place's notes: 城关镇
// 河南, 河南 城关镇, chengguanzhen gansu.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "match/matcher.h"
#include "placedata/placefile.h"

namespace tessavon {

// A word that one of a place's notes (province, city, county) must agree
// with: one begins with the other once administrative suffixes are taken
// off (河南省 ~ 河南, 苏州市 ~ 苏州); a word with Latin letters is read as
// a name is (henan, hn).
// A place's notes, trimmed.
using Notes = std::array<std::u16string, 3>;
Notes notesof(RecordBytes record);

class Hint {
 public:
  explicit Hint(std::u16string_view word);
  bool agrees(const Notes& notes) const;

 private:
  bool agreeswith(std::u16string_view note) const;

  std::u16string stem_;                    // folded, without its suffix
  std::shared_ptr<const NameMatcher> reading_;  // for a word with letters
};

// The words of a query, split by blanks, commas, "，" and "、".
std::vector<std::u16string> querywords(std::u16string_view query);

class QueryMatcher {
 public:
  QueryMatcher(std::u16string_view query, Matching matching);

  // How a place record matches, or nothing.
  std::optional<Match> match(RecordBytes record) const {
    std::optional<Notes> notes;
    return match(fieldbytes(record, fields::name), [&](std::size_t reading) {
      if (!notes) notes = notesof(record);
      return agree(reading, *notes);
    });
  }

  // The same from its name field; agree(i) tells, where it must be known,
  // whether the notes agree with the hints of the query's ith reading.
  template <typename Agree>
  std::optional<Match> match(Bytes name, Agree&& agree) const {
    const auto match = whole_.match(name);
    if (names(match) || readings_.empty()) return match;
    for (std::size_t i = 0; i < readings_.size(); ++i) {
      if (names(readings_[i].name.match(name)) && agree(i)) return Match{MatchKind::hinted};
    }
    return match;
  }

  // How many ways the query is read as a name and hints, and whether a
  // place's notes agree with the hints of one of them.
  std::size_t readings() const { return readings_.size(); }
  bool agree(std::size_t reading, const Notes& notes) const;

  // Which name fields can match in this way; any field where one of the
  // filters passes it.
  std::vector<NameFilter> filters(MatchKind kind) const;

  // The byte that a name field must begin with to match at all, or -1.
  int firstbyte() const { return readings_.empty() ? whole_.firstbyte() : -1; }

  // Whether a match says that the name is what the query names: it begins
  // with it as written or as read.
  static bool names(const std::optional<Match>& match) {
    return match && (match->kind == MatchKind::exact || match->kind == MatchKind::reading);
  }

  // Most words of a query that are read as a name and hints.
  static constexpr std::size_t maxwords = 4;

 private:
  // One word read as the name, the others as hints.
  struct Reading {
    NameMatcher name;
    std::vector<Hint> hints;
  };

  NameMatcher whole_;
  std::vector<Reading> readings_;
};

}  // namespace tessavon
