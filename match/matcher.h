// Whether a place name matches a query, and how.
//
// The exact match is the result text's own: the name, padded to its 20
// characters, begins with the query with the blanks around it trimmed.
// The wide match reads the query more widely, for the names that do not
// match exactly:
//   reading   the name begins with the query read as pinyin (full, initials
//             or a mix, with characters among them, the last syllable cut
//             short), in any case, width or tone, with traditional
//             characters as simplified; or the query is the name followed
//             by an administrative suffix (北京市 for 北京); or the query's
//             letters begin a Latin name that is not pinyin (Peking, Canton)
//   contains  a query of two or more Han characters stands further in the
//             name (阳区 in 朝阳区)
// With the fuzzy match, the names that match in none of these ways but
// whose reading the query is one slip away from:
//   similar   one letter of the query's pinyin missing, extra, wrong, or
//             swapped with the next, within one syllable (zhengzou, nangjing,
//             beijign, shnzhen); the slips of Chinese input methods'
//             fuzzy pinyin (z/zh, an/ang, n/l, f/h...) are such slips
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "placedata/cp936.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessavon {

// How a place matches a query: its name begins with the query as written
// (exact), or with the query read more widely (reading); a word of the
// query names it and the others agree with its notes (hinted); its name
// holds the query further in (contains); its reading is one slip away
// (similar).
enum class MatchKind : std::uint8_t { exact, reading, hinted, contains, similar };

// The kinds of match in the order their places are listed, the best fits
// of a reading first within it (see Match): the one place this order is
// written. The scan, the index and the list they feed all take it from
// here.
inline constexpr std::array<MatchKind, 5> tiers{MatchKind::exact, MatchKind::reading, MatchKind::hinted,
                                                MatchKind::contains, MatchKind::similar};
// Where a kind stands in that order.
constexpr std::size_t tierof(MatchKind kind) {
  std::size_t tier = 0;
  while (tier + 1 < tiers.size() && tiers[tier] != kind) ++tier;
  return tier;
}
// The exact match alone; the wide match; the wide match and similar
// spellings.
enum class Matching : std::uint8_t { exact, wide, fuzzy };

// The name of a kind of match: "exact", "reading", "hinted", "contains",
// "similar".
std::string_view matchkindname(MatchKind kind);

// How a name matches, and for a reading how well the query fits it, best
// first: the query reads the whole name (xian for 西安, hz for 杭州,
// beijingshi for 北京 with the 市 that the name leaves out); it ends where a
// character's reading ends (xian for 仙桃), or inside the reading of a
// character after the first (fujia for 福建: typed so far); it ends inside
// the first character's reading (xian for 香港, read xiang). Each with the
// commonest readings of its characters before those that need a rarer one.
// Last, the name is the query with an administrative suffix taken off (朝阳
// for 朝阳区).
struct Match {
  MatchKind kind;
  std::uint8_t fit = 0;
  static constexpr std::uint8_t fits = 7;
  static constexpr std::uint8_t suffixtakenoff = fits - 1;
};

// A Latin name that is not pinyin (Peking) counts from this many letters
// of it on: fewer would put Tibet's places among those of every t.
inline constexpr std::size_t minlatinletters = 3;

// A hash of 64 bits of a key's bytes, eight at a time, every bit mixed
// into every other: what the geocoder's tables of keys are made of.
std::uint64_t keyhash(std::string_view bytes);

// Folded text (see foldcharacter), and without an administrative suffix
// at its end (省, 市, 县, 自治区, 镇, ...) where there is one.
std::u16string foldedtext(std::u16string_view text);
std::u16string_view withoutadminsuffix(std::u16string_view folded);

// The suffixes of administrative units, longest first.
std::span<const std::u16string_view> adminsuffixes();

// Which name fields can match a query at all: those whose first two bytes
// are among first (bits of 65,536) and, where those are one character and
// second is not empty, whose next two bytes are among second, and where
// those are one character too and third is not empty, whose next two are
// among third; and those that hold a character of further (two-byte
// codes) behind their first; every field where all is set.
struct NameFilter {
  bool all = false;
  std::vector<std::uint64_t> first = std::vector<std::uint64_t>(0x10000 / 64, 0);
  std::vector<std::uint64_t> second;
  std::vector<std::uint64_t> third;
  std::vector<std::uint16_t> further;

