// Per-record rules that callers rely on: the write of set, added and cleared fields, the update
// defaults, the required edge of a cached app, the constant modules, enum validators, order-term
// errors, counts over selected fields and operations under an ended context.
#include <functional>

#include "base/strings.hpp"
#include "base/try.hpp"
#include "ent/errors.hpp"
#include "tests/ent/fixture.hpp"

namespace ent {
namespace {

using testing::EntTest;
using Records = EntTest;

// Runs one statement on the pooled connection.
base::Status RawExec(Client& db, const std::string& sql) {
  // Goes past the builders and their validators, so a test can store values that a setter would
  // refuse. It runs under a background context and not the fixture's.
  return db.driver()->Run(base::Context::Background(),
                          [&](sqlite::Connection& c) { return c.Exec(sql); });
}

// Drops the value and keeps only success or error, so that operations with different result types
// fit in one list of statuses.
template <class T>
base::Status StatusOf(const base::Result<T>& r) {
  if (!r) return base::Fail(r.error());
  return base::Ok();
}

// Setters on one builder are not replayed in sequence; one assignment per column reaches the
// database. From a stored 10, set 5 then add 2 gives 12 and not 7, because the addition replaces
// the set. Add 2 then set 5 gives 5, and adding 2 and 3 gives 15.
TEST_F(Records, UpdateWritesTheAssignmentThatTakesEffect) {
  ClientSource s = MakeSource("u", "https://a");
  base::Time t = base::Time::FromUnix(1700000000);
  struct Case {
    std::string name;
    std::function<void(ClientSourceUpdateOne&)> change;
    int64_t count;       // last_app_count afterwards (10 before)
    bool has_last_sync;  // last_sync afterwards (set before)
  } cases[] = {
      {"set then add: the stored value plus the addition",
       [](auto& u) { u.SetLastAppCount(5).AddLastAppCount(2); }, 12, true},
      {"add then set: the set value", [](auto& u) { u.AddLastAppCount(2).SetLastAppCount(5); }, 5,
       true},
      {"two additions sum", [](auto& u) { u.AddLastAppCount(2).AddLastAppCount(3); }, 15, true},
      {"clear then set: the set value", [&](auto& u) { u.ClearLastSync().SetLastSync(t); }, 10,
       true},
      {"set then clear: NULL", [&](auto& u) { u.SetLastSync(t).ClearLastSync(); }, 10, false},
      {"a nillable setter given none leaves the column",
       [](auto& u) { u.SetNillableLastAppCount(std::nullopt).SetNillableLastSync(std::nullopt); },
       10, true},
  };
  for (const auto& c : cases) {
    // The cases share one row, so it is put back to a count of 10 and a set last_sync before each
    // of them. Without this a result would depend on the cases before it.
    ASSERT_TRUE(db().ClientSource()
                    .UpdateOneID(s.ID)
                    .SetLastAppCount(10)
                    .SetLastSync(base::Time::FromUnix(1))
                    .Exec(ctx_));
    // The builder needs a name here, because the case's function takes it by reference and changes
    // it before Save runs.
    auto u = db().ClientSource().UpdateOneID(s.ID);
    c.change(u);
    auto got = u.Save(ctx_);
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    EXPECT_EQ(got->LastAppCount, c.count) << c.name;
    EXPECT_EQ(got->LastSync.has_value(), c.has_last_sync) << c.name;
    // Reads the row again, since the record returned by Save and the row in the table must agree
    // on the count.
    auto stored = db().ClientSource().Get(ctx_, s.ID);
    EXPECT_EQ(stored->LastAppCount, c.count) << c.name;
  }
}

TEST_F(Records, AdditionsAndClearsOfOtherRecords) {
  ClientSource s = MakeSource("u", "https://a");
  ClientSourceApp a = MakeApp(s.ID, "p", "P");
  // An addition to a NULL column counts from 0; a clear drops a pending addition.
  auto added = db().ClientSourceApp().UpdateOneID(a.ID).AddCategoryID(4).Save(ctx_);
  ASSERT_TRUE(added) << added.error().message();
  EXPECT_EQ(added->CategoryID, 4);
  auto cleared =
      db().ClientSourceApp().UpdateOneID(a.ID).AddCategoryID(1).ClearCategoryID().Save(ctx_);
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(cleared->CategoryID.has_value());
  // Of a clear and a set the later call wins, so the column ends as 9 and not as NULL.
  auto set = db().ClientSourceApp().UpdateOneID(a.ID).ClearCategoryID().SetCategoryID(9).Save(ctx_);
  EXPECT_EQ(set->CategoryID, 9);

  // Additions are not validated; set values are.
  ASSERT_TRUE(db().ClientAssetLink()
                  .Create()
                  .SetAssetID(10)
                  .SetOwnerType("source_app")
                  .SetOwnerID(1)
                  .SetRole("icon")
                  .Exec(ctx_));
  auto link = db().ClientAssetLink().Query().Only(ctx_);
  // The addition is applied to the stored value, 10 - 5 = 5. The builder sees only the -5, which
  // as a set value would be out of range.
  auto minus = db().ClientAssetLink().UpdateOneID(link->ID).AddAssetID(-5).Save(ctx_);
  ASSERT_TRUE(minus) << minus.error().message();
  EXPECT_EQ(minus->AssetID, 5);
  auto zero = db().ClientAssetLink().UpdateOneID(link->ID).SetAssetID(0).Save(ctx_);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().message(),
            "ent: validator failed for field \"ClientAssetLink.asset_id\": value out of range");

