/*
 * Checks the text helpers on ASCII, multi-byte UTF-8 and bytes that are not valid UTF-8. Trimming,
 * case mapping, folding, counting and quoting work on code points, so the tables mix characters of
 * different encoded lengths. Folding is tested first one character at a time through
 * SimpleFoldRune, then on whole strings through EqualFold. Rows with a lone \xff byte pin down
 * that malformed input is kept or escaped, not dropped.
 */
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
    // TrimInPlace changes its argument, so it works on a copy and must agree with Trim on every
    // row.
    std::string in_place = c.in;
    TrimInPlace(in_place);
    EXPECT_EQ(in_place, c.want) << c.in;
  }
}

// Runs of mixed white space become one ASCII space, and runs at either end vanish. The ideographic
// space U+3000 counts as white space too.
TEST(Strings, CollapseSpace) {
  EXPECT_EQ(CollapseSpace("  My \t\n  Store  "), "My Store");
  EXPECT_EQ(CollapseSpace("a\u3000\u3000b"), "a b");
}

TEST(Strings, UnicodeFolding) {
  EXPECT_EQ(ToLowerUnicode("ÄPP Store"), "äpp store");
  EXPECT_EQ(ToLowerUnicode("ΑΒΓ"), "αβγ");
  EXPECT_EQ(ToUpperUnicode("abc-é"), "ABC-É");
  EXPECT_TRUE(EqualFold("Äpp", "äPP"));
  // The byte 0xff is not valid UTF-8. It passes through unchanged, and the letter before it is
  // still lowered.
  EXPECT_EQ(ToLowerUnicode(std::string("A\xff")), std::string("a\xff"));
}

// Representative simple case foldings: ASCII, the characters that fold into ASCII or across
// blocks, the ranges that fold every second code point, the scripts that fold to upper case
// (Cherokee) and outside the first plane (Deseret, Adlam), and characters without a simple
// folding (the dotted and dotless i of Turkish, "ß", whose folding "ss" is two characters).
TEST(Strings, SimpleCaseFolding) {
  struct Case {
    char32_t in, want;
  } cases[] = {
      {U'A', U'a'},
      {U'z', U'z'},
      {U'@', U'@'},
      {U'[', U'['},
      {U'\u017F', U's'},
      {U'\u212A', U'k'},
      {U'\u212B', U'\u00E5'},
      {U'\u00C5', U'\u00E5'},
      {U'\u03C2', U'\u03C3'},
      {U'\u03A3', U'\u03C3'},
      {U'\u03C3', U'\u03C3'},
      {U'\u03D1', U'\u03B8'},
      {U'\u03F4', U'\u03B8'},
      {U'\u1E9E', U'\u00DF'},
      {U'\u00DF', U'\u00DF'},
      {U'\u00B5', U'\u03BC'},
      {U'\u0345', U'\u03B9'},
      {U'\u1FBE', U'\u03B9'},
      {U'\u1F88', U'\u1F80'},
      {U'\u01C5', U'\u01C6'},
      {U'\u0100', U'\u0101'},
      {U'\u0101', U'\u0101'},
      {U'\u0102', U'\u0103'},
      {U'\u0178', U'\u00FF'},
      {U'\u0130', U'\u0130'},
      {U'\u0131', U'\u0131'},
      {U'\u0410', U'\u0430'},
      {U'\u0531', U'\u0561'},
      {U'\u1C90', U'\u10D0'},
      {U'\uFF21', U'\uFF41'},
      {U'\u2160', U'\u2170'},
      {U'\u24B6', U'\u24D0'},
      {U'\uAB70', U'\u13A0'},
      {U'\u13A0', U'\u13A0'},
      {U'\u13F8', U'\u13F0'},
      {U'\U00010400', U'\U00010428'},
      {U'\U00010428', U'\U00010428'},
      {U'\U0001E900', U'\U0001E922'},
      {U'\u4E2D', U'\u4E2D'},
      {U'\U0010FFFF', U'\U0010FFFF'},
  };
  for (const Case& c : cases) {
    // The casts make a failure print numbers, with the input code point in hexadecimal.
    EXPECT_EQ(static_cast<uint32_t>(SimpleFoldRune(c.in)), static_cast<uint32_t>(c.want))
        << std::hex << static_cast<uint32_t>(c.in);
  }

  // Folding maps one code point to one code point, so "ß" never equals "ss". Encoded lengths may
  // still differ between equal strings: the Kelvin sign takes three bytes and "k" one, so a
  // comparison of byte lengths cannot serve as a shortcut.
  struct Pair {
    std::string a, b;
    bool equal;
  } pairs[] = {
      {"verſion", "VERSION", true},
      {"\u212Aey", "key", true},
      {"ΣΟΦΟΣ", "σοφος", true},
      {"σοφος", "σοφοσ", true},
      {"ẞ", "ß", true},
      {"ß", "ss", false},
      {"ıd", "id", false},
      {"İd", "id", false},
      {"Ꭰ", "ꭰ", true},
      {"\U00010400", "\U00010428", true},
      {"a", "ab", false},
      {"", "", true},
      {std::string("a\xff"), std::string("A\xff"), true},
      {std::string("a\xff"), std::string("a\xfe"), false},
  };
  for (const Pair& p : pairs) {
    EXPECT_EQ(EqualFold(p.a, p.b), p.equal) << p.a << " / " << p.b;
    // The swapped call checks that the answer does not depend on the order of the arguments.
    EXPECT_EQ(EqualFold(p.b, p.a), p.equal) << p.b << " / " << p.a;
  }
}

// Lengths are in code points, not bytes: "héllo" is six bytes but counts as 5, and cutting "中文字符"
// to 2 keeps six bytes. A limit beyond the end returns the text whole.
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
      {"\x7f", "\"\\x7f\""},
      // Letters, marks, numbers, punctuation and symbols stay; so does the ASCII space.
      {"a b", "\"a b\""},
      {"e\u0301\u00bd\u00a7\u2014\U0001F600\uFFFD",
       "\"e\u0301\u00bd\u00a7\u2014\U0001F600\uFFFD\""},
      // Everything else is escaped: controls, format characters, other spaces, separators,
      // private use, unassigned code points and noncharacters.
      {"\u0085", "\"\\u0085\""},
      {"mirror\u200bname", "\"mirror\\u200bname\""},
      {"\u200e\u00ad\uFEFF", "\"\\u200e\\u00ad\\ufeff\""},
      {"\u00a0\u3000", "\"\\u00a0\\u3000\""},
      {"\u2028\u2029", "\"\\u2028\\u2029\""},
      {"\uE000\U000F0000", "\"\\ue000\\U000f0000\""},
      {"\u0378\uFFFF\U0010FFFF", "\"\\u0378\\uffff\\U0010ffff\""},
      {"\U000E0001", "\"\\U000e0001\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

// The whole text must be a decimal integer with an optional sign. Both 64-bit limits parse, and
// one past the maximum is refused instead of wrapping.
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