  static bool test(std::span<const std::uint64_t> bits, unsigned index) {
    return (bits[index >> 6] >> (index & 63)) & 1;
  }
  // Whether a field that begins with these codes may match.
  // What stands for the second (third) code of a name of one (two)
  // characters of two bytes and nothing behind it; a name with more behind
  // blanks there gives twocharacters + 1, which passes wherever blanks do.
  static constexpr unsigned twocharacters = 0x2020;
  bool passes(unsigned firstcode, unsigned secondcode, unsigned thirdcode) const {
    if (!test(first, firstcode)) return false;
    if (second.empty() || !onecharacter(firstcode)) return true;
    if (!test(second, secondcode)) return false;
    return third.empty() || !onecharacter(secondcode) || test(third, thirdcode);
  }
  static bool onecharacter(unsigned code);
};

// A query made ready to be matched against many name fields. The cost of
// one match is bounded by the name's length times the query's, whatever
// either holds.
class NameMatcher {
 public:
  NameMatcher(std::u16string_view query, Matching matching);

  static constexpr std::size_t namewidth = 20;

  // How the 20-byte name field matches, or nothing.
  std::optional<Match> match(Bytes name) const {
    if (exact_.matches(name)) return Match{MatchKind::exact};
    if (!wide_) return std::nullopt;
    // Most names are settled by their first characters, or by the absence
    // of the query's first character.
    const unsigned first = (unsigned{name[0]} << 8) | name[1];
    const bool reading =
        test(startbytes_, first) &&
        (!test(twobyte_, first) || test(secondbytes_, (unsigned{name[2]} << 8) | name[3]));
    const bool contains = !containscodes_.empty() && maycontain(name);
    const bool slip = !slipstart_.empty() && test(slipstart_, first) &&
                      (!test(twobyte_, first) || test(slipsecond_, (unsigned{name[2]} << 8) | name[3]));
    if (!reading && !contains && !slip) return std::nullopt;
    if (const auto match = (reading || contains) ? widematch(name, reading, contains) : std::nullopt; match || !slip) {
      return match;
    }
    return slipmatch(name);
  }

  // The byte that a name field must begin with to match at all, or -1
  // when there is none such.
  int firstbyte() const { return wide_ ? -1 : exact_.firstbyte(); }

  // Which name fields can match in this way (exact, reading, contains,
  // similar).
  NameFilter filter(MatchKind kind) const;

 private:
  static bool test(std::span<const std::uint64_t> bits, unsigned index) { return NameFilter::test(bits, index); }

  // Whether a two-byte code of the query's first character stands anywhere
  // behind the name's first byte; widematch checks that it is a character
  // there.
  bool maycontain(Bytes name) const {
#if defined(__SSE2__)
    if (containsvectors_ == 0) return scanforcodes(name);
    // Lead bytes at offsets 1..16 and 3..18, trail bytes one behind.
    const auto* p = name.data();
    const __m128i leads1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i trails1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
    const __m128i leads2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3));
    const __m128i trails2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
    __m128i found = _mm_setzero_si128();
    for (std::size_t i = 0; i < containsvectors_; i += 2) {
      const __m128i lead = containsbytes_[i];
      const __m128i trail = containsbytes_[i + 1];
      found = _mm_or_si128(found, _mm_and_si128(_mm_cmpeq_epi8(leads1, lead),
                                                _mm_cmpeq_epi8(trails1, trail)));
      found = _mm_or_si128(found, _mm_and_si128(_mm_cmpeq_epi8(leads2, lead),
                                                _mm_cmpeq_epi8(trails2, trail)));
    }
    return _mm_movemask_epi8(found) != 0;
#else
    return scanforcodes(name);
