/*
 * Creates one table in a shared in-memory SQLite database, then takes a setting through insert,
 * filtered read and update by ID, and ends with a create refused by its validator. The table must
 * exist before the first Save, and the update uses the ID which that Save returned.
 */
#include <gtest/gtest.h>

#include "ent/client.hpp"
#include "ent/schema/ddl.hpp"

namespace ent {
namespace {

TEST(EntSmoke, CreateQueryUpdate) {
  sqlite::PoolOptions opts;
  // SQLite drops a named in-memory database when its last connection closes, so one is kept open
  // to preserve the table between calls.
  opts.uri = "file:smoke?mode=memory&cache=shared";
  opts.keep_one_open = true;
  auto pool = sqlite::Pool::Create(opts);
  auto client = Client::New(pool);
  auto ctx = base::Context::Background();
  const auto& t = ClientSettingEntity::Desc().table;
  ASSERT_TRUE(pool->Acquire(ctx).value()->ExecScript(schema::CreateTableSQL(t)));
  auto s = client.ClientSetting().Create().SetUserID("u").SetKey("k").SetValue("v").Save(ctx);
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->ID, 1);
  auto got = client.ClientSetting()
                 .Query()
                 .Where(clientsetting::UserIDEQ("u"), clientsetting::KeyEQ("k"))
                 .Only(ctx);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->Value, "v");
  auto up = client.ClientSetting().UpdateOneID(s->ID).SetValue("w").Save(ctx);
  ASSERT_TRUE(up) << up.error().message();
  EXPECT_EQ(up->Value, "w");
  auto bad = client.ClientSetting().Create().SetUserID("").SetKey("k").Save(ctx);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(),
            "ent: validator failed for field \"ClientSetting.user_id\": value is less than the "
            "required length");
}

}  // namespace
}  // namespace ent
