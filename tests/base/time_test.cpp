#include "base/time.hpp"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(ParseRFC3339, ReadsDateTimesWithTheirZone) {
  struct Case {
    std::string text;
    int64_t sec;
    int32_t nsec;
    int32_t offset;
  } cases[] = {
      {"2024-05-01T08:30:00Z", 1714552200, 0, 0},
      {"2024-05-01T10:30:00.75+02:00", 1714552200, 750000000, 7200},
      {"2024-05-01t08:30:00.123456789123z", 1714552200, 123456789, 0},  // digits past 9 dropped
      {"2024-02-29T23:59:59-05:30", 1709270999, 0, -19800},             // leap year
      {"2000-02-29T00:00:00Z", 951782400, 0, 0},                        // divisible by 400
      {"2023-12-31T23:59:59+23:59", 1703980859, 0, 86340},
      {"0001-01-01T00:00:00Z", Time::kZeroSec, 0, 0},
      // The first and last instants of the years 1 to 9999 in UTC, also through an offset.
      {"0000-12-31T23:00:00-01:00", Time::kZeroSec, 0, -3600},
      {"9999-12-31T23:59:59.999999999Z", Time::kMaxSec, 999999999, 0},
      {"9999-12-31T23:30:00-00:29", Time::kMaxSec - 59, 0, -1740},
  };
  for (const auto& c : cases) {
    auto t = ParseRFC3339(c.text);
    ASSERT_TRUE(t) << c.text;
    EXPECT_EQ(t->sec, c.sec) << c.text;
    EXPECT_EQ(t->nsec, c.nsec) << c.text;
    EXPECT_EQ(t->offset, c.offset) << c.text;
  }
}

// Each of these once came out as an instant of another day or hour.
TEST(ParseRFC3339, RefusesDatesAndTimesTheCalendarLacks) {
  for (std::string bad : {
           "2024-02-30T00:00:00Z",  // February has at most 29 days
           "2023-02-29T12:00:00Z",  // not a leap year
           "1900-02-29T12:00:00Z",  // a century that is not divisible by 400
           "2024-04-31T00:00:00Z",  // April has 30 days
           "2024-00-10T00:00:00Z",
           "2024-13-01T00:00:00Z",
           "2024-05-00T00:00:00Z",
           "2024-05-01T24:00:00Z",
           "2024-05-01T23:60:00Z",
           "2024-05-01T23:59:60Z",
           "2024-05-01T08:30:00+24:00",
           "2024-05-01T08:30:00+05:60",
           // Instants outside the years 1 to 9999 once in UTC.
           "0000-01-01T00:00:00+14:00",
           "0000-12-31T23:59:59Z",
           "0001-01-01T00:00:00+00:01",
           "9999-12-31T23:59:59-00:01",
           "9999-12-31T20:00:00-05:00",
       }) {
    EXPECT_FALSE(ParseRFC3339(bad)) << bad;
  }
}

TEST(ParseRFC3339, RefusesOtherForms) {
  for (std::string bad : {"", "2024-05-01", "2024-05-01T08:30:00", "2024-05-01 08:30:00Z",
                          "2024-05-01T08:30Z", "2024-05-01T08:30:00.Z", "2024-05-01T08:30:00+0200",
                          "2024-05-01T08:30:00Z ", "24-05-01T08:30:00Z", "2024-5-1T8:30:00Z"}) {
    EXPECT_FALSE(ParseRFC3339(bad)) << bad;
  }
}

TEST(FormatRFC3339Nano, WritesWhatTheReaderReadsBack) {
  for (std::string text : {"2024-05-01T10:30:00.75+02:00", "1999-12-31T23:59:59.000000001Z",
                           "2024-02-29T00:00:00-09:30"}) {
    auto t = ParseRFC3339(text);
    ASSERT_TRUE(t) << text;
    EXPECT_EQ(FormatRFC3339Nano(*t), text);
  }
}

}  // namespace
}  // namespace base
