// Paging with the user's stored default page size.
#include "clientserver/settings/paging.hpp"

#include <gtest/gtest.h>

#include "clientserver/frame/user.hpp"
#include "clientserver/settings/settings_store.hpp"
#include "ent/client.hpp"
#include "tests/clientserver/test_server.hpp"

namespace clientserver {
namespace {

// Starts a service on a temporary directory for each test and checks how a page size is chosen. A
// default is stored for a user, then read back either directly or through a built request whose
// context names the acting user. A size in the query comes before the stored default, and the
// caller's maximum limits both.
class Paging : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = testing::NewTestServer(dir_);
    ASSERT_TRUE(s) << s.error().message();
    s_ = *s;
  }
  void TearDown() override {
    // TearDown also runs after a fatal failure in SetUp, when s_ is still null.
    if (s_) (void)s_->CloseContext(base::Context::Background());
  }
  void StorePageSize(const std::string& user, const std::string& value) {
    ASSERT_TRUE(storeClientSetting(ctx_, *s_->db, user, kSettingDefaultPageSize, value));
  }
  http::Request RequestOf(const std::string& user, const std::string& query) {
    http::Request r;
    EXPECT_TRUE(r.SetTarget("/api/client/v1/apps?" + query));
    r.ctx = withClientIdentity(ctx_, clientIdentity{.UserID = user});
    return r;
  }

  testsupport::TempDir dir_;
  base::Context ctx_ = base::Context::Background();
  std::shared_ptr<Server> s_;
};

// The stored text is trimmed and parsed: " 48 " gives 48, while "many", "0" and "-3" give the
// fallback. A fallback of 0 gives way to 24, and the last case shows that this 24 is not lowered
// to the maximum of 10.
TEST_F(Paging, StoredDefaultThroughTheClamp) {
  struct Case {
    std::string stored;
    int64_t fallback, max, want;
  } cases[] = {
      {"", 24, 100, 24},     {" 48 ", 24, 100, 48}, {"500", 24, 100, 100},
      {"500", 24, 500, 500}, {"0", 24, 100, 24},    {"-3", 24, 100, 24},
      {"many", 24, 100, 24}, {"7", 0, 100, 7},      {"", 0, 10, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored + " fallback " + std::to_string(c.fallback));
    StorePageSize("u", c.stored);
    EXPECT_EQ(clientDefaultPageSize(*s_, ctx_, "u", c.fallback, c.max), c.want);
  }
  // A user with no stored row is treated like one with an empty value.
  EXPECT_EQ(clientDefaultPageSize(*s_, ctx_, "nobody", 24, 100), 24);
}

TEST_F(Paging, RequestPagingUsesTheActingUsersDefault) {
  StorePageSize("reader", "12");
  auto p = clientPageParams(*s_, RequestOf("reader", "page=3"), 100);
  EXPECT_EQ(p.Page, 3);
  EXPECT_EQ(p.PageSize, 12);
  // A page size in the query wins; the maximum caps both.
  EXPECT_EQ(clientPageParams(*s_, RequestOf("reader", "pageSize=40"), 100).PageSize, 40);
  EXPECT_EQ(clientPageParams(*s_, RequestOf("reader", "pageSize=400"), 100).PageSize, 100);
  // "x" is no number, so the default applies, and this user has stored none.
  EXPECT_EQ(clientPageParams(*s_, RequestOf("other", "pageSize=x"), 100).PageSize, 24);
}

}  // namespace
}  // namespace clientserver