  auto asset = db().ClientAsset()
                   .Create()
                   .SetSha256("d")
                   .SetMediaType("image/png")
                   .SetSize(3)
                   .SetData("abc")
                   .Save(ctx_);
  ASSERT_TRUE(asset);
  // The stored size goes from 3 to -7, a value that SetSize would refuse. Code that adds to a
  // checked column has to keep the range itself.
  EXPECT_TRUE(db().ClientAsset().UpdateOneID(asset->ID).AddSize(-10).Exec(ctx_));
  EXPECT_EQ(db().ClientAsset().Get(ctx_, asset->ID)->Size, -7);
  auto negative = db().ClientAsset().UpdateOneID(asset->ID).SetSize(-1).Save(ctx_);
  ASSERT_FALSE(negative);
  // The error can be taken apart as a ValidationError, whose Name is the bare column name without
  // the entity before it.
  EXPECT_EQ(negative.error().As<ValidationError>()->Name, "size");
}

TEST_F(Records, UpdateDefaultsAndExplicitTimes) {
  ClientSource s = MakeSource("u", "https://a");
  ClientSourceApp a = MakeApp(s.ID, "p", "P");
  base::Time epoch = base::Time::FromUnix(0);

  // A caller's updated_at is written unchanged, by the bulk and the one-row update.
  EXPECT_EQ(db().ClientSourceApp().Update().SetUpdatedAt(epoch).Save(ctx_).value(), 1);
  EXPECT_EQ(db().ClientSourceApp().Get(ctx_, a.ID)->UpdatedAt.UnixNano(), 0);
  // This update leaves updated_at alone, so the default fills it in. The row held 0 from the step
  // before, which makes any later time visible.
  auto app = db().ClientSourceApp().UpdateOneID(a.ID).SetIconURL("x").Save(ctx_);
  ASSERT_TRUE(app);
  EXPECT_GT(app->UpdatedAt.UnixNano(), 0);  // not set: the current time
  // A create keeps an explicit zero time.
  auto zero = db().ClientSourceApp()
                  .Create()
                  .SetSourceID(s.ID)
                  .SetPackageID("q")
                  .SetName("Q")
                  .SetSlug("q")
                  .SetUpdatedAt(base::Time::Zero())
                  .Save(ctx_);
  ASSERT_TRUE(zero);
  // A zero time given by the caller must not be mistaken for a time that was not given, or the
  // default would replace it with the current time.
  EXPECT_TRUE(db().ClientSourceApp().Get(ctx_, zero->ID)->UpdatedAt.IsZero());

  // The install history has no update default: an update without setters changes nothing.
  ASSERT_TRUE(db().ClientInstallHistory().Create().SetPackageID("p").SetAppName("a").Exec(ctx_));
  // The row is counted even though no column was set: the number says how many rows the update
  // covers, not how many changed.
  EXPECT_EQ(db().ClientInstallHistory().Update().Save(ctx_).value(), 1);
  // A filter that matches nothing gives a count of 0 and no error, whereas an update by id reports
  // a missing row as not found.
  EXPECT_EQ(db().ClientInstallHistory()
                .Update()
                .Where(clientinstallhistory::UserIDEQ("nobody"))
                .SetVersion("2")
                .Save(ctx_)
                .value(),
            0);
  EXPECT_EQ(db().ClientInstallHistory().Update().SetVersion("2").AddSourceID(3).Save(ctx_).value(),
            1);
  auto h = db().ClientInstallHistory().Query().Only(ctx_);
  EXPECT_EQ(h->Version, "2");
  EXPECT_EQ(h->SourceID, 3);  // NULL counts as 0
}

TEST_F(Records, RequiredEdgeOfACachedApp) {
  ClientSource s = MakeSource("u", "https://a");
  ClientSource other = MakeSource("u", "https://b");
  ClientSourceApp a = MakeApp(s.ID, "p", "P");

  // Clearing and naming a source in one update: a plain error, before any statement.
  for (bool clear_first : {true, false}) {
    // Both orders of the calls end in the same error, so here the later call does not win as it
    // does with a nullable column.
    auto u = db().ClientSourceApp().UpdateOneID(a.ID);
    if (clear_first) {
      u.ClearSource().SetSourceID(other.ID);
    } else {
      u.SetSource(other).ClearSource();
    }
    auto st = u.Save(ctx_);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(),
              "ent: clearing a required unique edge \"ClientSourceApp.source\"");
    // This error is of no validation kind, so a caller that handles only validation errors will
    // not catch it.
    EXPECT_FALSE(IsValidationError(st.error()));
  }
  // Only clearing asks for NULL, which the NOT NULL column refuses: not a constraint error.
  auto only_clear = db().ClientSourceApp().UpdateOneID(a.ID).ClearSource().Save(ctx_);
  ASSERT_FALSE(only_clear);
  // A refused NULL is left out of what IsConstraintError recognises, while a duplicate key is
  // recognised. A caller can't use that test to notice a missing source.
  EXPECT_FALSE(IsConstraintError(only_clear.error()));
  EXPECT_TRUE(base::Contains(only_clear.error().message(), "NOT NULL constraint failed"))
      << only_clear.error().message();
  // Setting the edge by record moves the app.
  auto moved = db().ClientSourceApp().UpdateOneID(a.ID).SetSource(other).Save(ctx_);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->SourceID, other.ID);
  // A create by source record.
  auto created =
      db().ClientSourceApp().Create().SetSource(s).SetPackageID("q").SetName("Q").SetSlug("q").Save(
          ctx_);
  ASSERT_TRUE(created);
  EXPECT_EQ(created->SourceID, s.ID);
}

