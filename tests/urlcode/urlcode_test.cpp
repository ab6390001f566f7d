#include "urlcode/urlcode.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace urlcode {
namespace {

using namespace std::string_literals;

TEST(Decode, StrictLenientAndQueryComponent) {
  struct Case {
    std::string in;
    std::optional<std::string> strict;  // none: refused
    std::optional<std::string> query;   // "+" as a blank
    std::string lenient;
  };
  const Case cases[] = {
      {"", "", "", ""},
      {"a%20b+c", "a b+c", "a b c", "a b+c"},
      {"%2B%2b", "++", "++", "++"},  // an escaped "+" stays a plus; either case of hex digit
      {"%00x", "\0x"s, "\0x"s, "\0x"s},
      {"%C3%A9", "\xC3\xA9", "\xC3\xA9", "\xC3\xA9"},
      {"100%", std::nullopt, std::nullopt, "100%"},
      {"%4", std::nullopt, std::nullopt, "%4"},
      {"%zz%41", std::nullopt, std::nullopt, "%zzA"},
      {"a%%41", std::nullopt, std::nullopt, "a%A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Decode(c.in), c.strict);
    EXPECT_EQ(DecodeQueryComponent(c.in), c.query);
    EXPECT_EQ(DecodeLenient(c.in), c.lenient);
  }

  // The in-place form keeps nothing of an earlier value.
  std::string out = "old";
  EXPECT_TRUE(Decode("x%2Fy", out));
  EXPECT_EQ(out, "x/y");
  EXPECT_FALSE(Decode("%", out));
}

TEST(Encode, ComponentsSegmentsAndChosenBytes) {
  struct Case {
    std::string in;
    std::string query;    // EncodeQueryComponent
    std::string segment;  // EncodePathSegment
  };
  const Case cases[] = {
      {"AZaz09-_.~", "AZaz09-_.~", "AZaz09-_.~"},
      {"a b", "a+b", "a%20b"},
      {"$&+:=@", "%24%26%2B%3A%3D%40", "$&+:=@"},
      {"/?#;,%", "%2F%3F%23%3B%2C%25", "%2F%3F%23%3B%2C%25"},
      {"\xC3\xA9\x01", "%C3%A9%01", "%C3%A9%01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(EncodeQueryComponent(c.in), c.query);
    EXPECT_EQ(EncodePathSegment(c.in), c.segment);
    EXPECT_EQ(DecodeQueryComponent(c.query), c.in);
    EXPECT_EQ(Decode(c.segment), c.in);
  }

  EXPECT_EQ(EscapeBytes("a%b?c\xFF", [](unsigned char c) { return c == '?' || c >= 0x80; }),
            "a%b%3Fc%FF");
}

TEST(EscapeLenientReference, BrowserCharactersAndLaterHashes) {
  const std::pair<std::string, std::string> cases[] = {
      {"/a b/\"<>\\^`{|}[]", "/a%20b/%22%3C%3E%5C%5E%60%7B%7C%7D%5B%5D"},
      {"/caf\xC3\xA9?q=%41", "/caf%C3%A9?q=%41"},  // existing escapes stay
      {"/p#frag#more#", "/p#frag%23more%23"},
      {"?a=1&b=/x", "?a=1&b=/x"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(EscapeLenientReference(in), want) << in;
}

TEST(SplitQuery, ItemsKeysAndValuesUndecoded) {
  auto items = SplitQuery("a=1&&b&c=&=d&e=f=g&%41=%42&");
  struct Want {
    std::string key, value;
    bool has_value;
  };
  const std::vector<Want> want = {{"a", "1", true}, {"b", "", false},   {"c", "", true},
                                  {"", "d", true},  {"e", "f=g", true}, {"%41", "%42", true}};
  ASSERT_EQ(items.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(items[i].key, want[i].key);
    EXPECT_EQ(items[i].value, want[i].value);
    EXPECT_EQ(items[i].has_value, want[i].has_value);
  }
  EXPECT_EQ(items[4].item, "e=f=g");
  EXPECT_TRUE(SplitQuery("").empty());
  EXPECT_TRUE(SplitQuery("&&").empty());
}

}  // namespace
}  // namespace urlcode
