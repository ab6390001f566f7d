/*
 * Checks ParseDuration against two tables: accepted text must give an exact nanosecond count, and
 * refused text must give no value.
 */
#include "base/duration.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace base {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

// The last rows sit at the edges of a signed 64-bit nanosecond count. 2562047h is
// 9223369200000000000 ns and still fits, while one more hour passes the maximum, so 2562048h is in
// the refused table.
TEST(ParseDuration, Accepts) {
  struct Case {
    std::string in;
    nanoseconds want;
  } cases[] = {
      {"0", 0ns},
      {"-0", 0ns},
      {"+0", 0ns},
      {"0s", 0ns},
      {"30m", 30min},
      {"1h30m", 90min},
      {"1.5s", 1500ms},
      {".5s", 500ms},
      {"1.s", 1s},
      {"-1m", -1min},
      {"+2h", 2h},
      {"250ms", 250ms},
      {"10us", 10us},
      {"10\xC2\xB5s", 10us},  // micro sign
      {"10\xCE\xBCs", 10us},  // Greek mu
      {"7ns", 7ns},
      {"1h1m1s1ms1us1ns", 1h + 1min + 1s + 1ms + 1us + 1ns},
      {"0.000000001s", 1ns},
      {"1.0000000000000000000000001s", 1s},  // digits beyond what fits are dropped
      {"9223372036854775807ns", nanoseconds(std::numeric_limits<int64_t>::max())},
      {"-9223372036854775808ns", nanoseconds(std::numeric_limits<int64_t>::min())},
      {"2562047h", 2562047h},
  };
  for (const auto& c : cases) {
    auto d = ParseDuration(c.in);
    ASSERT_TRUE(d) << c.in;
    EXPECT_EQ(d->count(), c.want.count()) << c.in;
  }
}

// A number needs a unit. The exception is a single zero with an optional sign, so "0" passes but
// "00" and "1" fail. A sign may only lead the whole text, which rules out "1h-1m".
TEST(ParseDuration, Refuses) {
  for (std::string in : {"",         "30",
                         "-",        "+",
                         "1",        "s",
                         ".s",       "1x",
                         "1.5",      "1 s",
                         " 1s",      "1s ",
                         "1S",       "1sec",
                         "1h-1m",    "9223372036854775808ns",
                         "2562048h", "99999999999999999999s",
                         "1e3s",     "0x",
                         "00"}) {
    EXPECT_FALSE(ParseDuration(in)) << in;
  }
}

}  // namespace
}  // namespace base
