// Group codes: cleaning, stored texts, groups, refused codes and the download-URL parameter.
#include "clientserver/sources/source_groups.hpp"

#include <gtest/gtest.h>

namespace clientserver {
namespace {

using Codes = std::vector<std::string>;

TEST(GroupCodes, OneCode) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {" abc123 ", "ABC123"},
      {"ABC123", "ABC123"},
      {"\tx1y2z3\n", "X1Y2Z3"},
      {"ABC12", ""},
      {"ABC1234", ""},
      {"ABC-12", ""},
      {"ABC 12", ""},
      {"\xC3\x84"
       "BC123",
       ""},  // upper-case A with diaeresis
      {"\xC4\xB1"
       "BC123",
       "IBC123"},  // dotless i upper-cases to I
      {"\xC5\xBF"
       "ABCDE",
       "SABCDE"},  // long s upper-cases to S
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeGroupCode(c.in), c.want) << c.in;
}

TEST(GroupCodes, ListsKeepFirstOccurrenceAndOrder) {
  EXPECT_EQ(
      normalizeGroupCodes({"xyz789", " abc123", "", "ABC123", "TOOLONG1", "xyz789", "QWE456"}),
      (Codes{"XYZ789", "ABC123", "QWE456"}));
  EXPECT_TRUE(normalizeGroupCodes({}).empty());
}

TEST(GroupCodes, StoredText) {
  EXPECT_EQ(encodeStringSlice({"abc123", "ABC123", "xyz789"}), "[\"ABC123\",\"XYZ789\"]");
  EXPECT_EQ(encodeStringSlice({}), "");
  EXPECT_EQ(encodeStringSlice({"bad", "toolong7"}), "");

  struct Case {
    std::string text;
    Codes want;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"null", {}},
      {"not json", {}},
      {"{\"a\":1}", {}},
      {"[\"ABC123\", 5]", {}},  // one element of another type spoils the whole list
      {"[\"abc123\", \"nope\", \"XYZ789\"]", {"ABC123", "XYZ789"}},
      {" [\"ABC123\"] ", {"ABC123"}},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeStringSlice(c.text), c.want) << c.text;
}

TEST(GroupCodes, SameSetIgnoresOrderCaseAndRepeats) {
  EXPECT_TRUE(sameSourceGroupCodes({"ABC123", "XYZ789"}, {" xyz789", "abc123", "ABC123", "bad"}));
  EXPECT_TRUE(sameSourceGroupCodes({}, {"bad"}));
  EXPECT_FALSE(sameSourceGroupCodes({"ABC123", "XYZ789"}, {"ABC123", "XYZ780"}));
  EXPECT_FALSE(sameSourceGroupCodes({"ABC123"}, {"ABC123", "XYZ789"}));
}

TEST(SourceGroups, StoredText) {
  EXPECT_EQ(encodeSourceGroups({{"  Staff ", "abc123"}, {"", "ABC123"}}),
            "[{\"name\":\"Staff\",\"code\":\"ABC123\"}]");
  EXPECT_EQ(encodeSourceGroups({{"Staff", ""}, {"Staff", ""}}), "[{\"name\":\"Staff\"}]");
  EXPECT_EQ(encodeSourceGroups({{"Staff", "ABC123"}, {"Staff", ""}}),
            "[{\"name\":\"Staff\",\"code\":\"ABC123\"},{\"name\":\"Staff\"}]");
  // An invalid code becomes empty, so it repeats the group without a code.
  EXPECT_EQ(encodeSourceGroups({{"Staff", ""}, {"Staff", "bad"}}), "[{\"name\":\"Staff\"}]");
  EXPECT_EQ(encodeSourceGroups({{"  ", "ABC123"}}), "");
  EXPECT_EQ(encodeSourceGroups({{"<b>&", ""}}), "[{\"name\":\"\\u003cb\\u003e\\u0026\"}]");
}

TEST(SourceGroups, ReadBack) {
  auto groups = decodeSourceGroups(
      "[{\"name\":\" Staff \",\"code\":\"abc123\"},{\"name\":\"\"},{\"name\":\"Staff\","
      "\"code\":\"bad\"},{\"name\":\"Staff\",\"code\":\"bad\"},{\"name\":\"X\",\"other\":1}]");
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0].Name, "Staff");
  EXPECT_EQ(groups[0].Code, "ABC123");
  EXPECT_EQ(groups[1].Code, "");  // repeats are kept on reading
  EXPECT_EQ(groups[2].Code, "");
  EXPECT_EQ(groups[3].Name, "X");
  EXPECT_TRUE(decodeSourceGroups("").empty());
  EXPECT_TRUE(decodeSourceGroups("[1]").empty());
  EXPECT_TRUE(decodeSourceGroups("[{\"name\":2}]").empty());
  EXPECT_TRUE(decodeSourceGroups("{").empty());
}

TEST(GroupCodes, RemoveRefused) {
  EXPECT_EQ(removeInvalidGroupCodes({"ABC123", "XYZ789"}, {"xyz789"}), (Codes{"ABC123"}));
  EXPECT_EQ(removeInvalidGroupCodes({"abc123", "ABC123", "bad"}, {}), (Codes{"ABC123"}));
  EXPECT_TRUE(removeInvalidGroupCodes({}, {"ABC123"}).empty());
}

TEST(GroupCodes, IntoDownloadURL) {
  struct Case {
    std::string url;
    Codes codes;
    std::string want;
  } cases[] = {
      {"https://h.example/p.qvb?x=1&groupCodes=OLD#frag",
       {"ABC123", "xyz789"},
       "https://h.example/p.qvb?groupCodes=ABC123%2CXYZ789&x=1#frag"},
      {"https://h.example/p.qvb", {"abc123"}, "https://h.example/p.qvb?groupCodes=ABC123"},
      // Keys in byte order, values re-encoded, a pair with a semicolon dropped.
      {"HTTP://h/p?b=a+b&a=%2F&c=1;2", {"ABC123"}, "http://h/p?a=%2F&b=a+b&groupCodes=ABC123"},
      // No valid code: the text unchanged, byte for byte.
      {"HTTPS://h/p?z=1&a=2", {"bad"}, "HTTPS://h/p?z=1&a=2"},
      // Not a URL: the parameter appended.
      {"http://h/%zz", {"ABC123", "XYZ789"}, "http://h/%zz?groupCodes=ABC123%2CXYZ789"},
      {"http://h/%zz?x=1", {"ABC123"}, "http://h/%zz?x=1&groupCodes=ABC123"},
  };
  for (const auto& c : cases) EXPECT_EQ(withGroupCodes(c.url, c.codes), c.want) << c.url;
}

}  // namespace
}  // namespace clientserver
