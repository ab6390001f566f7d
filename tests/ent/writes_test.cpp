// Create, update, delete: defaults, validators and their order, and the entity-layer errors.

#include "base/strings.hpp"
#include "ent/errors.hpp"
#include "tests/ent/fixture.hpp"

namespace ent {
namespace {

using testing::EntTest;
using Writes = EntTest;

// Sets only what MakeSource fills in and reads the row back by ID, so the values below come from
// the stored record and not from the builder.
TEST_F(Writes, SourceCreateFillsDefaults) {
  auto before = base::Now();
  ClientSource s = MakeSource("u1", "https://a.example/c.json");
  EXPECT_EQ(s.ID, 1);
  auto got = db().ClientSource().Get(ctx_, s.ID);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->Password, "");
  EXPECT_EQ(got->GroupCodesJSON, "");
  EXPECT_EQ(got->MirrorsJSON, "");
  EXPECT_FALSE(got->ChatAvailable);
  EXPECT_TRUE(got->ChatEnabled);
  EXPECT_EQ(got->AdsPreference, "unset");
  EXPECT_EQ(got->LastAppCount, 0);
  // Optional columns stay without a value when they are not set, which differs from the empty text
  // that Password and the JSON columns get.
  EXPECT_FALSE(got->LastSync.has_value());
  EXPECT_FALSE(got->LastError.has_value());
  EXPECT_FALSE(got->LastErrorCode.has_value());
  // The clock value taken before the create is reduced to its wall-clock part, so that the lower
  // bound is compared as a calendar instant and not through a monotonic reading.
  EXPECT_FALSE(got->CreatedAt.Before(before.WithoutMonotonic()));
  EXPECT_FALSE(got->UpdatedAt.Before(got->CreatedAt));
  // The created record equals what a read gives back.
  EXPECT_TRUE(got->CreatedAt.Equal(s.CreatedAt));
  // One instant can be written with different offsets, such as 23:13:20 +0100 and 22:13:20 +0000,
  // so the offset is checked as well as the instant.
  EXPECT_EQ(got->CreatedAt.offset, s.CreatedAt.offset);
}

TEST_F(Writes, AppDefaultsDistinguishJsonObjectsFromEmptyText) {
  ClientSource s = MakeSource("u1", "https://a.example");
  ClientSourceApp a = MakeApp(s.ID, "com.example.a", "A");
  auto got = db().ClientSourceApp().Get(ctx_, a.ID);
  ASSERT_TRUE(got);
  // The four translation columns default to an empty JSON object, while the screenshot and version
  // columns default to empty text. Empty text is not valid JSON, so code that parses the second
  // group has to test for it first.
  EXPECT_EQ(got->NameI18nJSON, "{}");
  EXPECT_EQ(got->SummaryI18nJSON, "{}");
  EXPECT_EQ(got->DescriptionI18nJSON, "{}");
  EXPECT_EQ(got->CategoryI18nJSON, "{}");
  EXPECT_EQ(got->ScreenshotsJSON, "");
  EXPECT_EQ(got->LatestVersionJSON, "");
  EXPECT_EQ(got->VersionsJSON, "");
  EXPECT_TRUE(got->CommentsEnabled);
  EXPECT_FALSE(got->CategoryID.has_value());
  EXPECT_EQ(got->SourceID, s.ID);
}

TEST_F(Writes, ExplicitValuesWinOverDefaults) {
  // False is the zero value of a bool, yet chat_enabled defaults to true. The builder must
  // therefore remember that a setter was called; judging by the value alone would turn this false
  // back into true.
  auto s = db().ClientSource()
               .Create()
               .SetUserID("u")
               .SetName(" ")
               .SetURL("x")
               .SetChatEnabled(false)
               .SetAdsPreference("disabled")
               .Save(ctx_);
  ASSERT_TRUE(s) << s.error().message();  // a single space passes: bytes are counted, not trimmed
  auto got = db().ClientSource().Get(ctx_, s->ID);
  EXPECT_FALSE(got->ChatEnabled);
  EXPECT_EQ(got->AdsPreference, "disabled");
}

// One create that must fail. The builders have different types, so each case wraps its own chain
// in a function that returns only the Status; message is the full error text and field is the
// column name that the ValidationError must carry.
struct RefusedCreate {
  std::string name;
  std::function<base::Status(Client&, const base::Context&)> create;
  std::string message;
  std::string field;
};

// Each case breaks a rule in one create and expects the complete message. Where two fields are
// wrong, the message shows which one is checked first, so reordering the checks in a builder
// changes the result here.
TEST_F(Writes, ValidationErrorsInFieldOrder) {
  std::vector<RefusedCreate> cases = {
      {"missing name",
       [](Client& c, const base::Context& ctx) {
         // SetName is never called, which reports a missing required field. Calling it with empty
         // text, as in a later case, counts as set and fails in the length validator instead.
         return c.ClientSource().Create().SetUserID("u").SetURL("x").Exec(ctx);
       },
       "ent: missing required field \"ClientSource.name\"", "name"},
      {"empty user id checked before a missing name",
       [](Client& c, const base::Context& ctx) {
         // Two faults at once: user_id is empty and name was never set. The error names user_id,
         // so required and validator checks run together field by field; a first pass for missing
         // fields alone would have reported name.
         return c.ClientSource().Create().SetUserID("").SetURL("x").Exec(ctx);
       },
       "ent: validator failed for field \"ClientSource.user_id\": value is less than the required "
       "length",
       "user_id"},
      {"empty name",
       [](Client& c, const base::Context& ctx) {
         return c.ClientSource().Create().SetUserID("u").SetName("").SetURL("x").Exec(ctx);
       },
       "ent: validator failed for field \"ClientSource.name\": value is less than the required "
       "length",
       "name"},
      {"enum case matters",
       [](Client& c, const base::Context& ctx) {
         // The enum is compared exactly: "disabled" is accepted elsewhere in these tests, but a
         // capital letter is enough to be refused. The message quotes the value as it was given.
         return c.ClientSource()
             .Create()
             .SetUserID("u")
             .SetName("n")
             .SetURL("x")
             .SetAdsPreference("Enabled")
             .Exec(ctx);
       },
       "ent: validator failed for field \"ClientSource.ads_preference\": clientsource: invalid "
       "enum value for ads_preference field: \"Enabled\"",
       "ads_preference"},
      {"unknown error code",
       [](Client& c, const base::Context& ctx) {
         return c.ClientSource()
             .Create()
             .SetUserID("u")
             .SetName("n")
             .SetURL("x")
             .SetLastErrorCode("timeout")
             .Exec(ctx);
       },
       "ent: validator failed for field \"ClientSource.last_error_code\": clientsource: invalid "
       "enum value for last_error_code field: \"timeout\"",
       "last_error_code"},
      {"app without source",
       [](Client& c, const base::Context& ctx) {
         return c.ClientSourceApp().Create().SetPackageID("p").SetName("n").SetSlug("s").Exec(ctx);
       },
       "ent: missing required field \"ClientSourceApp.source_id\"", "source_id"},
      {"history result in lower case",
       [](Client& c, const base::Context& ctx) {
         // Result values are upper case here, as the default SUCCESS shows, unlike the lower-case
         // values of ads_preference.
         return c.ClientInstallHistory()
             .Create()
             .SetPackageID("p")
             .SetAppName("a")
             .SetResult("failed")
             .Exec(ctx);
       },
       "ent: validator failed for field \"ClientInstallHistory.result\": clientinstallhistory: "
       "invalid enum value for result field: \"failed\"",
       "result"},
      {"history without package",
       [](Client& c, const base::Context& ctx) {
         // UserID is left out too, but it has a default of empty text, so the error is about the
         // package.
         return c.ClientInstallHistory().Create().SetPackageID("").SetAppName("a").Exec(ctx);
       },
       "ent: validator failed for field \"ClientInstallHistory.package_id\": value is less than "
       "the required length",
       "package_id"},
      {"sync status skipped is for updates only",
       [](Client& c, const base::Context& ctx) {
         // The two status columns of this table have different value sets: "skipped" is refused
         // for last_auto_sync_status, while AcceptedEdgeValues stores it in
         // last_auto_update_status.
         return c.ClientSyncSetting().Create().SetUserID("u").SetLastAutoSyncStatus("skipped").Exec(
             ctx);
       },
       "ent: validator failed for field \"ClientSyncSetting.last_auto_sync_status\": "
       "clientsyncsetting: invalid enum value for last_auto_sync_status field: \"skipped\"",
       "last_auto_sync_status"},
      {"link to asset 0",
       [](Client& c, const base::Context& ctx) {
         // The asset ID must be above 0, whereas an owner ID of 0 is accepted in
         // AcceptedEdgeValues. The lower bounds of the two columns are therefore different, and
         // the next case goes just below the owner's bound with -1.
         return c.ClientAssetLink()
             .Create()
             .SetAssetID(0)
             .SetOwnerType("source_app")
             .SetOwnerID(1)
             .SetRole("icon")
             .Exec(ctx);
       },
       "ent: validator failed for field \"ClientAssetLink.asset_id\": value out of range",
       "asset_id"},
      {"negative owner",
       [](Client& c, const base::Context& ctx) {
         return c.ClientAssetLink()
             .Create()
             .SetAssetID(1)
             .SetOwnerType("source_app")
             .SetOwnerID(-1)
             .SetRole("icon")
             .Exec(ctx);
       },
       "ent: validator failed for field \"ClientAssetLink.owner_id\": value out of range",
       "owner_id"},
      {"asset without bytes",
       [](Client& c, const base::Context& ctx) {
         // The size of 0 draws no complaint; the error is about the empty data. AcceptedEdgeValues
         // stores a size of 0 with two bytes of data, so the size is not compared with the real
         // length.
         return c.ClientAsset()
             .Create()
             .SetSha256("x")
             .SetMediaType("image/png")
             .SetSize(0)
             .SetData("")
             .Exec(ctx);
       },
       "ent: validator failed for field \"ClientAsset.data\": value is less than the required "
       "length",
       "data"},
  };
  for (const auto& c : cases) {
    auto st = c.create(db(), ctx_);
    // The ASSERT forms end the test here on failure, which matters because error() is read next
    // and the pointer from As is dereferenced after its own null check.
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error().message(), c.message) << c.name;
    ASSERT_NE(st.error().As<ValidationError>(), nullptr) << c.name;
    EXPECT_EQ(st.error().As<ValidationError>()->Name, c.field) << c.name;
    EXPECT_TRUE(IsValidationError(st.error()));
  }
  // Nothing reached the database.
  EXPECT_EQ(db().ClientSource().Query().Count(ctx_).value(), 0);
  EXPECT_EQ(db().ClientInstallHistory().Query().Count(ctx_).value(), 0);
}

