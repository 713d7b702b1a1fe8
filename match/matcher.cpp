#include "match/matcher.h"

#include <algorithm>
#include <bit>
#include <cstring>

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
// The suffixes that the names of a place file leave out (北京 for 北京市),
// longest first. 镇, 乡, 街道 and 村 are part of a town's name: 长沙镇 is
// not 长沙.
constexpr std::u16string_view omittedsuffixlist[] = {
    u"特别行政区", u"自治区", u"自治州", u"地区", u"省", u"市", u"县", u"区", u"盟",
};
// Whether a name ends in a suffix of its own, which no other follows:
// one that names leave out, or one of a town or a banner.
bool hasownsuffix(std::u16string_view folded) {
  auto endsin = [folded](std::u16string_view suffix) {
    return folded.size() > suffix.size() && folded.ends_with(suffix);
  };
  return std::any_of(std::begin(omittedsuffixlist), std::end(omittedsuffixlist), endsin) ||
         endsin(u"镇") || endsin(u"乡") || endsin(u"街道") || endsin(u"村") || endsin(u"旗");
}

// Names of peoples between a name and an autonomous unit's suffix
// (广西壮族自治区, 海西蒙古族藏族自治州) are at most this long.
constexpr std::size_t maxpeoples = 10;

bool isletter(char16_t c) { return c >= 'a' && c <= 'z'; }

// A syllable's letter against a query letter: ü, written v, may be typed u.
bool sameletter(char syllable, char16_t query) {
  const auto letter = static_cast<char16_t>(static_cast<unsigned char>(syllable));
  return letter == query || (letter == u'v' && query == u'u');
}

// Whether the query's letters are one slip from a syllable's letters at
// most: equal, or one letter missing, extra or wrong, or two neighbours
// swapped.
bool withinoneslip(std::u16string_view query, std::string_view syllable) {
  const std::size_t q = query.size();
  const std::size_t t = syllable.size();
  if (q == t) {
    std::size_t first = q;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < q; ++i) {
      if (!sameletter(syllable[i], query[i])) {
        if (differing++ == 0) first = i;
      }
    }
    return differing <= 1 ||
           (differing == 2 && first + 1 < q && sameletter(syllable[first], query[first + 1]) &&
            sameletter(syllable[first + 1], query[first]));
  }
  if (q + 1 != t && t + 1 != q) return false;
  // One letter more in the longer: the rest the same once it is passed.
  std::size_t i = 0;
  while (i < std::min(q, t) && sameletter(syllable[i], query[i])) ++i;
  if (q > t) {
    for (std::size_t k = i; k < t; ++k) {
      if (!sameletter(syllable[k], query[k + 1])) return false;
    }
  } else {
    for (std::size_t k = i; k < q; ++k) {
      if (!sameletter(syllable[k + 1], query[k])) return false;
    }
  }
  return true;
}

// Whether the query's letters are a syllable with one slip. Two letters
// for two slip only where input methods take them for each other (n/l, l/r,
// f/h: nanzhou for 兰州, huzhou for 福州) or swapped; else any syllable of
// two letters would be one slip from dozens.
bool wholeslip(std::u16string_view query, std::string_view syllable) {
  if (syllable.size() < 2 || !withinoneslip(query, syllable)) return false;
  if (query.size() >= 3 || syllable.size() >= 3) return true;
  if (query.size() != 2) return false;
  auto pair = [](char16_t a, char b) {
    const auto c = static_cast<char16_t>(static_cast<unsigned char>(b));
    return (a == u'n' && c == u'l') || (a == u'l' && c == u'n') || (a == u'l' && c == u'r') ||
           (a == u'r' && c == u'l') || (a == u'f' && c == u'h') || (a == u'h' && c == u'f');
  };
  const bool swapped = sameletter(syllable[0], query[1]) && sameletter(syllable[1], query[0]);
  return swapped || (pair(query[0], syllable[0]) && sameletter(syllable[1], query[1]));
}

bool isshort(std::string_view syllable) {
  return syllable.size() > 1 && syllable[1] == 'h' &&
         (syllable[0] == 'z' || syllable[0] == 'c' || syllable[0] == 's');
}

