#include "match/query.h"

#include <algorithm>
#include <array>

#include "match/readings.h"
#include "placedata/cp936.h"
#include "placedata/text.h"

namespace tessavon {

namespace {

bool separates(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\u3000' || c == u'\u00A0' || c == u',' || c == u'，' ||
         c == u'、';
}

bool hasletters(std::u16string_view folded) {
  return std::any_of(folded.begin(), folded.end(), [](char16_t c) { return c >= u'a' && c <= u'z'; });
}

}  // namespace

Hint::Hint(std::u16string_view word) {
  const std::u16string folded = foldedtext(word);
  if (hasletters(folded)) {
    reading_ = std::make_shared<const NameMatcher>(word, Matching::wide);
  } else {
    stem_ = withoutadminsuffix(folded);
  }
}

bool Hint::agreeswith(std::u16string_view note) const {
  if (reading_) {
    // Read as a name would be: the note in a name field's room.
    std::array<unsigned char, NameMatcher::namewidth> field{};
    field.fill(' ');
    const std::string bytes = encodecp936(note).bytes;
    std::copy_n(bytes.begin(), std::min(bytes.size(), field.size()), field.begin());
    return QueryMatcher::names(reading_->match(Bytes(field)));
  }
  const std::u16string folded = foldedtext(note);
  const std::u16string_view stem = withoutadminsuffix(folded);
  return !stem.empty() && !stem_.empty() && (stem.starts_with(stem_) || std::u16string_view(stem_).starts_with(stem));
}

bool Hint::agrees(const Notes& notes) const {
  return std::any_of(notes.begin(), notes.end(), [this](const std::u16string& note) { return agreeswith(note); });
}

Notes notesof(RecordBytes record) {
  auto note = [record](Field field) { return std::u16string(blanktrim(decodefield(fieldbytes(record, field)))); };
  return {note(fields::note1), note(fields::note2), note(fields::note3)};
}

std::vector<std::u16string> querywords(std::u16string_view query) {
  std::vector<std::u16string> words;
  std::u16string word;
  for (const char16_t c : query) {
    if (!separates(c)) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

QueryMatcher::QueryMatcher(std::u16string_view query, Matching matching) : whole_(query, matching) {
  if (matching == Matching::exact) return;
  const std::vector<std::u16string> words = querywords(query);
  if (words.size() < 2 || words.size() > maxwords) return;
  for (std::size_t name = 0; name < words.size(); ++name) {
    Reading reading{NameMatcher(words[name], Matching::wide), {}};
    for (std::size_t other = 0; other < words.size(); ++other) {
      if (other != name) reading.hints.emplace_back(words[other]);
    }
    readings_.push_back(std::move(reading));
  }
}

bool QueryMatcher::agree(std::size_t reading, const Notes& notes) const {
  return std::all_of(readings_[reading].hints.begin(), readings_[reading].hints.end(),
                     [&notes](const Hint& hint) { return hint.agrees(notes); });
}

std::vector<NameFilter> QueryMatcher::filters(MatchKind kind) const {
  if (kind != MatchKind::hinted) return {whole_.filter(kind)};
  std::vector<NameFilter> filters;
  for (const Reading& reading : readings_) {
    filters.push_back(reading.name.filter(MatchKind::exact));
    filters.push_back(reading.name.filter(MatchKind::reading));
  }
  return filters;
}

}  // namespace tessavon
