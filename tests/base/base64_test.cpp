/*
 * Checks both base64 alphabets in both directions, then that decoding refuses text which the
 * encoder would not write.
 */
#include "base/base64.hpp"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Base64, EncodingsRoundTrip) {
  struct Case {
    std::string raw, std, url;
  } cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {std::string("\xfb\xff\xfe", 3), "+//+", "-__-"},
  };
  // The last row tells the alphabets apart: fb ff fe splits into the six-bit values 62, 63, 63,
  // 62, written "+//+" or "-__-".
  for (const auto& c : cases) {
    EXPECT_EQ(Base64StdEncode(c.raw), c.std);
    EXPECT_EQ(Base64URLEncode(c.raw), c.url);
    EXPECT_EQ(Base64StdDecode(c.std).value(), c.raw);
    EXPECT_EQ(Base64URLDecode(c.url).value(), c.raw);
  }
}

TEST(Base64, URLDecodingIsStrict) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"Zg==", "illegal base64 data at input byte 2"},  // padding
      {"Zm+v", "illegal base64 data at input byte 2"},  // standard alphabet
      {"Z", "illegal base64 data at input byte 0"},     // a lone character
      {"Zh", "illegal base64 data at input byte 1"},    // unused bits set: a second spelling of "f"
  };
  for (const auto& c : cases) {
    auto r = Base64URLDecode(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message(), c.error) << c.text;
  }
  // The standard decoder is strict as well: incomplete padding and set unused bits are refused.
  EXPECT_FALSE(Base64StdDecode("Zg="));
  EXPECT_FALSE(Base64StdDecode("Zh=="));
}

}  // namespace
}  // namespace base