// Whether rest, what follows a name in the query, is a suffix that names
// leave out, with the peoples of an autonomous unit before it.
bool isomittedrest(std::u16string_view rest) {
  for (const std::u16string_view suffix : omittedsuffixlist) {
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

std::uint64_t keyhash(std::string_view bytes) {
  constexpr std::uint64_t odd = 0x9E3779B97F4A7C15ull;
  std::uint64_t hash = bytes.size() * odd;
  std::size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + at, 8);
    hash = (hash ^ word) * odd;
    hash ^= hash >> 32;
  }
  std::uint64_t rest = 0;
  for (std::size_t i = at; i < bytes.size(); ++i) rest |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * (i - at));
  hash = (hash ^ rest) * odd;
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDull;
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53ull;
  return hash ^ (hash >> 33);
}

std::u16string_view withoutadminsuffix(std::u16string_view folded) {
  for (const std::u16string_view suffix : adminsuffixlist) {
    // The last characters first: most names end in no suffix.
    if (folded.size() > suffix.size() && folded.back() == suffix.back() && folded.ends_with(suffix)) {
      return folded.substr(0, folded.size() - suffix.size());
    }
  }
  return folded;
}

namespace {

std::u16string_view withoutomittedsuffix(std::u16string_view folded) {
  for (const std::u16string_view suffix : omittedsuffixlist) {
    if (folded.size() > suffix.size() && folded.ends_with(suffix)) {
      return folded.substr(0, folded.size() - suffix.size());
    }
  }
  return folded;
}

}  // namespace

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
    case MatchKind::similar: return "similar";
  }
  return "";
}

