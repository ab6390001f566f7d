#include "catalogmeta/localized_text.hpp"

#include <gtest/gtest.h>

namespace catalogmeta {
namespace {

TEST(LocalizedText, FallbackOrder) {
  struct Case {
    LocalizedText text;
    std::string fallback, want;
  } cases[] = {
      {{{"en", "Tool"}, {"zh", "工具"}}, "", "工具"},
      {{{"zh_Hans", "简"}, {"zh-CN", "中"}}, "", "中"},
      {{{"zh_Hans", "简"}, {"en", "E"}}, "", "简"},
      {{{"en", "E"}, {"fr", "F"}}, "", "E"},
      // Tags are compared exactly: a lower-case zh-cn is reached only as "any entry", the
      // smallest tag first.
      {{{"zh-cn", "小"}, {"ja", "日"}}, "", "日"},
      {{{"zh-cn", "小"}}, "", "小"},
      // Blank values are dropped before the lookup, blanks around the winner trimmed.
      {{{"zh-CN", "  "}, {"en", " Tool "}}, "", "Tool"},
      {{{"en", " "}, {" ", "x"}}, "  default ", "default"},
      {{}, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Fallback(c.text, c.fallback), c.want) << EncodeLocalizedText(c.text);
  }
}

TEST(LocalizedText, CleaningAndEncoding) {
  LocalizedText blanks{{"en", "  "}, {"zh", ""}};
  EXPECT_TRUE(IsZero(blanks));
  EXPECT_EQ(EncodeLocalizedText(blanks), "{}");
  EXPECT_EQ(EncodeLocalizedText({}), "{}");

  LocalizedText text{{" zh-CN ", " 工具 "}, {"en", "<b>&</b>"}, {"de", " "}};
  EXPECT_FALSE(IsZero(text));
  // Keys in byte order, values trimmed, HTML characters escaped; the argument is untouched.
  EXPECT_EQ(EncodeLocalizedText(text),
            "{\"en\":\"\\u003cb\\u003e\\u0026\\u003c/b\\u003e\",\"zh-CN\":\"工具\"}");
  EXPECT_EQ(text.size(), 3u);
  EXPECT_EQ(CleanLocalizedText(text), (LocalizedText{{"en", "<b>&</b>"}, {"zh-CN", "工具"}}));
}

TEST(LocalizedText, DecodeIsTolerant) {
  struct Case {
    std::string text;
    LocalizedText want;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"null", {}},
      {" {\"en\":\" Tool \",\"zh\":\"\"} ", {{"en", "Tool"}}},
      {"{\"en\":\"Tool\",\"de\":null}", {{"en", "Tool"}}},
      // One value of another kind spoils the whole text.
      {"{\"en\":\"Tool\",\"n\":1}", {}},
      {"{\"en\":\"Tool\",\"o\":{}}", {}},
      {"[\"en\"]", {}},
      {"\"en\"", {}},
      {"{\"en\":", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeLocalizedText(c.text), c.want) << c.text;
  // What is encoded decodes to the same clean map.
  LocalizedText t{{"en", "a\"b\\c"}, {"zh-CN", "中"}};
  EXPECT_EQ(DecodeLocalizedText(EncodeLocalizedText(t)), t);
}

}  // namespace
}  // namespace catalogmeta
