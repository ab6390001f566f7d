// The version order of updates: the numeric reading and the fallback to byte order.
#include "clientserver/installs/version_order.hpp"

#include <gtest/gtest.h>

namespace clientserver {
namespace {

TEST(VersionOrderTest, Compare) {
  struct Case {
    std::string a, b;
    int want;
  } cases[] = {
      {"1.2", "1.10", -1},
      {"1.2", "1.2.0", 0},
      {"v1.2", "1.2", 0},
      {"V1.2.0", "1.2", 0},
      {"vV1.2", "1.2", 0},
      {"01.002", "1.2", 0},
      {"2.0.0-beta.1", "2.0.0", 0},
      {"1.0+build.7", "1.0", 0},
      {" 1.3 ", "1.2.9", 1},
      {"1.2a", "1.10", 1},
      {"1.0", "1.0.x", -1},
      {"Vv1", "v2", -1},
      {"1..2", "1.2", -1},
      {"", "1.0", -1},
      // Beyond the table.
      {"1.9", "1.10", -1},
      {"1.10", "1.9a", -1},        // 1.9a reads as text, and "1.9a" sorts after "1.10"
      {"2.0.0-rc.1", "2.0.0", 0},  // pre-releases equal their release
      {"1.0-a+b", "1.0+c-d", 0},   // cut at "-" first, then "+"
      {"9223372036854775807", "9223372036854775806", 1},
      {"9223372036854775808", "1", 1},  // too big for a number: byte order
      {"v", "1", 1},                    // nothing left after the prefix: byte order
      {"1.", "1", 1},                   // an empty part: byte order, a longer text
      {"\t2\n", "2", 0},
      {"１.0", "1.0", 1},  // only ASCII digits are digits
      {"", "", 0},
      {"a", "b", -1},
      {"é", "z", 1},  // bytes compare unsigned
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compareUpdateVersions(c.a, c.b), c.want) << "\"" << c.a << "\" vs \"" << c.b << "\"";
    EXPECT_EQ(compareUpdateVersions(c.b, c.a), -c.want) << "\"" << c.b << "\" vs \"" << c.a << "\"";
  }
}

TEST(VersionOrderTest, NumericReading) {
  using Parts = std::vector<int64_t>;
  EXPECT_EQ(numericVersionParts(" v01.2.30-rc1 "), (Parts{1, 2, 30}));
  EXPECT_EQ(numericVersionParts("V7"), (Parts{7}));
  EXPECT_EQ(numericVersionParts("1-2+3"), (Parts{1}));
  EXPECT_EQ(numericVersionParts("1+2-3"), (Parts{1}));
  for (std::string_view none : {"", " ", "v", "vv1", "-1", "1.-2", ".1", "1.a", "+1", "1 .2"}) {
    EXPECT_FALSE(numericVersionParts(none)) << "\"" << none << "\"";
  }
}

}  // namespace
}  // namespace clientserver
