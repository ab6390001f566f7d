// The version order of updates: the table of cases shared with the web client, and the numeric
// reading.
#include "clientserver/installs/version_order.hpp"

#include <gtest/gtest.h>

#include "support/shared_cases.hpp"

namespace clientserver {
namespace {

TEST(VersionOrderTest, SharedTableWithTheWebClient) {
  boost::json::array cases = testsupport::SharedCases("version-order.json");
  // An empty table would let the loop below pass without comparing anything.
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    std::string a(c.at("a").as_string()), b(c.at("b").as_string());
    int want = static_cast<int>(c.at("order").as_int64());
    EXPECT_EQ(compareUpdateVersions(a, b), want) << "\"" << a << "\" vs \"" << b << "\"";
    // Swapping the arguments must negate the result exactly, so a pair ordered 1 gives -1 and
    // equal versions give 0 both ways.
    EXPECT_EQ(compareUpdateVersions(b, a), -want) << "\"" << b << "\" vs \"" << a << "\"";
  }
}

TEST(VersionOrderTest, NumericReading) {
  using Parts = std::vector<int64_t>;
  EXPECT_EQ(numericVersionParts(" v01.2.30-rc1 "), (Parts{1, 2, 30}));
  EXPECT_EQ(numericVersionParts("V7"), (Parts{7}));
  // The text is cut at whichever of "-" and "+" comes first, so both orders leave just 1.
  EXPECT_EQ(numericVersionParts("1-2+3"), (Parts{1}));
  EXPECT_EQ(numericVersionParts("1+2-3"), (Parts{1}));
  // No numbers come back unless every part is digits: "1.-2" is cut to "1.", whose last part is
  // empty.
  for (std::string_view none : {"", " ", "v", "vv1", "-1", "1.-2", ".1", "1.a", "+1", "1 .2"}) {
    EXPECT_FALSE(numericVersionParts(none)) << "\"" << none << "\"";
  }
}

}  // namespace
}  // namespace clientserver