// Runs setters that are accepted and refused against the same few rows, then reads the rows back
// to see that only the accepted values were stored.
TEST_F(Records, UpdateChecksInFieldOrder) {
  ClientSource s = MakeSource("u", "https://a");
  ASSERT_TRUE(db().ClientSyncSetting().Create().SetUserID("u").Exec(ctx_));
  auto sync = db().ClientSyncSetting().Query().Only(ctx_);
  struct Case {
    std::string name;
    // Each case returns a plain status, so that updates of different entities can share the table.
    // They run only in the loop below, in the order of the table.
    std::function<base::Status()> update;
    std::string message;  // empty: accepted
  } cases[] = {
      {"only the first failing field is reported",
       [&] {
         // The ads preference is set first, but the error names user_id: the order of the checks
         // is fixed by the fields and not by the calls. The first failure also ends the checks, so
         // one message comes back.
         return db().ClientSource().UpdateOneID(s.ID).SetAdsPreference("x").SetUserID("").Exec(
             ctx_);
       },
       "ent: validator failed for field \"ClientSource.user_id\": value is less than the required "
       "length"},
      {"error code outside its values",
       [&] { return db().ClientSource().Update().SetLastErrorCode("timeout").Exec(ctx_); },
       "ent: validator failed for field \"ClientSource.last_error_code\": clientsource: invalid "
       "enum value for last_error_code field: \"timeout\""},
      {"skipped is no sync status",
       [&] {
         // The two status columns have separate lists of values. The same word that is refused
         // here is accepted for the update status in the next case.
         return db()
             .ClientSyncSetting()
             .UpdateOneID(sync->ID)
             .SetLastAutoSyncStatus("skipped")
             .Exec(ctx_);
       },
       "ent: validator failed for field \"ClientSyncSetting.last_auto_sync_status\": "
       "clientsyncsetting: invalid enum value for last_auto_sync_status field: \"skipped\""},
      {"skipped is an update status",
       [&] {
         return db()
             .ClientSyncSetting()
             .UpdateOneID(sync->ID)
             .SetLastAutoUpdateStatus("skipped")
             .Exec(ctx_);
       },
       ""},
      {"intervals take any integer",
       [&] {
         // No range is enforced on the intervals, so code that schedules by them must cope with
         // negative and very large numbers.
         return db()
             .ClientSyncSetting()
             .UpdateOneID(sync->ID)
             .SetAutoSyncIntervalMinutes(-5)
             .SetAutoUpdateIntervalMinutes(100000)
             .Exec(ctx_);
       },
       ""},
      {"an empty setting value is valid",
       [&] {
         // Creates its own row with a value and then empties it, which shows that an empty text
         // counts as a value to write and not as a setter left out.
         auto row =
             db().ClientSetting().Create().SetUserID("u").SetKey("k").SetValue("v").Save(ctx_);
         // The conversion gives both returns the type base::Status, which a lambda without a
         // written return type requires.
         if (!row) return base::Status(base::Fail(row.error()));
         return db().ClientSetting().UpdateOneID(row->ID).SetValue("").Exec(ctx_);
       },
       ""},
      {"a vanished setting row",
       [&] { return db().ClientSetting().UpdateOneID(999).SetValue("v").Exec(ctx_); },
       "ent: client_setting not found"},
      {"a vanished schedule row",
       [&] { return db().ClientSyncSetting().UpdateOneID(999).Exec(ctx_); },
       "ent: client_sync_setting not found"},
  };
  for (const auto& c : cases) {
    auto st = c.update();
    if (c.message.empty()) {
      EXPECT_TRUE(st) << c.name << ": " << st.error().message();
    } else {
      ASSERT_FALSE(st) << c.name;
      EXPECT_EQ(st.error().message(), c.message) << c.name;
    }
  }
  // The accepted cases wrote to this row and the refused one did not: the sync status is still
  // null while the update status and both intervals hold their new values.
  auto after = db().ClientSyncSetting().Get(ctx_, sync->ID);
  EXPECT_EQ(after->LastAutoUpdateStatus, "skipped");
  EXPECT_FALSE(after->LastAutoSyncStatus.has_value());
  EXPECT_EQ(after->AutoSyncIntervalMinutes, -5);
  EXPECT_EQ(after->AutoUpdateIntervalMinutes, 100000);
  // The refused update of the source left the row alone, so the user id is still the one it was
  // made with.
  EXPECT_EQ(db().ClientSource().Get(ctx_, s.ID)->UserID, "u");
}