#endif
  }

  bool scanforcodes(Bytes name) const {
    bool found = false;
    for (const std::uint16_t code : containscodes_) {
      for (std::size_t k = 1; k + 1 < namewidth; ++k) {
        found = found || (name[k] == (code >> 8) && name[k + 1] == (code & 0xFF));
      }
    }
    return found;
  }

  std::optional<Match> widematch(Bytes name, bool reading, bool contains) const;
  // A name that the query reads with one slip, as similar.
  std::optional<Match> slipmatch(Bytes name) const;
  // The query positions that one name character takes those in from to
  // with a slip inside its syllable.
  std::uint64_t slipstep(std::uint64_t from, char16_t original, char16_t folded, std::uint16_t extra) const;
  // The two bytes a character begins with, as bits, where it takes the
  // query a step on from a position in from.
  std::vector<std::uint64_t> startbytes(std::uint64_t from, bool slips = false) const;
  // The query positions reached from those in from by one name character
  // (its commonest reading alone where commonly is set); where the end is
  // reached, inside tells whether only inside a syllable.
  std::uint64_t step(std::uint64_t from, char16_t original, char16_t folded, std::uint16_t extra,
                     bool commonly = false, bool* inside = nullptr, bool clean = false) const;
  // How the name's characters read the query: 0 the whole name, 1 to the
  // end of a character's reading or inside that of one after the first, 2
  // inside the first's; nothing when they do not (with the clean steps
  // alone where clean is set).
  std::optional<std::uint8_t> readingclass(const std::u16string& folded, const std::u16string& original,
                                           bool commonly, bool clean) const;
  std::optional<std::uint8_t> latinfit(const std::u16string& folded) const;
  bool suffixmatch(const std::u16string& folded) const;
  // Whether the query stands in folded at this position.
  bool sameat(std::u16string_view folded, std::size_t at) const;
  // Whether a folded character is one that the query's character at j may
  // stand for besides its own fold (钜 for 鉅).
  bool isother(std::size_t j, char16_t c) const {
    return !others_.empty() && others_[j].find(c) != std::u16string::npos;
  }
  bool containsmatch(const std::u16string& folded) const;

  FieldPrefix exact_;
  bool wide_ = false;
  std::u16string query_;  // folded
  // The other forms each of its characters may stand for; empty when none
  // has any.
  std::vector<std::u16string> others_;
  // next_[j * stride_ + s]: the query positions that syllable s can reach
  // from position j, as bits; bit n (the query's end) when it completes the
  // query. Only for positions that hold a letter.
  std::vector<std::uint64_t> next_;
  std::size_t stride_ = 0;
  // inside_[j * stride_ + s]: syllable s from position j reaches the
  // query's end only inside itself, past its initial (xian in xiang).
  std::vector<bool> inside_;
  // next_ without the first letter of a syllable without an initial
  // standing for the syllable before the query's end.
  std::vector<std::uint64_t> cleannext_;
  // slipnext_[j * stride_ + s]: the positions that syllable s reaches from
  // j with one slip (a letter missing, extra, wrong, or two swapped): the
  // whole syllable, or its beginning where the query ends; for the fuzzy
  // match only.
  std::vector<std::uint64_t> slipnext_;
  // Which first two bytes of a name can begin a match with a slip, and
  // which can follow a first character of two bytes; empty without the
  // fuzzy match.
  std::vector<std::uint64_t> slipstart_;
  std::vector<std::uint64_t> slipsecond_;
  // The positions from which the query holds letters alone.
  std::uint64_t lettersonly_ = 0;
  // Which first two bytes of a name can begin a reading match, and which
  // two bytes can follow a first character of two bytes.
  std::vector<std::uint64_t> startbytes_;
  std::vector<std::uint64_t> secondbytes_;
  // The same for the two bytes behind a second character of two bytes,
  // where a name of two characters and nothing behind them cannot match;
  // empty where any may follow. Only the index asks for these: they let
  // fewer candidates through to the match, which decides alone.
  std::vector<std::uint64_t> thirdbytes_;
  static constexpr unsigned twocharacters = NameFilter::twocharacters;
  // Whether a name of one character and nothing behind it may match: for
  // the index's filter only, which knows that nothing is behind it.
  bool oneends_ = true;
  std::span<const std::uint64_t> twobyte_;  // the two bytes that are one character
  // The places whose Latin names the query begins, and those it names
  // whole, in folded characters.
  std::vector<std::u16string> latinplaces_;
  std::vector<std::u16string> wholelatin_;
  // The CP936 codes of the query's first character, for a query of two or
  // more Han characters; with SSE2, their lead and trail bytes, each in
  // every byte of a vector.
  std::vector<std::uint16_t> containscodes_;
#if defined(__SSE2__)
  static constexpr std::size_t maxcontainscodes = 8;
  __m128i containsbytes_[2 * maxcontainscodes];
  std::size_t containsvectors_ = 0;
#endif
};

}  // namespace tessavon