TEST_F(Writes, AcceptedEdgeValues) {
  EXPECT_TRUE(db().ClientInstallHistory().Create().SetPackageID("p").SetAppName("a").Exec(ctx_));
  // Only succeeds when exactly one row matches, so this read also confirms that the create above
  // left a single history row.
  auto h = db().ClientInstallHistory().Query().Only(ctx_);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->UserID, "");
  EXPECT_EQ(h->Result, "SUCCESS");
  // An update status is given while both switches stay at their default of false: a recorded
  // status does not depend on the automatic run being enabled.
  EXPECT_TRUE(
      db().ClientSyncSetting().Create().SetUserID("u").SetLastAutoUpdateStatus("skipped").Exec(
          ctx_));
  auto ss = db().ClientSyncSetting().Query().Only(ctx_);
  EXPECT_EQ(ss->AutoSyncIntervalMinutes, 60);
  EXPECT_EQ(ss->AutoUpdateIntervalMinutes, 60);
  EXPECT_FALSE(ss->AutoSyncEnabled || ss->AutoUpdateEnabled || ss->SyncOnStartup);
  // Accepts owner 0 and links to asset 1 before this test has created any asset, so the link does
  // not require an existing asset row.
  EXPECT_TRUE(db().ClientAssetLink()
                  .Create()
                  .SetAssetID(1)
                  .SetOwnerType("t")
                  .SetOwnerID(0)
                  .SetRole("icon")
                  .Exec(ctx_));
  // The length is passed to std::string because the one-argument constructor would stop at the
  // leading zero byte and produce empty data, which the validator refuses.
  auto asset = db().ClientAsset()
                   .Create()
                   .SetSha256("ab")
                   .SetMediaType("image/png")
                   .SetSize(0)
                   .SetData(std::string("\x00\x01", 2))
                   .Save(ctx_);
  ASSERT_TRUE(asset);
  // Only the data column is read. Fields outside the selection keep their empty defaults in the
  // returned record, so an empty Sha256 here says nothing about the stored row.
  auto read = db().ClientAsset()
                  .Query()
                  .Where(clientasset::IDEQ(asset->ID))
                  .Select(clientasset::FieldData)
                  .Only(ctx_);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Data, std::string("\x00\x01", 2));
  EXPECT_EQ(read->Sha256, "");  // not selected
}