NameMatcher::NameMatcher(std::u16string_view query, Matching matching)
    : exact_(blanktrim(query)), wide_(matching != Matching::exact) {
  if (!wide_) return;
  twobyte_ = firstbytes::twobyte;
  // An apostrophe, a hyphen or a blank behind a letter ends a syllable
  // (xi'an is xi an, not xian; xian' is not the beginning of xiang): no
  // syllable read from the query runs across it.
  std::uint64_t boundaries = 0;
  for (const char16_t c : blanktrim(query)) {
    const char16_t folded = foldcharacter(c);
    const bool afterletter = !query_.empty() && isletter(query_.back());
    if (folded != 0 && !(folded == u'-' && afterletter)) {
      query_ += folded;
      if (std::u16string forms = otherforms(c); !forms.empty()) {
        others_.resize(query_.size());
        others_.back() = std::move(forms);
      }
    } else if (afterletter && query_.size() < 64) {
      boundaries |= std::uint64_t{1} << query_.size();
    }
  }
  const std::size_t n = query_.size();
  if (!others_.empty()) others_.resize(n);
  const bool closed = n < 64 && ((boundaries >> n) & 1);
  for (std::size_t j = n; j-- > 0 && j < 64 && isletter(query_[j]);) lettersonly_ |= std::uint64_t{1} << j;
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
    inside_.assign(n * stride_, false);
    cleannext_.assign(n * stride_, 0);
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
        // The query's end inside the syllable, past its initial; the first
        // letter of a syllable without an initial (a of an) is its
        // beginning only.
        const bool vowel = text[0] == 'a' || text[0] == 'e' || text[0] == 'o';
        const bool atinitial = (j + 1 == n && !vowel) || (j + 2 == n && same >= 2 && isshort(text));
        if (j + same == n && same > 0 && same < text.size() && !atinitial) {
          if (closed) reach &= ~(std::uint64_t{1} << n);
          inside_[j * stride_ + s] = true;
        }
        next_[j * stride_ + s] = reach;
        // Without the first letter of such a syllable standing for all of
        // it before the query's end, after a letter that it would make a
        // syllable with (d+a+x for 东安县 is a reading, not a clean one; a+k
        // for 安康 is clean).
        const bool cut = vowel && text.size() > 1 && j + 1 < n && j > 0 && isletter(query_[j - 1]) &&
                         ((boundaries >> j) & 1) == 0;
        cleannext_[j * stride_ + s] = cut ? reach & ~(std::uint64_t{1} << (j + 1)) : reach;
      }
    }
    if (matching == Matching::fuzzy) {
      slipnext_.assign(n * stride_, 0);
      for (std::size_t j = 0; j < n; ++j) {
        // The letters from j up to a boundary or what is not a letter.
        std::size_t last = j;
        while (last < n && isletter(query_[last]) && (last == j || ((boundaries >> last) & 1) == 0)) ++last;
        for (std::size_t s = 1; s < stride_ && last > j; ++s) {
          const std::string_view text = syllabletext(static_cast<std::uint16_t>(s));
          std::uint64_t reach = 0;
          for (std::size_t e = j + 2; e <= last && e <= j + text.size() + 1; ++e) {
            const std::u16string_view letters = std::u16string_view(query_).substr(j, e - j);
            // The whole syllable; or, where the query ends after three
            // letters of it at least, its beginning.
            bool slipped = wholeslip(letters, text);
            for (std::size_t p = 2; !slipped && e == n && e - j >= 3 && !closed && p < text.size(); ++p) {
              slipped = withinoneslip(letters, text.substr(0, p));
            }
            if (slipped) reach |= std::uint64_t{1} << e;
          }
          slipnext_[j * stride_ + s] = reach;
        }
      }
    }
  }

  // Whether a name of so many characters, which leave the query at the
  // positions after, and nothing behind them can match: the query ends
  // there, or is read on through a suffix that names leave out (bjs for
  // 北京), or is typed with that suffix (北京市; a character of the name may
  // fold to nothing).
  auto canend = [this, n](std::uint64_t after, std::size_t characters) {
    const std::uint64_t end = std::uint64_t{1} << n;
    if (after & end) return true;
    for (std::size_t k = 1; k <= characters; ++k) {
      if (n > k && isomittedrest(std::u16string_view(query_).substr(k))) return true;
    }
    for (const std::u16string_view suffix : omittedsuffixlist) {
      std::uint64_t through = after & ~end & lettersonly_;
      for (std::size_t k = 0; k < suffix.size() && (through & ~end) != 0; ++k) {
        bool inside = false;
        through = step(through & ~end, suffix[k], suffix[k], 0, true, &inside, false);
        if (through & end) return true;
      }
    }
    return false;
  };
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
    // Where a second character takes the query: as far as any reading of
    // any character, or the query's own character, takes it from where the
    // first left it; or nowhere, for what the match passes over.
    std::uint64_t aftersecond = afterfirst;
    for (std::uint64_t rest = afterfirst; rest != 0; rest &= rest - 1) {
      const auto j = static_cast<std::size_t>(std::countr_zero(rest));
      if (j >= n) continue;
      aftersecond |= std::uint64_t{1} << (j + 1);
      for (std::size_t s = 0; s < stride_ && !next_.empty(); ++s) aftersecond |= next_[j * stride_ + s];
    }
    oneends_ = canend(afterfirst, 1);
    if (((aftersecond >> n) & 1) == 0) {
      thirdbytes_ = startbytes(aftersecond);
      if (!canend(aftersecond, 2)) thirdbytes_[twocharacters >> 6] &= ~(std::uint64_t{1} << (twocharacters & 63));
    }
  }
  if (!slipnext_.empty()) {
    slipstart_ = startbytes(1, true);
    std::uint64_t afterslip = afterfirst;
    for (std::size_t s = 0; s < stride_; ++s) afterslip |= slipnext_[s];
    if (n > maxreadingquery || ((afterslip >> n) & 1)) {
      slipsecond_.assign(0x10000 / 64, ~std::uint64_t{0});
    } else {
      slipsecond_ = startbytes(afterslip, true);
    }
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
      thirdbytes_.clear();  // a longer name may follow the Latin one's characters
      oneends_ = true;
    }
  }

  // The codes of the query's first character, where it is found further in.
  if (n >= 2 && std::all_of(query_.begin(), query_.end(), ishan)) {
    for (const char16_t first : query_.substr(0, 1) + (others_.empty() ? u"" : others_[0])) {
      const auto [from, to] = std::equal_range(std::begin(firstbytes::byfolded), std::end(firstbytes::byfolded),
                                               std::pair{first, std::uint16_t{0}}, byfirst);
      std::for_each(from, to, [&](const auto& entry) { containscodes_.push_back(entry.second); });
    }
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
    if (!oneends_ && !filter.second.empty()) {
      filter.second[twocharacters >> 6] &= ~(std::uint64_t{1} << (twocharacters & 63));
    }
    filter.third = thirdbytes_;
  } else if (kind == MatchKind::contains) {
    filter.further = containscodes_;
  } else if (kind == MatchKind::similar && !slipstart_.empty()) {
    filter.first = slipstart_;
    filter.second = slipsecond_;
  }
  return filter;
}

