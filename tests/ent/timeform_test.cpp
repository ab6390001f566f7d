/*
 * Checks that times written as text keep their instant, offset and zone when read back, and that
 * the reader takes several shorter layouts but refuses impossible dates. FormatTime and ParseTime
 * are tested apart on fixed tables, then chained on the current clock; the last test follows the
 * hint that ParseTime updates through a pointer.
 */
#include "ent/timeform.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

namespace ent {
namespace {

// The seconds count from the epoch in UTC and the offset shifts only what is shown: 1700000000 is
// 22:13:20 UTC, so 3600 gives 23:13:20 and -19800 gives 16:43:20. An empty zone name is written as
// the numeric offset again.
TEST(TimeForm, WriteForms) {
  struct Case {
    base::Time t;
    std::string want;
  } cases[] = {
      {base::Time{0, 0, 0, "UTC", std::nullopt}, "1970-01-01 00:00:00 +0000 UTC"},
      {base::Time{1700000000, 120000000, 3600, "CET", std::nullopt},
       "2023-11-14 23:13:20.12 +0100 CET"},
      {base::Time{1700000000, 1, -19800, "", std::nullopt},
       "2023-11-14 16:43:20.000000001 -0530 -0530"},
      {base::Time{1700000000, 0, 0, "UTC", 2500000000LL},
       "2023-11-14 22:13:20 +0000 UTC m=+2.500000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatTime(c.t), c.want);
}

TEST(TimeForm, ReadForms) {
  struct Case {
    std::string text;
    int64_t unix_nano;
    int32_t offset;
    std::string zone;
  } cases[] = {
      {"2023-11-14 23:13:20.12 +0100 CET m=+0.000000001", 1700000000120000000LL, 3600, "CET"},
      {"  2023-11-14 22:13:20 +0000 UTC  ", 1700000000000000000LL, 0, "UTC"},
      {"2023-11-14 22:13:20+00:00", 1700000000000000000LL, 0, "UTC"},
      {"2023-11-14T23:13:20.5+01:00", 1700000000500000000LL, 3600, ""},
      {"2023-11-14T22:13:20Z", 1700000000000000000LL, 0, "UTC"},
      {"2023-11-14 22:13:20", 1700000000000000000LL, 0, "UTC"},
      {"2023-11-14T22:13:20.123456789", 1700000000123456789LL, 0, "UTC"},
      {"2023-11-14 22:13", 1699999980000000000LL, 0, "UTC"},
      {"2023-11-14T22:13Z", 1699999980000000000LL, 0, "UTC"},
      {"2023-11-14", 1699920000000000000LL, 0, "UTC"},
  };
  for (const auto& c : cases) {
    auto t = ParseTime(c.text);
    ASSERT_TRUE(t) << c.text;
    EXPECT_EQ(t->UnixNano(), c.unix_nano) << c.text;
    EXPECT_EQ(t->offset, c.offset) << c.text;
    EXPECT_EQ(t->zone, c.zone) << c.text;
    // The first case ends in m=+0.000000001: the suffix is accepted, but its reading is dropped.
    EXPECT_FALSE(t->mono_ns.has_value());
  }
  for (std::string bad :
       {"", "12345", "2023-13-01", "2023-02-30 00:00:00", "yesterday", "2023-11-14 25:00:00"}) {
    EXPECT_FALSE(ParseTime(bad)) << bad;
  }
}

TEST(TimeForm, ClockReadingRoundTripsInLocalZone) {
  // tzset makes the C library reread TZ, so both calls must come before Now().
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  base::Time now = base::Now();
  std::string text = FormatTime(now);
  EXPECT_NE(text.find(" +0800 CST m=+"), std::string::npos) << text;
  auto back = ParseTime(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->UnixNano(), now.UnixNano());
  EXPECT_EQ(back->offset, 8 * 3600);
  unsetenv("TZ");
  tzset();
}

TEST(TimeForm, HintPrefersTheLastMatchedForm) {
  // A text ending in Z is recorded as NoOffsetT.
  TimeForm hint = TimeForm::Unknown;
  ASSERT_TRUE(ParseTime("2023-11-14T22:13:20Z", &hint));
  EXPECT_EQ(hint, TimeForm::NoOffsetT);
  auto other = ParseTime("2023-11-14 22:13:20 +0000 UTC", &hint);
  ASSERT_TRUE(other);  // another form in the same column still reads
  EXPECT_EQ(hint, TimeForm::Stored);
}

}  // namespace
}  // namespace ent