// Covers refusals that come from the database and not from the builders' own checks. The order
// matters: the apps created along the way are what blocks the source from being deleted, and their
// number is checked when they are removed.
TEST_F(Writes, ConstraintErrors) {
  ClientSource s = MakeSource("u1", "https://a.example");
  MakeSource("u2", "https://a.example");           // another user may hold the same URL
  MakeSource("u1", "https://b.example", "Store");  // the same name twice is fine
  // Repeats both the user and the URL of the first source. Either one alone was accepted just
  // above, so the unique key is the pair.
  auto dup = db().ClientSource()
                 .Create()
                 .SetUserID("u1")
                 .SetName("x")
                 .SetURL("https://a.example")
                 .Save(ctx_);
  ASSERT_FALSE(dup);
  EXPECT_TRUE(IsConstraintError(dup.error()));
  EXPECT_TRUE(dup.error().message().starts_with("ent: constraint failed: UNIQUE constraint failed"))
      << dup.error().message();

  MakeApp(s.ID, "com.a", "A");
  // The name and slug are new, so only the repeated package within the same source can cause the
  // refusal. The failed insert leaves no row behind, which the later delete count relies on.
  auto dup_pkg = db().ClientSourceApp()
                     .Create()
                     .SetSourceID(s.ID)
                     .SetPackageID("com.a")
                     .SetName("B")
                     .SetSlug("b")
                     .Save(ctx_);
  ASSERT_FALSE(dup_pkg);
  EXPECT_TRUE(IsConstraintError(dup_pkg.error()));
  MakeApp(s.ID, "com.b", "B");
  EXPECT_TRUE(db().ClientSourceApp()
                  .Create()
                  .SetSourceID(s.ID)
                  .SetPackageID("com.c")
                  .SetName("C")
                  .SetSlug("com.b")
                  .Exec(ctx_));

  // Source 999 passes the builder, which checks only that a source ID was given. The refusal comes
  // from the foreign key, which SQLite enforces only on connections where foreign_keys is switched
  // on.
  auto orphan = db().ClientSourceApp()
                    .Create()
                    .SetSourceID(999)
                    .SetPackageID("p")
                    .SetName("n")
                    .SetSlug("s")
                    .Save(ctx_);
  ASSERT_FALSE(orphan);
  EXPECT_TRUE(IsConstraintError(orphan.error()));
  EXPECT_TRUE(base::Contains(orphan.error().message(), "FOREIGN KEY constraint failed"));

  // Deleting a source does not take its apps with it: the foreign key refuses while they exist.
  // The caller must delete the apps first and then the source, as the next two steps do.
  auto del = db().ClientSource().DeleteOneID(s.ID).Exec(ctx_);
  ASSERT_FALSE(del);
  EXPECT_TRUE(IsConstraintError(del.error()));
  // Three rows go: com.a, com.b and com.c. The refused duplicate and the orphan were never stored.
  EXPECT_EQ(
      db().ClientSourceApp().Delete().Where(clientsourceapp::SourceIDEQ(s.ID)).Exec(ctx_).value(),
      3);
  EXPECT_TRUE(db().ClientSource().DeleteOneID(s.ID).Exec(ctx_));

  // Unique pairs of the other tables.
  EXPECT_TRUE(db().ClientSetting().Create().SetUserID("u").SetKey("k").Exec(ctx_));
  // The second create is identical to the first, so the pair of user and key is already taken.
  EXPECT_TRUE(IsConstraintError(
      db().ClientSetting().Create().SetUserID("u").SetKey("k").Exec(ctx_).error()));
  EXPECT_TRUE(db().ClientAppUpdatePolicy().Create().SetUserID("u").SetPackageID("p").Exec(ctx_));
  EXPECT_TRUE(IsConstraintError(
      db().ClientAppUpdatePolicy().Create().SetUserID("u").SetPackageID("p").Exec(ctx_).error()));
  EXPECT_TRUE(db().ClientAssetLink()
                  .Create()
                  .SetAssetID(1)
                  .SetOwnerType("o")
                  .SetOwnerID(1)
                  .SetRole("icon")
                  .Exec(ctx_));
  // Same owner and role as the link above but another asset, and it is accepted: an owner may hold
  // several assets in one role.
  EXPECT_TRUE(db().ClientAssetLink()
                  .Create()
                  .SetAssetID(2)
                  .SetOwnerType("o")
                  .SetOwnerID(1)
                  .SetRole("icon")
                  .Exec(ctx_));
  // Repeats the first link in full. Since changing only the asset was enough to pass, the asset ID
  // must be part of the unique key.
  EXPECT_TRUE(IsConstraintError(db().ClientAssetLink()
                                    .Create()
                                    .SetAssetID(1)
                                    .SetOwnerType("o")
                                    .SetOwnerID(1)
                                    .SetRole("icon")
                                    .Exec(ctx_)
                                    .error()));
}

