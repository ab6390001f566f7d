// The settings store on a real SQLite file: rows created once and then updated in place, the
// schedule written with its rules, defaults for missing rows and unreadable values, errors for
// failed reads.
#include "clientserver/settings/settings_store.hpp"

#include <gtest/gtest.h>

#include "tests/ent/fixture.hpp"

namespace clientserver {
namespace {

class SettingsStore : public ent::testing::EntTest {
 protected:
  void Exec(const std::string& sql) {
    auto st = db().driver()->Run(ctx_, [&](sqlite::Connection& c) { return c.ExecScript(sql); });
    ASSERT_TRUE(st) << st.error().message();
  }
};

TEST_F(SettingsStore, FirstWriteCreatesLaterWritesUpdate) {
  ASSERT_TRUE(storeClientSetting(ctx_, db(), "u1", "client_title", "One"));
  auto first = db().ClientSetting().Query().Only(ctx_);
  ASSERT_TRUE(first);
  ASSERT_TRUE(storeClientSetting(ctx_, db(), "u1", "client_title", "Two"));
  auto rows = db().ClientSetting().Query().All(ctx_);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].Value, "Two");
  EXPECT_EQ((*rows)[0].ID, first->ID);
  EXPECT_TRUE((*rows)[0].CreatedAt.Equal(first->CreatedAt));

  auto v = loadClientSetting(ctx_, db(), "u1", "client_title");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->value_or("?"), "Two");
  auto other = loadClientSetting(ctx_, db(), "u2", "client_title");
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->has_value());
}

TEST_F(SettingsStore, ScheduleRulesOnWrite) {
  ClientSettingsUpdateDTO in;
  in.AutoUpdateEnabled = true;
  in.AutoSyncEnabled = false;
  in.AutoSyncIntervalMinutes = 120;
  in.AutoUpdateIntervalMinutes = 30;
  in.SyncOnStartup = true;
  auto created = storeClientSyncSetting(ctx_, db(), "u1", in);
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_TRUE(created->AutoSyncEnabled);
  EXPECT_EQ(created->AutoSyncIntervalMinutes, 30);
  EXPECT_EQ(created->AutoUpdateIntervalMinutes, 30);
  EXPECT_FALSE(created->LastAutoSyncAt.has_value());

  // The scheduler's last-run columns survive a settings write.
  ASSERT_TRUE(db().ClientSyncSetting()
                  .UpdateOneID(created->ID)
                  .SetLastAutoSyncStatus("success")
                  .SetLastAutoSyncAt(base::Time::FromUnix(1700000000))
                  .Exec(ctx_));
  struct Case {
    int64_t in, want;
  };
  for (auto c : {Case{0, 60}, Case{-10, 60}, Case{3, 5}, Case{2000, 1440}}) {
    ClientSettingsUpdateDTO off;
    off.AutoSyncIntervalMinutes = c.in;
    off.AutoUpdateIntervalMinutes = c.in;
    auto saved = storeClientSyncSetting(ctx_, db(), "u1", off);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->ID, created->ID);
    EXPECT_EQ(saved->AutoSyncIntervalMinutes, c.want) << c.in;
    EXPECT_EQ(saved->AutoUpdateIntervalMinutes, c.want) << c.in;
    EXPECT_FALSE(saved->AutoSyncEnabled);
    EXPECT_FALSE(saved->SyncOnStartup);
    EXPECT_EQ(saved->LastAutoSyncStatus.value_or(""), "success");
    EXPECT_TRUE(saved->LastAutoSyncAt.has_value());
  }
  // Automatic updates off: a sync interval above the update interval stays.
  ClientSettingsUpdateDTO longer;
  longer.AutoSyncIntervalMinutes = 600;
  longer.AutoUpdateIntervalMinutes = 30;
  auto saved = storeClientSyncSetting(ctx_, db(), "u1", longer);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->AutoSyncIntervalMinutes, 600);
}

TEST_F(SettingsStore, DocumentDefaultsForMissingRowsAndUnreadableValues) {
  auto empty = loadClientSettings(ctx_, db(), "nobody");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->DefaultPageSize, 24);
  EXPECT_EQ(empty->InstallSuccessDismissSeconds, 3);
  EXPECT_EQ(empty->AutoSyncIntervalMinutes, 60);

  struct Case {
    std::string page, seconds;
    int64_t want_page, want_seconds;
  } cases[] = {
      {"abc", "3.5", 24, 3}, {"", "-1", 24, 3},    {"0", "0", 24, 0},
      {"-5", "61", 24, 60},  {" 48 ", "7", 48, 7}, {"150", "60", 100, 60},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(storeClientSetting(ctx_, db(), "u1", "default_page_size", c.page));
    ASSERT_TRUE(storeClientSetting(ctx_, db(), "u1", "install_success_dismiss_seconds", c.seconds));
    auto d = loadClientSettings(ctx_, db(), "u1");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->DefaultPageSize, c.want_page) << c.page;
    EXPECT_EQ(d->InstallSuccessDismissSeconds, c.want_seconds) << c.seconds;
  }
  ASSERT_TRUE(storeClientSetting(ctx_, db(), "u1", "client_title", "  Padded  "));
  auto d = loadClientSettings(ctx_, db(), "u1");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->ClientTitle, "Padded");
}

TEST_F(SettingsStore, FailedReadIsAnErrorNotADefault) {
  ASSERT_TRUE(storeClientSetting(ctx_, db(), "u1", "client_title", "Mine"));
  Exec("ALTER TABLE client_settings RENAME TO client_settings_gone");
  auto d = loadClientSettings(ctx_, db(), "u1");
  EXPECT_FALSE(d.has_value());
  // A failed look-up is not taken for a missing row: nothing is created in its place.
  EXPECT_FALSE(storeClientSetting(ctx_, db(), "u1", "client_title", "Other"));
}

}  // namespace
}  // namespace clientserver
