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
    const auto kind = reading_->match(Bytes(field));
    return kind == MatchKind::exact || kind == MatchKind::reading;
  }
  const std::u16string folded = foldedtext(note);
  const std::u16string_view stem = withoutadminsuffix(folded);
  return !stem.empty() && !stem_.empty() && (stem.starts_with(stem_) || std::u16string_view(stem_).starts_with(stem));
}

bool Hint::agrees(const PlaceRecord& place) const {
  for (const auto* note : {&place.note1, &place.note2, &place.note3}) {
    if (agreeswith(blanktrim(*note))) return true;
  }
  return false;
}

bool Hint::agrees(RecordBytes record) const {
  for (const Field field : {fields::note1, fields::note2, fields::note3}) {
    const std::u16string note = decodefield(fieldbytes(record, field));
    if (agreeswith(blanktrim(note))) return true;
  }
  return false;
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
  if (matching != Matching::wide) return;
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

bool QueryMatcher::agree(const Reading& reading, RecordBytes record) {
  return std::all_of(reading.hints.begin(), reading.hints.end(),
                     [record](const Hint& hint) { return hint.agrees(record); });
}

NameFilter QueryMatcher::filter() const {
  NameFilter all = whole_.filter();
  for (const Reading& reading : readings_) all.add(reading.name.filter(false));
  return all;
}

}  // namespace tessavon