// Separates the two ways in which an expected single row can fail: no row gives not found, more
// than one gives not singular. Callers can tell them apart with IsNotFound and IsNotSingular.
TEST_F(Writes, NotFoundAndNotSingular) {
  // No source exists yet, so ID 42 matches nothing. Updating or deleting one row by ID treats that
  // as an error, unlike the bulk forms, which return a count.
  auto missing = db().ClientSource().UpdateOneID(42).SetName("x").Save(ctx_);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(IsNotFound(missing.error()));
  EXPECT_EQ(missing.error().message(), "ent: client_source not found");
  auto del = db().ClientSource().DeleteOneID(42).Exec(ctx_);
  ASSERT_FALSE(del);
  EXPECT_EQ(del.error().message(), "ent: client_source not found");

  for (int i = 0; i < 3; ++i) MakeSource("u", "https://s" + std::to_string(i));
  // Counting starts after the three inserts, so that the count covers the query alone. The
  // expected value of 1 shows that the surplus rows are noticed within one statement, without a
  // separate count query.
  CountStatements(true);
  auto many = db().ClientSource().Query().Where(clientsource::UserIDEQ("u")).Only(ctx_);
  ASSERT_FALSE(many);
  EXPECT_TRUE(IsNotSingular(many.error()));
  EXPECT_EQ(many.error().message(), "ent: client_source not singular");
  EXPECT_EQ(statements_, 1);
  CountStatements(false);
  auto none = db().ClientSource().Query().Where(clientsource::UserIDEQ("nobody")).Only(ctx_);
  EXPECT_TRUE(IsNotFound(none.error()));
  // Wrapped errors keep their kind.
  EXPECT_TRUE(IsNotFound(base::Error::Wrap("load: ", none.error())));
}

