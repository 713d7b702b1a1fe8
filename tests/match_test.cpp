#include "match/matcher.h"
#include "match/wholereading.h"

#include <gtest/gtest.h>

#include "placedata/cp936.h"
#include "tests/support.h"

namespace tessavon {
namespace {

using testing::u16;

std::optional<Match> widematch(const std::string& name, const std::string& query) {
  std::string field = encodecp936(u16(name)).bytes;
  field.resize(20, ' ');
  const NameMatcher matcher(u16(query), Matching::wide);
  return matcher.match(Bytes(reinterpret_cast<const unsigned char*>(field.data()), field.size()));
}

// How a query matches a name stored as a 20-byte field; "none" when not.
std::string matches(const std::string& name, const std::string& query) {
  const auto match = widematch(name, query);
  return match ? std::string(matchkindname(match->kind)) : "none";
}

struct Row {
  const char* name;
  const char* query;
  const char* kind;
};

class WideMatch : public ::testing::TestWithParam<Row> {};

TEST_P(WideMatch, Row) {
  const Row& row = GetParam();
  EXPECT_EQ(matches(row.name, row.query), row.kind) << row.name << " / " << row.query;
}

const Row pinyin[] = {
    {"北京", "beijing", "reading"},
    {"北京", "bj", "reading"},          // initials
    {"北京", "Bei", "reading"},         // case
    {"北京", "BEIJING", "reading"},
    {"北京", "beij", "reading"},        // a mix of full and initials
    {"北京", "bjing", "reading"},
    {"北京", "北jing", "reading"},      // characters among them
    {"北京", "北j", "reading"},
    {"北京", "bei京", "reading"},
    {"北京", "beiji", "reading"},       // the last syllable cut short
    {"北京", "Bei Jing", "reading"},    // blanks between syllables
    {"北京市", "beijingshi", "reading"},
    {"北京", "běijīng", "reading"},     // tone marks
    {"北京", "ｂｊ", "reading"},        // full width
    {"北京", "Ｂｅｉｊｉｎｇ", "reading"},
    {"北京", "bejing", "none"},         // a syllable cut short in the middle
    {"北京", "beijingg", "none"},
    {"北京", "jing", "none"},           // the name begins with it, not holds it
    {"北京", "bei jin g", "none"},      // the blank ends a syllable: g is no syllable of 京
    {"西安", "xi'an", "reading"},
    {"西安", "xian", "reading"},
    {"香港", "xian", "reading"},        // xian, the beginning of xiang
    {"香港", "xi'an", "none"},          // the apostrophe ends the syllable xi
    {"香港", "xi’an", "none"},
    {"吕梁", "lvliang", "reading"},     // ü as v
    {"吕梁", "luliang", "reading"},     // ü as u
    {"吕梁", "lüliang", "reading"},
    {"吕梁", "ll", "reading"},
    {"张家口", "zjk", "reading"},
    {"张家口", "zhjk", "reading"},      // zh as the initial
    {"张家口", "zhangjiakou", "reading"},
    {"Beijing", "bei", "reading"},      // Latin names, any case
    {"  北海", "beihai", "reading"},    // blanks in the field do not count
    {"北 京", "北京", "reading"},
    {"阿拉尔", "ale", "reading"},
    {"3号", "3h", "reading"},           // digits as they are
    {"3号", "4h", "none"},
};
INSTANTIATE_TEST_SUITE_P(Pinyin, WideMatch, ::testing::ValuesIn(pinyin));

// Every reading of a character with several, and the place words.
const Row readings[] = {
    {"长沙", "changsha", "reading"},  {"长子", "zhangzi", "reading"},
    {"重庆", "chongqing", "reading"}, {"重庆", "zhongqing", "reading"},
    {"六安", "luan", "reading"},      {"六安", "liuan", "reading"},
    {"六安", "la", "reading"},        {"蚌埠", "bengbu", "reading"},
    {"蚌埠", "bangbu", "reading"},    {"厦门", "xiamen", "reading"},
    {"厦门", "shamen", "reading"},    {"乐清", "yueqing", "reading"},
    {"蔚县", "yuxian", "reading"},    {"番禺", "panyu", "reading"},
    {"铅山", "yanshan", "reading"},   {"洪洞", "hongtong", "reading"},
    {"乐亭", "laoting", "reading"},   {"乐亭县", "ltx", "reading"},
    {"乐亭", "leting", "reading"},    {"乐山", "laoshan", "none"},  // lào only in 乐亭
    {"宕昌", "tanchang", "reading"},  {"宕山", "tanshan", "none"},
    {"大栅栏", "dashilan", "reading"}, {"东大栅栏", "dongdashilan", "reading"},
};
INSTANTIATE_TEST_SUITE_P(Readings, WideMatch, ::testing::ValuesIn(readings));

const Row characters[] = {
    {"台湾", "臺灣", "reading"},        // traditional
    {"广州", "廣州", "reading"},
    {"朝阳区", "朝陽", "reading"},
    {"乾安", "乾安", "exact"},          // 乾 is simplified as well, and may stand for 干
    {"干安", "乾安", "reading"},
    {"乾安", "干安", "none"},           // but 干 does not stand for 乾
    {"岳阳", "嶽陽", "reading"},        // what Unihan leaves out
    {"东升", "東昇", "reading"},
    {"布尔津", "佈爾津", "reading"},
    {"托克托", "託克託", "reading"},    // 托, where Unihan has 讬
    {"澄江", "澂江", "reading"},
    {"万里", "萬裡", "reading"},        // 裡, a Taiwanese form of 裏
    {"涌泉", "湧泉", "reading"},
    {"巨野", "鉅野", "reading"},        // 鉅: 巨, and 钜 too
    {"钜鹿", "鉅鹿", "reading"},
    {"钜鹿", "鉅鹿县", "reading"},
    {"古钜鹿", "鉅鹿", "contains"},
    {"巨野", "钜野", "none"},
    {"朝阳区", "\t朝阳区", "reading"},  // white space of any kind around it
    {"北京", "\u3000北京", "reading"},
    {"北京", "北京\r\n", "reading"},
    {"北京", "北京市", "reading"},      // a name and its suffix
    {"河北", "河北省", "reading"},
    {"广西", "广西壮族自治区", "reading"},
    {"海西", "海西蒙古族藏族自治州", "reading"},
    {"北京", "北京路", "none"},
    {"北", "北京市", "none"},
    {"朝阳区", "阳区", "contains"},     // further in
    {"朝阳区", "陽區", "contains"},
    {"朝阳区", "阳", "none"},           // one character is not enough
    {"朝阳区", "yangqu", "none"},       // nor pinyin
    {"朝阳区", "朝阳", "exact"},
    {"北京", "北", "exact"},
};
INSTANTIATE_TEST_SUITE_P(Characters, WideMatch, ::testing::ValuesIn(characters));

// Latin names that are not pinyin read as the place's name: any case,
// blanks and hyphens left out, their beginnings from three letters on.
const Row latinnames[] = {
    {"北京", "Peking", "reading"},         {"北京市", "pek", "reading"},
    {"北京路", "PEKING", "reading"},       // names that begin with the place's
    {"北京", "pe", "none"},                {"北京", "pekingg", "none"},
    {"广州", "Canton", "reading"},         {"香港", "Hong Kong", "reading"},
    {"香港", "hongkong", "reading"},       {"香港特别行政区", "hong-k", "reading"},
    {"内蒙古", "Inner Mongolia", "reading"}, {"内蒙古", "inner-mon", "reading"},
    {"呼和浩特", "Hohhot", "reading"},     {"乌鲁木齐", "urumqi", "reading"},
    {"台北", "Taipei", "reading"},         {"臺北", "taipei", "reading"},  // traditional names too
    {"西藏", "Tibet", "reading"},          {"陕西", "Shaanxi", "reading"},
    {"山西", "Shaanxi", "none"},           {"西藏", "ti", "none"},
    {"西藏", "西tibet", "none"},           // letters alone
    {"广州", "canton1", "none"},
};
INSTANTIATE_TEST_SUITE_P(LatinNames, WideMatch, ::testing::ValuesIn(latinnames));

// How well a reading fits: 0 the whole name, 2 to the end of a
// character's reading, 4 inside one, each +1 where it needs a rare
// reading; 6 the name the query names with a suffix it leaves out.
TEST(WideMatch, FitsOfReadings) {
  const struct {
    const char* name;
    const char* query;
    int fit;
  } cases[] = {
      {"西安", "xian", 0},       {"西安", "xi'an", 0},     {"西安", "xi-an", 0},
      {"仙桃", "xian", 2},       {"香港", "xian", 4},      {"香港", "xian'", -1},  // closed: not xiang
      {"香港", "xian-", -1},     {"杭州", "hz", 0},        {"杭州", "h", 2},
      {"鹤壁", "hebi", 0},       {"哈尔滨", "hebi", 4},    {"北京", "beiji", 2},  // ends inside jing, after bei
      {"北京", "beijing", 0},    {"北京", "bjs", 0},       {"北京", "beijingsh", 0},
      {"北京", "beijingshi", 0}, {"北京", "beijingshe", 4}, {"北京", "北京shi", 0},
      {"北京", "bjou", -1},      // 区 read by its own reading, not the surname ou
      {"真州镇", "zzzzzz", -1},  // no 自治州 after a town's own 镇
      {"杭州", "hangzhoushi", 0},  // 州 is part of the name
      {"北京", "北京市", 6},     {"北京市", "beijing", 2},   // the name's own 市 left unread
      {"周庄镇", "zhouzhuang", 2}, {"周庄", "zhouzhuangzhen", -1},  // 镇 is not left out
      {"大庆", "da", 2},         {"定安", "da", 2},        {"东阿", "da", 0},  // d, then the syllable a
      {"安徽", "an", 2},         {"安宁", "a", 4},         {"阿城", "a", 2},  // the a of an cut short
      {"石家庄", "da", 5},       {"市中区", "fuzhou", 1},  {"抚州", "fuzhou", 0},
      {"黄山区", "黃山區", 0},   {"黄山", "黃山區", 6},    {"长沙", "長沙鎮", -1},
      {"北京", "Peking", 0},     {"北京路", "peking", 2},  {"北京", "pek", 4},
      {"广西", "广西壮族自治区", 6},     {"东安县", "dax", 4},  // a of an stands for it mid-query
      {"东安县", "danx", 0},
      {"福建", "fujia", 2},      {"伏家镇", "fujia", 2},  // inside a later syllable: as at its end
      {"安康", "ak", 0},         {"马鞍山", "mas", 4},    // a for an first in the query, not after m
      {"朝阳区", "chaoyang", 2}, {"朝阳", "chaoyang", 0},
  };
  for (const auto& [name, query, fit] : cases) {
    const auto match = widematch(name, query);
    EXPECT_EQ(match ? static_cast<int>(match->fit) : -1, fit) << name << " / " << query;
    if (match) {
      EXPECT_EQ(match->kind, MatchKind::reading) << name << " / " << query;
    }
  }
}

// With the fuzzy match, names whose reading the query is one slip away
// from: a letter missing, extra, wrong, or two swapped, inside a syllable
// of two letters or more; never more than one slip, never in initials.
TEST(FuzzyMatch, FindsNamesOneSlipAway) {
  const Row cases[] = {
      {"郑州", "zhengzou", "similar"},  {"杭州", "hangzou", "similar"},   // zh typed z
      {"南京", "nangjing", "similar"},  {"北京", "beijign", "similar"},   // an/ang; swapped
      {"江苏", "jinagsu", "similar"},   {"深圳", "shnzhen", "similar"},   // swapped; missing
      {"北京", "bejing", "similar"},    {"北京", "beijingg", "similar"},  // missing; extra
      {"福州", "huzhou", "similar"},    {"兰州", "nanzhou", "similar"},   // f/h, n/l: wrong
      {"上海", "shangahi", "similar"},  {"北京", "北jign", "similar"},    // with characters
      {"北京", "bei'jign", "similar"},  {"上海", "shangh", "reading"},    // a reading is no slip
      {"郑州", "zengzou", "none"},      {"北京", "bejign", "none"},       // two slips
      {"北京", "bk", "none"},           {"北京", "bx", "none"},           // initials do not slip
      {"北京", "beiqing", "similar"},   {"北京", "beijingshii", "none"},  // nor suffixes read on
      {"北京", "bjingg", "similar"},    {"北京", "北", "exact"},
      {"巴", "be", "none"},             {"福", "hu", "similar"},          // two letters for two: n/l, f/h
      {"巴东", "bedong", "similar"},    {"江苏", "jina", "similar"},      // b, then (e)dong
      {"郑州", "zhengzo", "none"},      {"上海", "shanghia", "similar"},  // a beginning slips from three
  };
  for (const auto& [name, query, kind] : cases) {
    std::string field = encodecp936(u16(name)).bytes;
    field.resize(20, ' ');
    const Bytes bytes(reinterpret_cast<const unsigned char*>(field.data()), field.size());
    const auto fuzzy = NameMatcher(u16(query), Matching::fuzzy).match(bytes);
    EXPECT_EQ(fuzzy ? std::string(matchkindname(fuzzy->kind)) : "none", kind) << name << " / " << query;
    // Never without the fuzzy match.
    const auto wide = NameMatcher(u16(query), Matching::wide).match(bytes);
    EXPECT_NE(wide ? std::string(matchkindname(wide->kind)) : "none", "similar") << name << " / " << query;
  }
}

TEST(ExactMatch, IsThePrefixOfThePaddedNameAlone) {
  std::string field = encodecp936(u"北京").bytes;
  field.resize(20, ' ');
  const Bytes bytes(reinterpret_cast<const unsigned char*>(field.data()), field.size());
  for (const char* query : {"北", " 北京 ", "北京  "}) {
    EXPECT_EQ(NameMatcher(u16(query), Matching::exact).match(bytes).value().kind, MatchKind::exact) << query;
  }
  for (const char* query : {"beijing", "北京市", "北京\t", "臺"}) {
    EXPECT_FALSE(NameMatcher(u16(query), Matching::exact).match(bytes).has_value()) << query;
  }
}

// The names of many polyphonic characters against a long query: the match
// keeps to the positions of the query it has reached, and ends.
TEST(WideMatch, LongQueriesOfPolyphonesEnd) {
  std::string zhang;
  for (int i = 0; i < 10; ++i) zhang += "zhang";
  EXPECT_EQ(matches("长长长长长长长长长长", zhang), "reading");
  EXPECT_EQ(matches("长长长长长长长长长长", zhang + "v"), "none");
  EXPECT_EQ(matches("长长长长长长长长长长", zhang + "x"), "reading");  // and 县
  EXPECT_EQ(matches("长长长长长长长长长长", zhang + zhang + zhang), "none");
}

// A cell of a table reads a name whole, in whole syllables: the checks of
// readsas, and the keys the names are found by, agree on every case (a key
// is made exactly for the ways a name reads, and where the key alone
// decides, it says what readsas says).
TEST(WholeReading, AWholeSyllableForEachCharacter) {
  const struct {
    const char* name;
    const char* cell;
    bool reads;
  } cases[] = {
      {"周庄镇", "zhouzhuangzhen", true},
      {"周庄镇", "zhouzhuang", true},       // without its suffix
      {"周庄镇", "Zhou Zhuang", true},       // any case, syllables parted
      {"周庄镇", "zhou'zhuang-zhen", true},
      {"周庄镇", "zhouzhuan", false},        // cut short
      {"周庄镇", "zzz", false},              // initials name no place whole
      {"周庄镇", "zhouzhuangzhenx", false},
      {"周庄镇", "zho uzhuang", false},      // a blank inside a syllable
      {"长沙", "changsha", true},
      {"长沙", "zhangsha", true},             // every reading of each character
      {"西安", "xian", true},
      {"西安", "xi'an", true},
      {"西安", "xia'n", false},
      {"吕梁", "lvliang", true},
      {"吕梁", "luliang", true},              // ü typed as u
      {"吕梁", "lüliang", true},
      {"芦梁", "lvliang", false},             // but v is never u
      {"乐亭", "laoting", true},              // a place name's own reading
      {"乐亭", "leting", true},
      {"北京", "北jing", false},               // letters alone
      {"北京", "", false},
      {"G318", "g", false},
      {"A村", "acun", true},                  // a Latin letter reads as itself
      {"朝阳区", "chaoyang", true},
      {"朝阳区", "chaoyangqu", true},
      {"朝阳区", "zhaoyangqu", true},
  };
  for (const auto& [name, cell, reads] : cases) {
    std::string field = encodecp936(u16(name)).bytes;
    field.resize(20, ' ');
    const Bytes bytes(reinterpret_cast<const unsigned char*>(field.data()), field.size());
    const auto reading = cellreading(u16(cell));
    EXPECT_EQ(reading && readsas(bytes, *reading), reads) << name << " / " << cell;
    std::vector<std::uint64_t> keys;
    EXPECT_TRUE(readingkeys(bytes, keys)) << name;
    if (!reading) continue;
    const bool keyed = std::find(keys.begin(), keys.end(), reading->key) != keys.end();
    if (reads) {
      EXPECT_TRUE(keyed) << name << " / " << cell;
    }
    if (reading->keyalone) {
      EXPECT_EQ(keyed, reads) << name << " / " << cell;
    }
  }
}

// A name of more ways of being read than are made keys says so, and is
// still read by the check.
TEST(WholeReading, ANameOfTooManyReadingsIsChecked) {
  std::string field = encodecp936(u"长行重长行重长").bytes;  // 2 x 2 x 2 ... ways
  field.resize(20, ' ');
  const Bytes bytes(reinterpret_cast<const unsigned char*>(field.data()), field.size());
  std::vector<std::uint64_t> keys;
  EXPECT_FALSE(readingkeys(bytes, keys));
  EXPECT_EQ(keys.size(), maxreadings);
  EXPECT_TRUE(readsas(bytes, *cellreading(u"zhanghangchongzhanghangchongzhang")));
}

}  // namespace
}  // namespace tessavon
