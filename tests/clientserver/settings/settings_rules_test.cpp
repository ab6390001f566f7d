// The rules of the settings store: text cleaning, clamps, the schedule rules, the display-name
// default and the document built from stored values.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "clientserver/settings/settings.hpp"
#include "ent/clientsyncsetting/clientsyncsetting.hpp"
#include "jsonx/encode.hpp"

namespace clientserver {
namespace {

// Calls the settings rules directly, without a service or a database. Text and numbers are cleaned
// one value at a time, then combined into an effective schedule in which automatic updates affect
// sync. Building the document applies these rules again to stored values, so a row that breaks
// them is still shown within range. Reading an update body is separate: it checks names and types
// and leaves ranges to the other functions.
TEST(SettingsRules, SanitizeText) {
  struct Case {
    std::string in;
    int64_t max;
    std::string want;
  } cases[] = {
      {"  My \t store \n\n name  ", 80, "My store name"},
      {"a\xE3\x80\x80"
       "b\xC2\xA0"
       "c",
       80, "a b c"},  // ideographic and no-break spaces
      {std::string(81, 't'), 80, std::string(80, 't')},
      {"anything", 0, ""},
      {"anything", -3, ""},
      {"abc de", 4, "abc "},  // a cut right after a blank keeps it
  };
  for (const auto& c : cases) EXPECT_EQ(sanitizeClientSetting(c.in, c.max), c.want) << c.in;

  // The limit counts characters, not bytes. Each of these takes three bytes in UTF-8, so a cut at
  // 40 bytes would keep 13 of them and a broken piece of the next.
  std::string chinese;
  for (int i = 0; i < 45; ++i) chinese += "名";
  std::string want;
  for (int i = 0; i < 40; ++i) want += "名";
  EXPECT_EQ(sanitizeClientSetting(chinese, 40), want);
}

TEST(SettingsRules, Clamps) {
  struct Case {
    int64_t in, want;
  };
  // Zero and below mean not set and give 60, not the minimum: -10 gives 60, but 1 gives 5.
  for (auto c : {Case{0, 60}, Case{-10, 60}, Case{1, 5}, Case{3, 5}, Case{5, 5}, Case{1440, 1440},
                 Case{2000, 1440}}) {
    EXPECT_EQ(sanitizeAutoSyncInterval(c.in), c.want) << c.in;
  }
  for (auto c : {Case{0, 24}, Case{-5, 24}, Case{1, 1}, Case{100, 100}, Case{1000, 100}}) {
    EXPECT_EQ(clampClientPageSize(c.in), c.want) << c.in;
  }
  // Here 0 is inside the range and is kept; only negative numbers give the default of 3.
  for (auto c : {Case{-1, 3}, Case{0, 0}, Case{60, 60}, Case{61, 60}}) {
    EXPECT_EQ(clampInstallSuccessDismissSeconds(c.in), c.want) << c.in;
  }
  EXPECT_EQ(parseIntSetting(" 48 "), std::optional<int64_t>(48));
  EXPECT_EQ(parseIntSetting("+7"), std::optional<int64_t>(7));
  // The whole text has to be one integer, so "3.5" and "1 2" are refused rather than read up to
  // the first odd character. The long number exceeds int64_t and gives no value instead of the
  // largest one.
  for (std::string bad : {"", "abc", "3.5", "99999999999999999999", "1 2"}) {
    EXPECT_FALSE(parseIntSetting(bad)) << bad;
  }
}

TEST(SettingsRules, AutoUpdatesSwitchSyncOnAndShortenItsInterval) {
  // Sync is switched on and its 120 minutes drop to the 30 of the updates.
  auto s = effectiveClientSchedule(false, 120, true, 30);
  EXPECT_TRUE(s.AutoSyncEnabled);
  EXPECT_EQ(s.AutoSyncIntervalMinutes, 30);
  EXPECT_EQ(s.AutoUpdateIntervalMinutes, 30);
  // Without automatic updates nothing is changed beyond the interval rule.
  s = effectiveClientSchedule(false, 120, false, 30);
  EXPECT_FALSE(s.AutoSyncEnabled);
  EXPECT_EQ(s.AutoSyncIntervalMinutes, 120);
  // The interval rule comes first: 2 gives 5, 3000 gives 1440.
  s = effectiveClientSchedule(false, 2, true, 3000);
  EXPECT_TRUE(s.AutoSyncEnabled);
  // The sync interval is only ever shortened: 5 is already below 1440 and stays.
  EXPECT_EQ(s.AutoSyncIntervalMinutes, 5);
  EXPECT_EQ(s.AutoUpdateIntervalMinutes, 1440);
}

// The weight of a language does not matter: zh-TW at q=0.5 behind en-US still gives the Chinese
// name. Letter case does not matter either, but "en, zh;q=0.5" gives the English one.
TEST(SettingsRules, DisplayNameDefaultFollowsTheLanguage) {
  struct Case {
    std::string header;
    std::string want;
  } cases[] = {
      {"zh-CN,zh;q=0.9", "Pindle用户"},
      {"en-US,zh-TW;q=0.5", "Pindle用户"},
      {"ZH", "Pindle用户"},
      {"en,zh_HK", "Pindle用户"},
      {"en, zh;q=0.5", "Pindle user"},
      {"", "Pindle user"},
      {"z", "Pindle user"},
  };
  for (const auto& c : cases) {
    http::Request r;
    if (!c.header.empty()) r.headers.Add("Accept-Language", c.header);
    EXPECT_EQ(defaultClientCommentDisplayName(r), c.want) << c.header;
  }
  http::Request none;
  EXPECT_EQ(defaultClientCommentDisplayName(none), "Pindle user");
}

TEST(SettingsDocument, WithoutScheduleRow) {
  // The arguments 0 and -1 are out of range and become 24 and 3; the null row stands for a user
  // without a schedule.
  auto d = clientSettingsDTO("", "", 0, -1, nullptr);
  EXPECT_EQ(jsonx::Encode(d.ToJSON()),
            "{\"clientTitle\":\"\",\"commentDisplayName\":\"\",\"defaultPageSize\":24,"
            "\"autoSyncEnabled\":false,\"autoSyncIntervalMinutes\":60,\"syncOnStartup\":false,"
            "\"installSuccessDismissSeconds\":3,\"autoUpdateEnabled\":false,"
            "\"autoUpdateIntervalMinutes\":60}");
}

TEST(SettingsDocument, ScheduleShownWithItsRulesAndLastRuns) {
  ent::ClientSyncSetting row;
  row.AutoSyncEnabled = false;
  row.AutoSyncIntervalMinutes = 2;
  row.SyncOnStartup = true;
  row.AutoUpdateEnabled = true;
  row.AutoUpdateIntervalMinutes = 3000;
  // Half a second and an offset of two hours: 08:30 UTC is written as 10:30:00.5+02:00, so the
  // stored offset is kept and the fraction loses its trailing zeros.
  base::Time at = base::Time::FromUnix(1714552200, 500000000);
  at.offset = 7200;
  row.LastAutoSyncAt = at;
  row.LastAutoSyncStatus = "partial";
  row.LastAutoUpdateStatus = "skipped";
  // An error that is set but empty is left out of the document, like one never set.
  row.LastAutoUpdateError = "";
  // 500 and 61 lie above their limits and are shown as 100 and 60.
  auto d = clientSettingsDTO("T", "N", 500, 61, &row);
  EXPECT_EQ(
      jsonx::Encode(d.ToJSON()),
      "{\"clientTitle\":\"T\",\"commentDisplayName\":\"N\",\"defaultPageSize\":100,"
      "\"autoSyncEnabled\":true,\"autoSyncIntervalMinutes\":5,\"syncOnStartup\":true,"
      "\"installSuccessDismissSeconds\":60,\"lastAutoSyncAt\":\"2024-05-01T10:30:00.5+02:00\","
      "\"lastAutoSyncStatus\":\"partial\",\"autoUpdateEnabled\":true,"
      "\"autoUpdateIntervalMinutes\":1440,\"lastAutoUpdateStatus\":\"skipped\"}");
}

TEST(SettingsUpdateBody, StrictTypes) {
  auto read = [](std::string_view text) {
    ClientSettingsUpdateDTO in;
    // The parser throws on malformed text, so these cases are valid JSON and Read alone decides on
    // them.
    auto v = boost::json::parse(text);
    return ClientSettingsUpdateDTO::Read(v, in).has_value();
  };
  EXPECT_TRUE(read("{}"));
  EXPECT_TRUE(read("{\"installSuccessDismissSeconds\":null,\"clientTitle\":null}"));
  EXPECT_TRUE(read("{\"DEFAULTPAGESIZE\":12}"));  // names match regardless of case
  EXPECT_FALSE(read("{\"defaultPageSize\":12.5}"));
  EXPECT_FALSE(read("{\"defaultPageSize\":\"12\"}"));
  EXPECT_FALSE(read("{\"autoSyncEnabled\":1}"));
  EXPECT_FALSE(read("{\"theme\":\"dark\"}"));
  EXPECT_FALSE(read("[]"));

  ClientSettingsUpdateDTO in;
  ASSERT_TRUE(ClientSettingsUpdateDTO::Read(
      boost::json::parse("{\"installSuccessDismissSeconds\":0}"), in));
  // A given 0 must differ from a missing field, because an update keeps the stored seconds when
  // the field is missing.
  EXPECT_TRUE(in.InstallSuccessDismissSeconds.has_value());
  EXPECT_EQ(in.InstallSuccessDismissSeconds.value(), 0);
}

}  // namespace
}  // namespace clientserver