// Follows one row through several single-row updates. Later steps depend on earlier ones: the name
// must still be "Store" after the refused update and becomes "N" only afterwards.
TEST_F(Writes, UpdateOneReadsBackAndHonoursPredicates) {
  ClientSource s = MakeSource("u1", "https://a");
  // Repeated Add calls accumulate in the builder: the count starts at its default of 0, and 2 plus
  // 3 gives 5. If the second call replaced the first, the result would be 3.
  auto upd = db().ClientSource()
                 .UpdateOneID(s.ID)
                 .SetLastError("boom")
                 .SetLastErrorCode("http")
                 .AddLastAppCount(2)
                 .AddLastAppCount(3)
                 .Save(ctx_);
  ASSERT_TRUE(upd) << upd.error().message();
  EXPECT_EQ(upd->LastError, "boom");
  EXPECT_EQ(upd->LastAppCount, 5);
  // Equality is allowed because the clock is running freely and two quick writes may get the same
  // time. BulkUpdateAndDeleteWithoutPredicates stops the clock to demand a strict increase.
  EXPECT_TRUE(upd->UpdatedAt.After(s.UpdatedAt) || upd->UpdatedAt.Equal(s.UpdatedAt));
  // Clearing removes the value altogether, so has_value() turns false; setting empty text would
  // leave a value in place.
  auto cleared =
      db().ClientSource().UpdateOne(*upd).ClearLastError().ClearLastErrorCode().Save(ctx_);
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(cleared->LastError.has_value());
  EXPECT_FALSE(cleared->LastErrorCode.has_value());
  // Another user's row is excluded by the predicate: not found, nothing changed.
  auto other = db().ClientSource()
                   .UpdateOneID(s.ID)
                   .Where(clientsource::UserIDEQ("u2"))
                   .SetName("stolen")
                   .Save(ctx_);
  ASSERT_FALSE(other);
  EXPECT_TRUE(IsNotFound(other.error()));
  EXPECT_EQ(db().ClientSource().Get(ctx_, s.ID)->Name, "Store");
  // Selecting columns to read back.
  auto sel = db().ClientSource().UpdateOneID(s.ID).SetName("N").Select("name").Save(ctx_);
  ASSERT_TRUE(sel);
  EXPECT_EQ(sel->Name, "N");
  EXPECT_EQ(sel->URL, "");
  // An unknown column name is reported as an error from Save; the Select call itself lets the
  // chain go on.
  auto bad = db().ClientSource().UpdateOneID(s.ID).Select("nope").Save(ctx_);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "ent: invalid field \"nope\" for query");
  // A validator also guards updates.
  auto empty = db().ClientSource().UpdateOneID(s.ID).SetURL("").Save(ctx_);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(),
            "ent: validator failed for field \"ClientSource.url\": value is less than the required "
            "length");
}