// Creates each record with few setters and checks what the rest is filled with. Defaults differ
// between entities, so a change to one of them shows up here.
TEST_F(Records, CreatedRecordsCarryTheirDefaults) {
  auto sync = db().ClientSyncSetting().Create().SetUserID("u").Save(ctx_);
  ASSERT_TRUE(sync);
  EXPECT_GT(sync->ID, 0);
  EXPECT_EQ(sync->AutoSyncIntervalMinutes, 60);
  EXPECT_EQ(sync->AutoUpdateIntervalMinutes, 60);
  EXPECT_FALSE(sync->AutoSyncEnabled || sync->SyncOnStartup || sync->AutoUpdateEnabled);
  // The fields of the last runs are optional and start without a value, so a schedule that has not
  // run yet can be told from one that has.
  EXPECT_FALSE(sync->LastAutoSyncAt || sync->LastAutoSyncStatus || sync->LastAutoSyncError ||
               sync->LastAutoUpdateAt || sync->LastAutoUpdateStatus || sync->LastAutoUpdateError);
  EXPECT_FALSE(sync->UpdatedAt.Before(sync->CreatedAt));  // two clock readings, in order

  auto policy = db().ClientAppUpdatePolicy().Create().SetUserID("u").SetPackageID("p").Save(ctx_);
  ASSERT_TRUE(policy);
  // A policy starts switched on, unlike the schedule row above, whose switches start off.
  EXPECT_TRUE(policy->AutoUpdateEnabled);
  // An owner id of 0 is accepted, while an asset id of 0 is out of range.
  auto link = db().ClientAssetLink()
                  .Create()
                  .SetAssetID(1)
                  .SetOwnerType("o")
                  .SetOwnerID(0)
                  .SetRole("r")
                  .Save(ctx_);
  ASSERT_TRUE(link);
  EXPECT_EQ(link->SortOrder, 0);
  auto setting =
      db().ClientSetting().Create().SetUserID("_system").SetKey("schema_version").Save(ctx_);
  ASSERT_TRUE(setting);
  // A setting created without a value reads as an empty text, so a caller cannot tell it from one
  // that was stored empty.
  EXPECT_EQ(setting->Value, "");
  auto history = db().ClientInstallHistory().Create().SetPackageID("p").SetAppName("a").Save(ctx_);
  ASSERT_TRUE(history);
  // An install record made without a result says SUCCESS, so code that records a failure has to
  // set the result itself.
  EXPECT_EQ(history->Result, "SUCCESS");
  EXPECT_FALSE(history->SourceID.has_value());
  EXPECT_EQ(history->Error, "");
}

// Enum texts are checked when a builder writes them and not when a row is read. Code that branches
// on these fields must be ready for a text outside the known values.
TEST_F(Records, StoredEnumTextsReadUnchanged) {
  ClientSource s = MakeSource("u", "https://a");
  ASSERT_TRUE(RawExec(db(),
                      "UPDATE client_sources SET ads_preference = 'sometimes', "
                      "last_error_code = 'Timeout'"));
  auto got = db().ClientSource().Get(ctx_, s.ID);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->AdsPreference, "sometimes");
  EXPECT_EQ(got->LastErrorCode, "Timeout");
}

// A time text that cannot be read (an older version wrote year -1) costs that value alone: a
// nullable time reads as null, a required one as the epoch, and the rest of the row and of the
// list reads as stored. A value of another type is still an error.
TEST_F(Records, StoredTimesThatCannotBeReadAreAbsent) {
  ClientSource s = MakeSource("u", "https://a");
  ClientSourceApp bad = MakeApp(s.ID, "pkg.bad", "Bad");
  ClientSourceApp good = MakeApp(s.ID, "pkg.good", "Good");
  // Plain SQL is needed because the time setters take a time value and not a text.
  ASSERT_TRUE(
      RawExec(db(), "UPDATE client_sources SET last_sync = '-0001-12-31 10:00:00 +0000 UTC'"));
  ASSERT_TRUE(RawExec(db(),
                      "UPDATE client_source_apps SET updated_at = "
                      "'-0001-12-31 10:00:00 +0000 UTC' WHERE id = " +
                          std::to_string(bad.ID)));
  auto source = db().ClientSource().Get(ctx_, s.ID);
  ASSERT_TRUE(source) << source.error().message();
  EXPECT_FALSE(source->LastSync.has_value());
  EXPECT_EQ(source->URL, "https://a");

  // Ordering by id puts the damaged row first, since it was created first. The good row after it
  // shows that the list is read to its end.
  auto apps = db().ClientSourceApp().Query().Order(Asc(clientsourceapp::FieldID)).All(ctx_);
  ASSERT_TRUE(apps) << apps.error().message();
  ASSERT_EQ(apps->size(), 2u);
  EXPECT_EQ((*apps)[0].Name, "Bad");
  // The unreadable updated_at becomes the epoch, second 0, because a required time has no null to
  // fall back on.
  EXPECT_EQ((*apps)[0].UpdatedAt.sec, 0);
  EXPECT_TRUE((*apps)[0].CreatedAt.Equal(bad.CreatedAt));
  EXPECT_TRUE((*apps)[1].UpdatedAt.Equal(good.UpdatedAt));

  // Now the column holds an integer and not a text. This is no unreadable time but a wrong type,
  // so the whole read fails and the message names the type found.
  ASSERT_TRUE(RawExec(db(), "UPDATE client_sources SET last_sync = 12"));
  auto typed = db().ClientSource().Get(ctx_, s.ID);
  ASSERT_FALSE(typed);
  EXPECT_NE(typed.error().message().find("unexpected type integer"), std::string::npos)
      << typed.error().message();
}

