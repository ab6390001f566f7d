#include "base/strings.hpp"

#include <gtest/gtest.h>

#include "base/trim_in_place.hpp"

namespace base {
namespace {

TEST(Strings, TrimSpaceUnicode) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"  a b  ", "a b"},
      {"\u3000x\u00a0", "x"},
      {"\t\n", ""},
      {"", ""},
      {"\u2003中文\u2028", "中文"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Trim(c.in), c.want) << c.in;
    std::string in_place = c.in;
    TrimInPlace(in_place);
    EXPECT_EQ(in_place, c.want) << c.in;
  }
}

TEST(Strings, CollapseSpace) {
  EXPECT_EQ(CollapseSpace("  My \t\n  Store  "), "My Store");
  EXPECT_EQ(CollapseSpace("a\u3000\u3000b"), "a b");
}

TEST(Strings, UnicodeFolding) {
  EXPECT_EQ(ToLowerUnicode("ÄPP Store"), "äpp store");
  EXPECT_EQ(ToLowerUnicode("ΑΒΓ"), "αβγ");
  EXPECT_EQ(ToUpperUnicode("abc-é"), "ABC-É");
  EXPECT_TRUE(EqualFold("Äpp", "äPP"));
  EXPECT_EQ(ToLowerUnicode(std::string("A\xff")), std::string("a\xff"));
}

TEST(Strings, RuneCountingAndTruncation) {
  EXPECT_EQ(RuneCount("héllo"), 5u);
  EXPECT_EQ(TruncateRunes("中文字符", 2), "中文");
  EXPECT_EQ(TruncateRunes("ab", 5), "ab");
}

TEST(Strings, QuoteEscapes) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"always", "\"always\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nnext\t", "\"line\\nnext\\t\""},
      {std::string("\x01", 1), "\"\\x01\""},
      {"中文", "\"中文\""},
      {std::string("\xff", 1), "\"\\xff\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want);
}

TEST(Strings, ParseInt64) {
  EXPECT_EQ(ParseInt64("42"), 42);
  EXPECT_EQ(ParseInt64("-3"), -3);
  EXPECT_EQ(ParseInt64("+7"), 7);
  EXPECT_EQ(ParseInt64("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(ParseInt64("-9223372036854775808"), INT64_MIN);
  EXPECT_FALSE(ParseInt64("9223372036854775808"));
  EXPECT_FALSE(ParseInt64("1.5"));
  EXPECT_FALSE(ParseInt64(" 1"));
  EXPECT_FALSE(ParseInt64(""));
  EXPECT_FALSE(ParseInt64("-"));
}

}  // namespace
}  // namespace base
