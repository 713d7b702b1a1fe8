#include "match/matcher.h"

#include <algorithm>
#include <bit>

#include "match/readings.h"
#include "placedata/text.h"

namespace tessavon {

namespace {

// A name can hold no more than 20 characters of at most six letters each
// (zhuang), so a longer query cannot be a reading of one. Query positions
// are bits of a 64-bit word.
constexpr std::size_t maxreadingquery = 63;

// The suffixes of administrative units, longest first.
constexpr std::u16string_view adminsuffixlist[] = {
    u"特别行政区", u"自治区", u"自治州", u"自治县", u"自治旗", u"地区", u"街道", u"林区",
    u"新区",       u"矿区",   u"省",     u"市",     u"县",     u"区",   u"州",   u"盟",
    u"旗",         u"镇",     u"乡",
};
// Names of peoples between a name and an autonomous unit's suffix
// (广西壮族自治区, 海西蒙古族藏族自治州) are at most this long.
constexpr std::size_t maxpeoples = 10;

bool isletter(char16_t c) { return c >= 'a' && c <= 'z'; }

// A syllable's letter against a query letter: ü, written v, may be typed u.
bool sameletter(char syllable, char16_t query) {
  const auto letter = static_cast<char16_t>(static_cast<unsigned char>(syllable));
  return letter == query || (letter == u'v' && query == u'u');
}

bool isshort(std::string_view syllable) {
  return syllable.size() > 1 && syllable[1] == 'h' &&
         (syllable[0] == 'z' || syllable[0] == 'c' || syllable[0] == 's');
}

// Whether rest, what follows a name in the query, is an administrative
// suffix, with the peoples of an autonomous unit before it.
bool isadminrest(std::u16string_view rest) {
  for (const std::u16string_view suffix : adminsuffixlist) {
    if (!rest.ends_with(suffix)) continue;
    const std::u16string_view middle = rest.substr(0, rest.size() - suffix.size());
    if (middle.empty()) return true;
    return suffix.starts_with(u"自治") && middle.size() <= maxpeoples &&
           std::all_of(middle.begin(), middle.end(), ishan);
  }
  return false;
}

}  // namespace

std::span<const std::u16string_view> adminsuffixes() { return adminsuffixlist; }

std::u16string_view withoutadminsuffix(std::u16string_view folded) {
  for (const std::u16string_view suffix : adminsuffixlist) {
    if (folded.size() > suffix.size() && folded.ends_with(suffix)) {
      return folded.substr(0, folded.size() - suffix.size());
    }
  }
  return folded;
}

std::u16string foldedtext(std::u16string_view text) {
  std::u16string folded;
  for (const char16_t c : text) {
    if (const char16_t f = foldcharacter(c)) folded += f;
  }
  return folded;
}

namespace {

// The name's characters as they are compared, and as they stand (for their
// readings), without blanks and the like.
struct NameText {
  std::u16string folded;
  std::u16string original;
};

// The first two bytes of every name field by what its first character is
// to the wide match: byfolded (folded character, code) and bysyllable
// (syllable, code), both sorted; singlefold, what each byte that is a
// character alone folds to (0xFFFF for lead bytes); twobyte, the bits of
// the two bytes that are one character.
namespace firstbytes {
#include "firstbytes.inc"
}  // namespace firstbytes

constexpr auto byfirst = [](const auto& a, const auto& b) { return a.first < b.first; };

// Sets the bits of the two-byte codes of every character that folds to
// folded.
void setcodes(std::vector<std::uint64_t>& bits, char16_t folded) {
  const auto [begin, end] = std::equal_range(std::begin(firstbytes::byfolded), std::end(firstbytes::byfolded),
                                             std::pair{folded, std::uint16_t{0}}, byfirst);
  std::for_each(begin, end, [&bits](const auto& entry) {
    bits[entry.second >> 6] |= std::uint64_t{1} << (entry.second & 63);
  });
}

// A Latin name counts from this many letters of it on: fewer would put
// Tibet's places among those of every t.
constexpr std::size_t minlatinletters = 3;

NameText decodename(Bytes name) {
  NameText text;
  for (std::size_t i = 0; i < name.size();) {
    const char16_t c = decodecharacter(name, i);
    if (const char16_t folded = foldcharacter(c)) {
      text.folded += folded;
      text.original += c;
    }
  }
  return text;
}

}  // namespace

std::string_view matchkindname(MatchKind kind) {
  switch (kind) {
    case MatchKind::exact: return "exact";
    case MatchKind::hinted: return "hinted";
    case MatchKind::reading: return "reading";
    case MatchKind::contains: return "contains";
  }
  return "";
}

NameMatcher::NameMatcher(std::u16string_view query, Matching matching)
    : exact_(blanktrim(query)), wide_(matching == Matching::wide) {
  if (!wide_) return;
  twobyte_ = firstbytes::twobyte;
  // An apostrophe or a blank between letters ends a syllable (xi'an is xi
  // an, not xian): no syllable read from the query runs across it.
  std::uint64_t boundaries = 0;
  for (const char16_t c : query) {
    if (const char16_t folded = foldcharacter(c)) {
      query_ += folded;
    } else if (!query_.empty() && isletter(query_.back()) && query_.size() < 64) {
      boundaries |= std::uint64_t{1} << query_.size();
    }
  }
  const std::size_t n = query_.size();
  if (n == 0) {
    wide_ = false;
    return;
  }

  // What each syllable does from each letter of the query: the whole
  // syllable, its initial (z or zh for zhang), or the query's last letters
  // as its beginning.
  if (n <= maxreadingquery) {
    stride_ = syllablecount() + 1;
    next_.assign(n * stride_, 0);
    for (std::size_t j = 0; j < n; ++j) {
      if (!isletter(query_[j])) continue;
      for (std::size_t s = 1; s < stride_; ++s) {
        const std::string_view text = syllabletext(static_cast<std::uint16_t>(s));
        std::uint64_t reach = 0;
        std::size_t same = 0;
        while (same < text.size() && j + same < n && sameletter(text[same], query_[j + same])) {
          ++same;
        }
        if (same == text.size()) reach |= std::uint64_t{1} << (j + same);  // whole
        if (j + same == n && same > 0) reach |= std::uint64_t{1} << n;    // the query ends in it
        if (same >= 1) reach |= std::uint64_t{1} << (j + 1);               // initial
        if (same >= 2 && isshort(text)) reach |= std::uint64_t{1} << (j + 2);
        // Keep the ends that no boundary lies before: bit e stays when
        // none of bits j+1 .. e-1 is a boundary.
        const std::uint64_t crossed = boundaries & ~((std::uint64_t{2} << j) - 1);
        if (crossed != 0) reach &= (std::uint64_t{2} << std::countr_zero(crossed)) - 1;
        next_[j * stride_ + s] = reach;
      }
    }
  }

  // Which first two bytes of a name can begin a match, and which two bytes
  // can follow a first character of two bytes.
  startbytes_ = startbytes(1);
  std::uint64_t afterfirst = 1;  // a name may begin with blanks
  for (std::size_t s = 0; s < stride_ && !next_.empty(); ++s) afterfirst |= next_[s];
  afterfirst |= 2;  // the first character is the query's
  if (n > maxreadingquery || ((afterfirst >> n) & 1)) {
    secondbytes_.assign(0x10000 / 64, ~std::uint64_t{0});  // one character can be enough
  } else {
    secondbytes_ = startbytes(afterfirst);
  }

  // A query of letters alone may begin a Latin name (pek for Peking):
  // names that begin with that place's name match as its reading.
  if (n >= minlatinletters &&
      std::all_of(query_.begin(), query_.end(), [](char16_t c) { return isletter(c) || c == u'-'; })) {
    std::string letters;
    for (const char16_t c : query_) {
      if (isletter(c)) letters += static_cast<char>(c);
    }
    for (const LatinName& latin : latinnames()) {
      if (letters.size() < minlatinletters || !latin.latin.starts_with(letters)) continue;
      if (std::find(latinplaces_.begin(), latinplaces_.end(), latin.name) != latinplaces_.end()) continue;
      latinplaces_.push_back(latin.name);
      if (latin.latin == letters) wholelatin_.push_back(latin.name);
      setcodes(startbytes_, latin.name[0]);
      if (latin.name.size() > 1) setcodes(secondbytes_, latin.name[1]);
    }
  }

  // The codes of the query's first character, where it is found further in.
  if (n >= 2 && std::all_of(query_.begin(), query_.end(), ishan)) {
    const auto [from, to] = std::equal_range(std::begin(firstbytes::byfolded), std::end(firstbytes::byfolded),
                                             std::pair{query_[0], std::uint16_t{0}}, byfirst);
    std::for_each(from, to, [&](const auto& entry) { containscodes_.push_back(entry.second); });
#if defined(__SSE2__)
    if (containscodes_.size() <= maxcontainscodes) {
      for (const std::uint16_t code : containscodes_) {
        containsbytes_[containsvectors_++] = _mm_set1_epi8(static_cast<char>(code >> 8));
        containsbytes_[containsvectors_++] = _mm_set1_epi8(static_cast<char>(code & 0xFF));
      }
    }
#endif
  }
}

bool NameFilter::onecharacter(unsigned code) { return test(firstbytes::twobyte, code); }

NameFilter NameMatcher::filter(MatchKind kind) const {
  NameFilter filter;
  if (kind == MatchKind::exact) {
    const auto leading = exact_.leadingbytes();
    if (!leading) {
      filter.all = true;
      return filter;
    }
    auto set = [&filter](unsigned code) { filter.first[code >> 6] |= std::uint64_t{1} << (code & 63); };
    const auto lead = static_cast<unsigned char>((*leading)[0]);
    if (leading->size() >= 2) {
      set((unsigned{lead} << 8) | static_cast<unsigned char>((*leading)[1]));
    } else {
      for (unsigned trail = 0; trail < 0x100; ++trail) set((unsigned{lead} << 8) | trail);
    }
    return filter;
  }
  if (!wide_) return filter;  // nothing
  if (kind == MatchKind::reading) {
    filter.first = startbytes_;
    filter.second = secondbytes_;
  } else if (kind == MatchKind::contains) {
    filter.further = containscodes_;
  }
  return filter;
}

std::vector<std::uint64_t> NameMatcher::startbytes(std::uint64_t from) const {
  // The characters that take the query a step on from a position in from,
  // by their folded form or their syllables; and blanks and the like, which
  // the match passes over.
  std::vector<std::uint64_t> bits(0x10000 / 64, 0);
  auto set = [&bits](std::uint16_t code) { bits[code >> 6] |= std::uint64_t{1} << (code & 63); };
  auto setfolded = [&bits](char16_t folded) { setcodes(bits, folded); };
  std::u16string wanted(1, u'\0');
  std::uint64_t letters = 0;
  for (std::uint64_t rest = from; rest != 0; rest &= rest - 1) {
    const auto j = static_cast<std::size_t>(std::countr_zero(rest));
    if (j >= query_.size()) continue;
    wanted += query_[j];
    if (isletter(query_[j])) letters |= std::uint64_t{1} << j;
  }
  for (unsigned lead = 0; lead < 0x100; ++lead) {
    if (wanted.find(firstbytes::singlefold[lead]) != std::u16string::npos) {
      std::fill_n(bits.begin() + static_cast<std::ptrdiff_t>(lead) * 4, 4, ~std::uint64_t{0});
    }
  }
  for (const char16_t c : wanted) setfolded(c);
  if (letters == 0 || next_.empty()) return bits;
  auto steps = [&](std::uint16_t syllable) {
    for (std::uint64_t rest = letters; rest != 0; rest &= rest - 1) {
      if (next_[static_cast<std::size_t>(std::countr_zero(rest)) * stride_ + syllable] != 0) return true;
    }
    return false;
  };
  for (std::uint16_t s = 1; s < stride_; ++s) {
    if (!steps(s)) continue;
    const auto [begin, end] = std::equal_range(std::begin(firstbytes::bysyllable), std::end(firstbytes::bysyllable),
                                               std::pair{s, std::uint16_t{0}}, byfirst);
    std::for_each(begin, end, [&](const auto& entry) { set(entry.second); });
  }
  for (const PlaceWordReading& word : placewordreadings()) {
    for (std::size_t k = 0; k < word.word.size(); ++k) {
      if (steps(word.syllables[k])) setfolded(word.word[k]);
    }
  }
  return bits;
}

std::uint64_t NameMatcher::step(std::uint64_t from, char16_t original, char16_t folded,
                                std::uint16_t extra) const {
  std::span<const std::uint16_t> readings = readingsof(original);
  if (readings.empty()) readings = readingsof(folded);
  std::uint64_t reach = 0;
  for (std::uint64_t rest = from; rest != 0; rest &= rest - 1) {
    const auto j = static_cast<std::size_t>(std::countr_zero(rest));
    const char16_t wanted = query_[j];
    if (folded == wanted) reach |= std::uint64_t{2} << j;
    if (!isletter(wanted)) continue;
    const std::uint64_t* next = next_.data() + j * stride_;
    for (const std::uint16_t syllable : readings) reach |= next[syllable];
    if (extra != 0) reach |= next[extra];
  }
  return reach;
}

bool NameMatcher::readingmatch(const std::u16string& folded, const std::u16string& original,
                               std::uint32_t wholes) const {
  if (next_.empty()) return false;
  const std::size_t n = query_.size();
  // Characters of a place word that the name holds take its reading too.
  std::array<std::uint16_t, 32> extra{};
  for (std::size_t k = 0; k < folded.size(); ++k) {
    if (!beginsplaceword(folded[k])) continue;
    for (const PlaceWordReading& word : placewordreadings()) {
      if (std::u16string_view(folded).substr(k).starts_with(word.word)) {
        for (std::size_t t = 0; t < word.word.size(); ++t) extra[k + t] = word.syllables[t];
      }
    }
  }
  std::uint64_t reached = 1;  // the query's positions reached so far
  const std::uint64_t end = std::uint64_t{1} << n;
  for (std::size_t k = 0; k < folded.size() && k < extra.size(); ++k) {
    reached = step(reached & ~end, original[k], folded[k], extra[k]);
    if (wholes == 0) {
      if (reached & end) return true;
      if (reached == 0) return false;
      continue;
    }
    // The query read to its end just where the name may end.
    if ((reached & end) && ((wholes >> (k + 1)) & 1)) return true;
    if ((reached & ~end) == 0 || (wholes >> (k + 1)) <= 1) return false;
  }
  return false;
}

bool NameMatcher::wholereading(Bytes name) const {
  if (!wide_) return false;
  const NameText text = decodename(name);
  if (text.folded.empty()) return false;
  // The whole name read, or the name without its administrative suffix.
  const std::u16string_view stem = withoutadminsuffix(text.folded);
  if (std::find(wholelatin_.begin(), wholelatin_.end(), stem) != wholelatin_.end() ||
      std::find(wholelatin_.begin(), wholelatin_.end(), text.folded) != wholelatin_.end()) {
    return true;
  }
  if (text.folded.size() > 31) return false;
  return readingmatch(text.folded, text.original, (std::uint32_t{1} << text.folded.size()) | (std::uint32_t{1} << stem.size()));
}

bool NameMatcher::suffixmatch(const std::u16string& folded) const {
  return !folded.empty() && folded.size() < query_.size() && query_.starts_with(folded) &&
         isadminrest(std::u16string_view(query_).substr(folded.size()));
}

bool NameMatcher::containsmatch(const std::u16string& folded) const {
  return folded.find(query_, 1) != std::u16string::npos;
}

bool NameMatcher::latinmatch(const std::u16string& folded) const {
  return std::any_of(latinplaces_.begin(), latinplaces_.end(),
                     [&folded](const std::u16string& place) { return folded.starts_with(place); });
}

std::optional<MatchKind> NameMatcher::widematch(Bytes name, bool reading, bool contains) const {
  const NameText text = decodename(name);
  if (reading && (readingmatch(text.folded, text.original, 0) || suffixmatch(text.folded) ||
                  latinmatch(text.folded))) {
    return MatchKind::reading;
  }
  if (contains && containsmatch(text.folded)) return MatchKind::contains;
  return std::nullopt;
}

}  // namespace tessavon