// The counts tie the column lists to this test: a column added to an entity or taken from it has
// to be changed here as well.
TEST(ConstantModules, ColumnsAndValidColumn) {
  EXPECT_EQ(clientsource::Columns().size(), 27u);
  EXPECT_EQ(clientsourceapp::Columns().size(), 27u);
  EXPECT_EQ(clientsetting::Columns(), (std::vector<std::string>{"id", "user_id", "key", "value",
                                                                "created_at", "updated_at"}));
  EXPECT_EQ(clientsyncsetting::Columns().size(), 15u);
  EXPECT_EQ(clientinstallhistory::Columns().size(), 13u);
  EXPECT_EQ(clientappupdatepolicy::Columns().size(), 6u);
  EXPECT_EQ(clientasset::Columns(), (std::vector<std::string>{"id", "sha256", "media_type", "size",
                                                              "data", "created_at", "updated_at"}));
  EXPECT_EQ(clientassetlink::Columns().size(), 8u);
  const auto& app = clientsourceapp::Columns();
  // The position of columns matters too: the id comes first and the foreign key second.
  EXPECT_EQ(std::vector<std::string>(app.begin(), app.begin() + 3),
            (std::vector<std::string>{"id", "source_id", "external_id"}));
  // A column name has to match exactly. "ID" and "Name" fail because of their capitals, and the
  // edge names "apps" and "source" fail because an edge is no column; its column is source_id.
  struct Case {
    std::function<bool(std::string_view)> valid;
    std::string column;
    bool want;
  } cases[] = {
      {clientsourceapp::ValidColumn, "source_id", true},
      {clientsourceapp::ValidColumn, "id", true},
      {clientsourceapp::ValidColumn, "ID", false},
      {clientsourceapp::ValidColumn, "apps", false},
      {clientsourceapp::ValidColumn, "source", false},
      {clientsource::ValidColumn, "apps", false},
      {clientsource::ValidColumn, "last_installable_count", true},
      {clientsource::ValidColumn, "Name", false},
      {clientinstallhistory::ValidColumn, "updated_at", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.valid(c.column), c.want) << c.column;
}

// A value has to match a listed one to the letter, so another case, a leading space or an empty
// text is refused. The message shows the value quoted and escaped, with a quote as \" and a line
// break as \n, which keeps it on one line.
TEST(ConstantModules, EnumValidators) {
  struct Case {
    std::function<base::Status(std::string_view)> validate;
    std::string value;
    std::string error;  // empty: accepted
  } cases[] = {
      {clientsource::AdsPreferenceValidator, "disabled", ""},
      {clientsource::AdsPreferenceValidator, "Enabled",
       "clientsource: invalid enum value for ads_preference field: \"Enabled\""},
      {clientsource::AdsPreferenceValidator, "",
       "clientsource: invalid enum value for ads_preference field: \"\""},
      {clientsource::LastErrorCodeValidator, "network", ""},
      {clientsource::LastErrorCodeValidator, "say \"hi\"\n",
       "clientsource: invalid enum value for last_error_code field: \"say \\\"hi\\\"\\n\""},
      {clientinstallhistory::ResultValidator, "FAILED", ""},
      {clientinstallhistory::ResultValidator, "failed",
       "clientinstallhistory: invalid enum value for result field: \"failed\""},
      {clientinstallhistory::ResultValidator, " SUCCESS",
       "clientinstallhistory: invalid enum value for result field: \" SUCCESS\""},
      {clientsyncsetting::LastAutoSyncStatusValidator, "partial", ""},
      {clientsyncsetting::LastAutoSyncStatusValidator, "skipped",
       "clientsyncsetting: invalid enum value for last_auto_sync_status field: \"skipped\""},
      {clientsyncsetting::LastAutoUpdateStatusValidator, "skipped", ""},
      {clientsyncsetting::LastAutoUpdateStatusValidator, "Failed",
       "clientsyncsetting: invalid enum value for last_auto_update_status field: \"Failed\""},
  };
  for (const auto& c : cases) {
    auto st = c.validate(c.value);
    if (c.error.empty()) {
      EXPECT_TRUE(st) << c.value;
    } else {
      ASSERT_FALSE(st) << c.value;
      EXPECT_EQ(st.error().message(), c.error);
    }
  }
}

TEST_F(Records, OrderTermsNameTheUnknownColumn) {
  CountStatements(true);
  // One term may name several columns. "name" is a real one and is passed over; the error speaks
  // only of "icon".
  auto one = db().ClientSourceApp().Query().Order(Asc("name", "icon")).All(ctx_);
  ASSERT_FALSE(one);
  ASSERT_NE(one.error().As<ValidationError>(), nullptr);
  EXPECT_EQ(one.error().As<ValidationError>()->Name, "icon");
  EXPECT_EQ(one.error().message(), "ent: unknown column \"icon\" for table \"client_source_apps\"");
  // Order terms can be built ahead of a query: making one for an unknown column raises nothing,
  // and the error appears when the query runs.
  clientsource::OrderOption bad = Desc("x");
  auto two = db().ClientSource().Query().Order(bad, Asc("y")).Only(ctx_);
  ASSERT_FALSE(two);
  // Both bad columns are in the message, joined by a semicolon, but the ValidationError that can
  // be taken out is the first one, x.
  EXPECT_EQ(two.error().As<ValidationError>()->Name, "x");
  EXPECT_EQ(two.error().message(),
            "ent: unknown column \"x\" for table \"client_sources\"; ent: unknown column \"y\" for "
            "table \"client_sources\"");
  EXPECT_EQ(statements_, 0);
  CountStatements(false);
}

TEST_F(Records, CountsOverSelectedFields) {
  ClientSource a = MakeSource("u", "https://a");
  ClientSource b = MakeSource("u", "https://b");
  MakeApp(a.ID, "p", "Same");
  MakeApp(a.ID, "q", "Same");
  MakeApp(b.ID, "p", "Other");
  // Gives a new query for each check, since a used one may carry over a limit or a selection.
  auto apps = [&] { return db().ClientSourceApp().Query(); };
  EXPECT_EQ(apps().Select("id").Count(ctx_).value(), 3);
  // Selecting a field does not remove duplicates: the names are Same, Same and Other, and the
  // count stays 3. With Unique, as on the next line, it is 2.
  EXPECT_EQ(apps().Select("name").Count(ctx_).value(), 3);
  EXPECT_EQ(apps().Select("name").Unique(true).Count(ctx_).value(), 2);
  // Distinct values are counted over the combination of fields. Package p occurs in two sources,
  // so the pairs are p in a, q in a and p in b, which makes 3, while package_id alone gives 2.
  EXPECT_EQ(apps().Select("package_id", "source_id").Unique(true).Count(ctx_).value(), 3);
  EXPECT_EQ(apps().Select("package_id").Unique(true).Count(ctx_).value(), 2);
  EXPECT_EQ(apps().Where(clientsourceapp::ID(1)).Count(ctx_).value(), 1);
  auto bad = apps().Select("icon").Count(ctx_);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().As<ValidationError>()->Name, "icon");
  // First leaves its limit on the query.
  auto q = apps();
  ASSERT_TRUE(q.First(ctx_));
  // Three apps are stored, but the limit of 1 set by First still applies. A query that is to be
  // used again should be cloned before First.
  EXPECT_EQ(q.All(ctx_)->size(), 1u);
  // Only keeps an offset.
  auto second = apps().Order(Asc("package_id"), Asc("source_id")).Offset(2).Only(ctx_);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(second->PackageID, "q");
}

