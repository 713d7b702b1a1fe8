#include "match/matcher.h"

#include <gtest/gtest.h>

#include "placedata/cp936.h"
#include "tests/support.h"

namespace tessavon {
namespace {

using testing::u16;

// How a query matches a name stored as a 20-byte field; "none" when not.
std::string matches(const std::string& name, const std::string& query) {
  std::string field = encodecp936(u16(name)).bytes;
  field.resize(20, ' ');
  const NameMatcher matcher(u16(query), Matching::wide);
  const auto kind =
      matcher.match(Bytes(reinterpret_cast<const unsigned char*>(field.data()), field.size()));
  return kind ? std::string(matchkindname(*kind)) : "none";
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
    {"乾安", "乾安", "exact"},          // 乾 is simplified as well: not 干
    {"干安", "乾安", "none"},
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

TEST(ExactMatch, IsThePrefixOfThePaddedNameAlone) {
  std::string field = encodecp936(u"北京").bytes;
  field.resize(20, ' ');
  const Bytes bytes(reinterpret_cast<const unsigned char*>(field.data()), field.size());
  for (const char* query : {"北", " 北京 ", "北京  "}) {
    EXPECT_EQ(NameMatcher(u16(query), Matching::exact).match(bytes), MatchKind::exact) << query;
  }
  for (const char* query : {"beijing", "北京市", "北京\t", "臺"}) {
    EXPECT_EQ(NameMatcher(u16(query), Matching::exact).match(bytes), std::nullopt) << query;
  }
}

// The names of many polyphonic characters against a long query: the match
// keeps to the positions of the query it has reached, and ends.
TEST(WideMatch, LongQueriesOfPolyphonesEnd) {
  std::string zhang;
  for (int i = 0; i < 10; ++i) zhang += "zhang";
  EXPECT_EQ(matches("长长长长长长长长长长", zhang), "reading");
  EXPECT_EQ(matches("长长长长长长长长长长", zhang + "x"), "none");
  EXPECT_EQ(matches("长长长长长长长长长长", zhang + zhang + zhang), "none");
}

}  // namespace
}  // namespace tessavon