std::vector<std::uint64_t> NameMatcher::startbytes(std::uint64_t from, bool slips) const {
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
    if (!others_.empty()) wanted += others_[j];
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
      const std::size_t at = static_cast<std::size_t>(std::countr_zero(rest)) * stride_ + syllable;
      if (next_[at] != 0 || (slips && slipnext_[at] != 0)) return true;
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

std::uint64_t NameMatcher::step(std::uint64_t from, char16_t original, char16_t folded, std::uint16_t extra,
                                bool commonly, bool* inside, bool clean) const {
  const std::vector<std::uint64_t>& next = clean ? cleannext_ : next_;
  std::span<const std::uint16_t> readings = readingsof(original);
  if (readings.empty()) readings = readingsof(folded);
  if (commonly && !readings.empty()) readings = readings.first(1);
  const std::uint64_t end = std::uint64_t{1} << query_.size();
  std::uint64_t reach = 0;
  bool atboundary = false;  // the end reached where a reading ends
  auto take = [&](std::size_t j, std::uint16_t syllable) {
    const std::uint64_t reached = next[j * stride_ + syllable];
    reach |= reached;
    if (inside != nullptr && (reached & end) && !inside_[j * stride_ + syllable]) atboundary = true;
  };
  for (std::uint64_t rest = from; rest != 0; rest &= rest - 1) {
    const auto j = static_cast<std::size_t>(std::countr_zero(rest));
    const char16_t wanted = query_[j];
    if (folded == wanted || isother(j, folded)) {
      reach |= std::uint64_t{2} << j;
      atboundary = atboundary || j + 1 == query_.size();
    }
    if (!isletter(wanted)) continue;
    for (const std::uint16_t syllable : readings) take(j, syllable);
    if (extra != 0) take(j, extra);
  }
  if (inside != nullptr) *inside = !atboundary;
  return reach;
}

bool NameMatcher::sameat(std::u16string_view folded, std::size_t at) const {
  if (at + query_.size() > folded.size()) return false;
  for (std::size_t j = 0; j < query_.size(); ++j) {
    if (folded[at + j] != query_[j] && !isother(j, folded[at + j])) return false;
  }
  return true;
}

bool NameMatcher::suffixmatch(const std::u16string& folded) const {
  if (folded.empty() || folded.size() >= query_.size()) return false;
  for (std::size_t j = 0; j < folded.size(); ++j) {
    if (folded[j] != query_[j] && !isother(j, folded[j])) return false;
  }
  return isomittedrest(std::u16string_view(query_).substr(folded.size()));
}

bool NameMatcher::containsmatch(const std::u16string& folded) const {
  if (others_.empty()) return folded.find(query_, 1) != std::u16string::npos;
  for (std::size_t at = 1; at + query_.size() <= folded.size(); ++at) {
    if (sameat(folded, at)) return true;
  }
  return false;
}

std::optional<std::uint8_t> NameMatcher::readingclass(const std::u16string& folded, const std::u16string& original,
                                                      bool commonly, bool clean) const {
  if (next_.empty()) return std::nullopt;
  const PlaceWordSyllables extra = placewordsyllables(folded);
  const std::uint64_t end = std::uint64_t{1} << query_.size();
  std::optional<std::uint8_t> best;
  auto found = [&best](std::uint8_t fit) {
    if (!best || fit < *best) best = fit;
  };
  std::uint64_t reached = 1;
  std::size_t k = 0;
  for (; k < folded.size() && k < extra.size() && (reached & ~end) != 0; ++k) {
    bool inside = false;
    reached = step(reached & ~end, original[k], folded[k], extra[k], commonly, &inside, clean);
    if (reached & end) found(inside && k == 0 ? 2 : k + 1 == folded.size() && !inside ? 0 : 1);
  }
  // Read through the whole name into a suffix that it leaves out, as
  // pinyin (beijingshi, bjs for 北京), by the suffix's own reading (区 is
  // qu, not the surname ou); typed as characters, the suffix is taken off
  // (see suffixmatch). A name with a suffix of its own (真州镇) takes none.
  if (k == folded.size() && (reached & ~end & lettersonly_) != 0 && !hasownsuffix(folded)) {
    for (const std::u16string_view suffix : omittedsuffixlist) {
      std::uint64_t through = reached & ~end & lettersonly_;
      for (const char16_t c : suffix) {
        bool inside = false;
        through = step(through & ~end, c, c, 0, true, &inside, clean);
        if (through & end) found(inside ? 2 : 0);
        if ((through & ~end) == 0) break;
      }
    }
  }
  return best;
}

std::optional<std::uint8_t> NameMatcher::latinfit(const std::u16string& folded) const {
  std::optional<std::uint8_t> best;
  for (const std::u16string& place : latinplaces_) {
    if (!folded.starts_with(place)) continue;
    const bool named = std::find(wholelatin_.begin(), wholelatin_.end(), place) != wholelatin_.end();
    const bool whole = folded.size() == place.size() || withoutomittedsuffix(folded).size() == place.size();
    const std::uint8_t fit = !named ? 4 : whole ? 0 : 2;
    if (!best || fit < *best) best = fit;
  }
  return best;
}

std::optional<Match> NameMatcher::widematch(Bytes name, bool reading, bool contains) const {
  const NameText text = decodename(name);
  if (reading) {
    std::optional<std::uint8_t> fit = latinfit(text.folded);
    if (readingclass(text.folded, text.original, false, false)) {
      // A reading that needs a syllable cut short in the middle fits as
      // one that ends inside a syllable.
      auto classof = [&](bool commonly) -> std::optional<std::uint8_t> {
        if (const auto clean = readingclass(text.folded, text.original, commonly, true)) return clean;
        if (readingclass(text.folded, text.original, commonly, false)) return 2;
        return std::nullopt;
      };
      const auto any = classof(false);
      // The commonest readings alone, where they fit as well.
      const auto common = classof(true);
      const auto read = static_cast<std::uint8_t>(common && *common <= *any ? 2 * *common : 2 * *any + 1);
      if (!fit || read < *fit) fit = read;
    }
    if (!fit && suffixmatch(text.folded)) fit = Match::suffixtakenoff;
    if (fit) return Match{MatchKind::reading, *fit};
  }
  if (contains && containsmatch(text.folded)) return Match{MatchKind::contains};
  return std::nullopt;
}

std::uint64_t NameMatcher::slipstep(std::uint64_t from, char16_t original, char16_t folded,
                                    std::uint16_t extra) const {
  std::span<const std::uint16_t> readings = readingsof(original);
  if (readings.empty()) readings = readingsof(folded);
  std::uint64_t reach = 0;
  for (std::uint64_t rest = from; rest != 0; rest &= rest - 1) {
    const auto j = static_cast<std::size_t>(std::countr_zero(rest));
    if (!isletter(query_[j])) continue;
    for (const std::uint16_t syllable : readings) reach |= slipnext_[j * stride_ + syllable];
    if (extra != 0) reach |= slipnext_[j * stride_ + extra];
  }
  return reach;
}

std::optional<Match> NameMatcher::slipmatch(Bytes name) const {
  const NameText text = decodename(name);
  const PlaceWordSyllables extra = placewordsyllables(text.folded);
  const std::uint64_t end = std::uint64_t{1} << query_.size();
  // The positions reached without a slip, and with one.
  std::uint64_t clean = 1;
  std::uint64_t slipped = 0;
  for (std::size_t k = 0; k < text.folded.size() && k < extra.size() && ((clean | slipped) & ~end) != 0; ++k) {
    const char16_t original = text.original[k];
    const char16_t folded = text.folded[k];
    const std::uint64_t next = step(clean & ~end, original, folded, extra[k]);
    slipped = step(slipped & ~end, original, folded, extra[k]) | slipstep(clean & ~end, original, folded, extra[k]);
    clean = next;
    if (slipped & end) return Match{MatchKind::similar};
  }
  return std::nullopt;
}

}  // namespace tessavon