TEST_F(Records, EndedContextStopsBeforeTheDatabase) {
  ClientSource s = MakeSource("u", "https://a");
  // The transaction is opened before the cancel, under the live context, so the operations below
  // fail because of their own context and not because Tx failed.
  auto tx = db().Tx(ctx_);
  ASSERT_TRUE(tx);
  // Cancelling ends only the derived context. The fixture's own stays live and serves the checks
  // at the end.
  auto [ended, cancel] = ctx_.WithCancel();
  cancel();
  // The client and the transaction share the base EntityClients, so the same operations can be run
  // against both through one pointer.
  for (EntityClients* clients :
       {static_cast<EntityClients*>(&db()), static_cast<EntityClients*>(&*tx)}) {
    // Covers create, both kinds of update, query, delete and count. The operations all run before
    // the first result is looked at, and the index printed on failure tells which of them it was.
    std::vector<base::Status> results = {
        clients->ClientSetting().Create().SetUserID("u").SetKey("k").Exec(ended),
        clients->ClientSource().UpdateOneID(s.ID).SetName("x").Exec(ended),
        clients->ClientSource().Update().SetName("x").Exec(ended),
        StatusOf(clients->ClientSource().Query().All(ended)),
        StatusOf(clients->ClientSetting().Delete().Exec(ended)),
        StatusOf(clients->ClientSource().Query().Count(ended)),
    };
    for (size_t i = 0; i < results.size(); ++i) {
      ASSERT_FALSE(results[i]) << i;
      EXPECT_TRUE(results[i].error().Is(base::ErrorKind::Canceled))
          << i << ": " << results[i].error().message();
    }
  }
  // The transaction is still usable with a live context, and nothing was written.
  EXPECT_EQ(tx->ClientSetting().Query().Count(ctx_).value(), 0);
  EXPECT_TRUE(tx->Rollback());
  // The name is still the one the fixture gave, so neither of the updates to "x" was written, by
  // the client or by the transaction.
  EXPECT_EQ(db().ClientSource().Get(ctx_, s.ID)->Name, "Store");
}