// Without a Where, the bulk forms act on the whole table, and they return the number of rows
// affected instead of a record.
TEST_F(Writes, BulkUpdateAndDeleteWithoutPredicates) {
  // The clock is stopped before the rows are created, so the one-second step is the only
  // difference between creation and update. This makes the strict After check below independent of
  // the machine's speed.
  StopClock();
  ClientSource a = MakeSource("u1", "https://a");
  ClientSource b = MakeSource("u2", "https://b");
  AdvanceClock(std::chrono::seconds(1));
  auto n = db().ClientSource().Update().Save(ctx_);  // no setter: only updated_at moves
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 2);
  EXPECT_TRUE(db().ClientSource().Get(ctx_, a.ID)->UpdatedAt.After(a.UpdatedAt));
  // The predicate matches only the source of u2, so the count falls from 2 to 1. Where may follow
  // the setters, and setting empty text still counts as an update of the row.
  EXPECT_EQ(db().ClientSource()
                .Update()
                .SetLastEtag("")
                .Where(clientsource::UserIDEQ("u2"))
                .Save(ctx_)
                .value(),
            1);
  // Both sources can be deleted at once because neither has an app referring to it.
  EXPECT_EQ(db().ClientSource().Delete().Exec(ctx_).value(), 2);
  (void)b;
}

}  // namespace
}  // namespace ent
