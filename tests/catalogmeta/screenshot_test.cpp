/*
 * Checks how lists of screenshots are cleaned, written to JSON text and read back. Encoding trims
 * values, normalises the device type and drops entries without an image address. Decoding cleans
 * in the same way but reports no error: text it cannot accept simply gives an empty list.
 */
#include "catalogmeta/screenshot.hpp"

#include <gtest/gtest.h>

namespace catalogmeta {
namespace {

TEST(Screenshots, DeviceTypes) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"mobile ", "MOBILE"},
      {"MOBILE", "MOBILE"},
      {"Mobile", "MOBILE"},
      {"", "DESKTOP"},
      {"tablet", "DESKTOP"},
      {"desktop", "DESKTOP"},
      {"mobile phone", "DESKTOP"},
      // Upper-cased by Unicode's mapping: the dotless i is an i; letters that upper-case to
      // other letters than ASCII ones stay apart.
      {"MOB\u0131LE", "MOBILE"},
      {" mob\u0131le\t", "MOBILE"},
      {"MOB\u0130LE", "DESKTOP"},
      {"\uFF4D\uFF4F\uFF42\uFF49\uFF4C\uFF45", "DESKTOP"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanDeviceType(c.in), c.want) << c.in;
}

TEST(Screenshots, EncodeOmissionsAndCleaning) {
  std::vector<Screenshot> list(3);
  list[0].ImageURL = "  ";  // dropped
  list[1].ImageURL = " https://s/1.png ";
  list[1].DeviceType = "mobile ";
  list[2].ID = 7;
  list[2].AppID = 9;
  list[2].ImageURL = "https://s/2.png";
  list[2].Caption = " Main <view> ";
  list[2].SortOrder = 2;
  // The fraction .500 is written back as .5, since trailing zeros are dropped, and the +08:00
  // offset is kept.
  list[2].CreatedAt = base::ParseRFC3339("2024-05-01T10:00:00.500+08:00").value();
  std::string text = EncodeScreenshots(list);
  EXPECT_EQ(text,
            "[{\"imageUrl\":\"https://s/1.png\",\"deviceType\":\"MOBILE\","
            "\"createdAt\":\"0001-01-01T00:00:00Z\"},"
            "{\"id\":7,\"appId\":9,\"imageUrl\":\"https://s/2.png\","
            "\"caption\":\"Main \\u003cview\\u003e\",\"deviceType\":\"DESKTOP\",\"sortOrder\":2,"
            "\"createdAt\":\"2024-05-01T10:00:00.5+08:00\"}]");
  auto back = DecodeScreenshots(text);
  // The blank first entry is gone, so back[0] is list[1] and back[1] is list[2].
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].Caption, "Main <view>");
  EXPECT_TRUE(back[1].CreatedAt.Equal(list[2].CreatedAt));
  EXPECT_EQ(back[1].CreatedAt.offset, 8 * 3600);
  // A time that was never set is written as the first instant of year 1 and reads back as zero.
  EXPECT_TRUE(back[0].CreatedAt.IsZero());

  EXPECT_EQ(EncodeScreenshots({}), "");
  // Both default entries lack an image address, so nothing is left to write and the result is
  // empty text, not "[]".
  EXPECT_EQ(EncodeScreenshots(std::vector<Screenshot>(2)), "");
}

// A size of 0 can mean blank text, a wrong shape or one bad entry. Null entries and blank
// addresses cost only themselves, and unknown keys are ignored. A null createdAt is accepted, but
// an empty string there is a malformed time and empties the list.
TEST(Screenshots, DecodeIsTolerant) {
  struct Case {
    std::string text;
    size_t want;
  } cases[] = {
      {"", 0},
      {"  ", 0},
      {"null", 0},
      {"{}", 0},
      {"[1]", 0},
      {"[{\"imageUrl\":\" a \",\"deviceType\":\"mobile\"},{\"imageUrl\":\"\"}]", 1},
      {"[null,{\"imageUrl\":\"a\"}]", 1},
      {"[{\"imageUrl\":\"a\",\"createdAt\":null}]", 1},
      {"[{\"imageUrl\":\"a\",\"other\":[1,2]}]", 1},
      // One bad entry spoils the whole list.
      {"[{\"imageUrl\":\"a\"},{\"imageUrl\":\"b\",\"createdAt\":\"\"}]", 0},
      {"[{\"imageUrl\":\"a\",\"createdAt\":\"2024-05-01\"}]", 0},
      {"[{\"imageUrl\":\"a\",\"id\":\"7\"}]", 0},
      {"[{\"imageUrl\":\"a\",\"sortOrder\":1.5}]", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeScreenshots(c.text).size(), c.want) << c.text;
  auto one =
      DecodeScreenshots("[{\"imageUrl\":\" a \",\"caption\":\" c \",\"deviceType\":\"mobile\"}]");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].ImageURL, "a");
  EXPECT_EQ(one[0].Caption, "c");
  EXPECT_EQ(one[0].DeviceType, "MOBILE");
}

}  // namespace
}  // namespace catalogmeta