TEST_F(Records, CatalogueReplacementInOneTransaction) {
  ClientSource s = MakeSource("u", "https://a");
  MakeApp(s.ID, "old1", "Old 1");
  MakeApp(s.ID, "old2", "Old 2");
  // Takes the shared base class, so the same reading can be done inside the transaction and, after
  // it ends, through the plain client.
  auto names = [&](EntityClients& c) {
    std::vector<std::string> out;
    auto apps = c.ClientSourceApp()
                    .Query()
                    .Where(clientsourceapp::SourceIDEQ(s.ID))
                    .Order(Asc(clientsourceapp::FieldName))
                    .All(ctx_);
    for (const auto& a : apps.value()) out.push_back(a.Name);
    return out;
  };
  // The rollback pass must come first: it leaves the two old apps in place, so the commit pass
  // finds the same start and its delete also counts 2.
  for (bool commit : {false, true}) {
    auto tx = db().Tx(ctx_);
    ASSERT_TRUE(tx);
    EXPECT_EQ(tx->ClientSourceApp().Delete().Where(clientsourceapp::SourceIDEQ(s.ID)).Exec(ctx_),
              2);
    std::vector<ClientSourceAppCreate> batch;
    for (const char* pkg : {"new1", "old1"}) {  // a package may come back under a new id
      batch.push_back(tx->ClientSourceApp()
                          .Create()
                          .SetSourceID(s.ID)
                          .SetPackageID(pkg)
                          .SetName(std::string("New ") + pkg)
                          .SetSlug(pkg));
    }
    ASSERT_TRUE(tx->ClientSourceApp().CreateBulk(std::move(batch)).Exec(ctx_));
    // The source's count is written in the same transaction as its apps, so both become visible
    // together or not at all.
    auto src = tx->ClientSource().UpdateOneID(s.ID).SetLastAppCount(2).ClearLastError().Save(ctx_);
    ASSERT_TRUE(src) << src.error().message();
    // Visible inside the transaction.
    EXPECT_EQ(names(*tx), (std::vector<std::string>{"New new1", "New old1"}));
    EXPECT_EQ(tx->ClientSource().Get(ctx_, s.ID)->LastAppCount, 2);
    if (commit) {
      ASSERT_TRUE(tx->Commit());
      EXPECT_EQ(names(db()), (std::vector<std::string>{"New new1", "New old1"}));
      EXPECT_EQ(db().ClientSource().Get(ctx_, s.ID)->LastAppCount, 2);
    } else {
      ASSERT_TRUE(tx->Rollback());
      EXPECT_EQ(names(db()), (std::vector<std::string>{"Old 1", "Old 2"}));
      // The rollback takes back the update of the source along with the apps, so the count is
      // again 0, as before the pass.
      EXPECT_EQ(db().ClientSource().Get(ctx_, s.ID)->LastAppCount, 0);
    }
  }
}

TEST_F(Records, StoredImagesAndLinks) {
  auto asset = db().ClientAsset()
                   .Create()
                   .SetSha256("abc")
                   .SetMediaType("image/png")
                   .SetSize(3)
                   .SetData("\x01\x02\x03")
                   .Save(ctx_);
  ASSERT_TRUE(asset);
  // Only the hash repeats; type, size and bytes differ. The refusal therefore comes from the
  // uniqueness of sha256.
  auto dup = db().ClientAsset()
                 .Create()
                 .SetSha256("abc")
                 .SetMediaType("image/gif")
                 .SetSize(1)
                 .SetData("x")
                 .Save(ctx_);
  ASSERT_FALSE(dup);
  EXPECT_TRUE(IsConstraintError(dup.error()));
  // The serving path reads the head first, the bytes only when needed.
  auto head =
      db().ClientAsset()
          .Query()
          .Where(clientasset::IDEQ(asset->ID))
          .Select(clientasset::FieldMediaType, clientasset::FieldSha256, clientasset::FieldSize)
          .Only(ctx_);
  ASSERT_TRUE(head);
  // The id is filled in although it was not among the selected fields.
  EXPECT_EQ(head->ID, asset->ID);
  EXPECT_EQ(head->MediaType, "image/png");
  EXPECT_EQ(head->Size, 3);
  // A field that was not selected keeps its empty default. Code that receives such a record cannot
  // tell this from an image stored without bytes.
  EXPECT_TRUE(head->Data.empty());
  // Ids that still exist, read by id alone.
  auto existing =
      db().ClientAsset().Query().Where(clientasset::IDIn({asset->ID, 77})).Select("id").All(ctx_);
  ASSERT_TRUE(existing);
  // An id without a row, here 77, is left out without an error, so a caller learns which ids are
  // gone by comparing the lists.
  ASSERT_EQ(existing->size(), 1u);
  EXPECT_EQ(existing->at(0).ID, asset->ID);
  EXPECT_TRUE(existing->at(0).Sha256.empty());
  // Deleting by id reports a missing row as an error, whereas a delete with a filter merely counts
  // 0.
  EXPECT_EQ(db().ClientAsset().DeleteOneID(77).Exec(ctx_).error().message(),
            "ent: client_asset not found");

  // Links of several owners; the test whether an image is still linked.
  for (int64_t owner : {1, 2}) {
    ASSERT_TRUE(db().ClientAssetLink()
                    .Create()
                    .SetAssetID(asset->ID)
                    .SetOwnerType("source_app")
                    .SetOwnerID(owner)
                    .SetRole("icon")
                    .Exec(ctx_));
  }
  // Several predicates in one Where must hold together. Owner 3 has no link, so the three ids
  // asked for give two rows.
  auto links =
      db().ClientAssetLink()
          .Query()
          .Where(clientassetlink::OwnerTypeEQ("source_app"), clientassetlink::OwnerIDIn({1, 2, 3}))
          .All(ctx_);
  EXPECT_EQ(links->size(), 2u);
  // Builds and runs a new query at each call, so the same question can be asked before and after
  // the links are deleted.
  auto linked = [&] {
    return db().ClientAssetLink().Query().Where(clientassetlink::AssetIDEQ(asset->ID)).Exist(ctx_);
  };
  EXPECT_TRUE(linked().value());
  EXPECT_EQ(
      db().ClientAssetLink()
          .Delete()
          .Where(clientassetlink::OwnerTypeEQ("source_app"), clientassetlink::OwnerIDIn({1, 2}))
          .Exec(ctx_)
          .value(),
      2);
  EXPECT_FALSE(linked().value());
  // The delete above removed both links, so no row is left for an id to find.
  EXPECT_EQ(db().ClientAssetLink().DeleteOneID(1).Exec(ctx_).error().message(),
            "ent: client_asset_link not found");

  // The check runs before the id test of an update-one.
  ClientAssetUpdateOne no_id(db().driver(), std::nullopt);
  auto st = no_id.SetSha256("").Save(ctx_);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().As<ValidationError>()->Name, "sha256");
  // With no setter called the field checks have nothing to refuse, so the missing id is now what
  // gets reported.
  ClientAssetUpdateOne no_id2(db().driver(), std::nullopt);
  auto st2 = no_id2.Save(ctx_);
  ASSERT_FALSE(st2);
  EXPECT_EQ(st2.error().message(), "ent: missing \"ClientAsset.id\" for update");
  EXPECT_EQ(st2.error().As<ValidationError>()->Name, "id");
}

TEST_F(Records, PolicyUpsertAndScheduleRows) {
  // Writes the switch for one user and package, and creates the row if there is none. The result
  // is the number of rows updated, so 0 means that a row was inserted and 1 that an existing one
  // was changed.
  auto set = [&](bool on) -> base::Result<int64_t> {
    auto n =
        db().ClientAppUpdatePolicy()
            .Update()
            .Where(clientappupdatepolicy::UserIDEQ("u"), clientappupdatepolicy::PackageIDEQ("p"))
            .SetAutoUpdateEnabled(on)
            .Save(ctx_);
    // Returns on an error as well as on a hit. Only a successful update that matched no row goes
    // on to the create.
    if (!n || *n > 0) return n;
    TRY(db().ClientAppUpdatePolicy()
            .Create()
            .SetUserID("u")
            .SetPackageID("p")
            .SetAutoUpdateEnabled(on)
            .Exec(ctx_));
    return 0;
  };
  // With the clock stopped, time moves only by the explicit second below. The check that
  // updated_at grew then does not depend on how fast the test runs.
  StopClock();
  EXPECT_EQ(set(false).value(), 0);  // inserted
  auto first = db().ClientAppUpdatePolicy().Query().Only(ctx_);
  AdvanceClock(std::chrono::seconds(1));
  EXPECT_EQ(set(true).value(), 1);  // updated in place
  auto policies = db().ClientAppUpdatePolicy()
                      .Query()
                      .Where(clientappupdatepolicy::UserIDEQ("u"),
                             clientappupdatepolicy::PackageIDIn({"p", "q"}))
                      .All(ctx_);
  // Package q has no policy and simply does not appear. A single row also shows that the second
  // call updated the first row and did not add another.
  ASSERT_EQ(policies->size(), 1u);
  EXPECT_TRUE(policies->at(0).AutoUpdateEnabled);
  // An unchanged creation time together with a later update time shows that the row was kept and
  // not deleted and made again.
  EXPECT_TRUE(policies->at(0).CreatedAt.Equal(first->CreatedAt));
  EXPECT_TRUE(policies->at(0).UpdatedAt.After(first->UpdatedAt));

  // One schedule row per user; lists by a switch.
  ASSERT_TRUE(db().ClientSyncSetting().Create().SetUserID("a").SetSyncOnStartup(true).Exec(ctx_));
  ASSERT_TRUE(db().ClientSyncSetting().Create().SetUserID("b").SetAutoSyncEnabled(true).Exec(ctx_));
  // User a already has a schedule row, so the second create is refused as a constraint error,
  // which a caller can tell from other failures.
  auto again = db().ClientSyncSetting().Create().SetUserID("a").Exec(ctx_);
  ASSERT_FALSE(again);
  EXPECT_TRUE(IsConstraintError(again.error()));
  auto startup =
      db().ClientSyncSetting().Query().Where(clientsyncsetting::SyncOnStartupEQ(true)).All(ctx_);
  ASSERT_EQ(startup->size(), 1u);
  EXPECT_EQ(startup->at(0).UserID, "a");
  EXPECT_FALSE(startup->at(0).LastAutoSyncAt.has_value());
  auto none = db().ClientSyncSetting()
                  .Query()
                  .Where(clientsyncsetting::AutoUpdateEnabledEQ(true))
                  .All(ctx_);
  EXPECT_TRUE(none->empty());
  auto missing =
      db().ClientSyncSetting().Query().Where(clientsyncsetting::UserIDEQ("c")).Only(ctx_);
  EXPECT_EQ(missing.error().message(), "ent: client_sync_setting not found");
  // Both rows have the update switch off by default, so the filter matches two. Only reports that
  // as not singular, while no match at all gives not found.
  auto two = db().ClientSyncSetting()
                 .Query()
                 .Where(clientsyncsetting::AutoUpdateEnabledEQ(false))
                 .Only(ctx_);
  EXPECT_EQ(two.error().message(), "ent: client_sync_setting not singular");
}

}  // namespace
}  // namespace ent
