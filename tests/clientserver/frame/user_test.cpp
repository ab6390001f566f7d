/*
 * Pins which user a request acts for. resolveClientIdentity works from the headers and the session
 * cookie, while currentUserID reads the identity put in the request's context before it looks at
 * the header. In resolution a user header comes first, then a valid session, then the local user;
 * with sign-in on, that last step is closed and the request gets no identity. The table runs under
 * a fixed clock, so that expiry can be tested to the second.
 */
#include "clientserver/frame/user.hpp"

#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <chrono>
#include <functional>

#include "base/time.hpp"
#include "clientserver/frame/auth.hpp"

namespace clientserver {
namespace {

namespace json = boost::json;

constexpr int64_t kNow = 1'750'000'000;

// Sign-in state with a key; "on" gives it a runtime, which is all identity resolution looks at.
clientAuth Auth(bool signin_on) {
  clientAuth auth;
  // The key is the same whatever signin_on says: the table signs with a sign-in-off state and
  // resolves with either, and a session must verify in both.
  auth.secret = "identity-test-key";
  if (signin_on) {
    auth.oidc = std::make_shared<const clientOIDCRuntime>(
        clientOIDCRuntime{nullptr, oidc::IDTokenVerifier(nullptr, {}), {}, ""});
  }
  return auth;
}

clientAuth OtherKey() {
  clientAuth auth;
  auth.secret = "another-key";
  return auth;
}

json::object Session(std::string uid, int64_t exp) {
  return json::object{{"uid", std::move(uid)},
                      {"sub", "sub-1"},
                      {"iss", "https://id.example"},
                      {"name", "Alice"},
                      {"email", "a@example.com"},
                      {"avatarUrl", "https://img/a.png"},
                      {"exp", exp}};
}

struct IdentityTest : ::testing::Test {
  void SetUp() override {
    // The 400 ms lie within the second kNow, and a session whose exp equals kNow must still pass.
    // Expiry therefore compares whole seconds; a finer comparison would refuse it. With exp one
    // less, 1749999999, the session has expired.
    base::SetClockForTesting([] {
      return std::chrono::system_clock::time_point(std::chrono::seconds(kNow)) +
             std::chrono::milliseconds(400);
    });
  }
  // The clock is set outside the fixture object, so it would stay fixed for later tests if it were
  // not put back.
  void TearDown() override { base::SetClockForTesting(nullptr); }
};

TEST_F(IdentityTest, ResolutionTable) {
  const clientAuth keyed = Auth(false);
  auto sign = [&](const json::object& o) { return keyed.signJSON(o); };
  const std::string valid = sign(Session("alice", kNow + 60));
  std::string tampered = valid;
  tampered[3] = tampered[3] == 'A' ? 'B' : 'A';
  json::object nameless = Session("bob", kNow + 60);
  nameless["name"] = "  ";

  struct Case {
    const char* name;
    bool signin_on;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<clientIdentity> want;
  };
  // Filled by position: user id, display name, email, avatar URL, source, issuer, subject.
  const clientIdentity local{"local", "local", "", "", "local", "", ""};
  const clientIdentity alice{
      "alice", "Alice", "a@example.com", "https://img/a.png", "oidc", "https://id.example",
      "sub-1"};
  auto cookie = [](const std::string& token) {
    return std::pair<std::string, std::string>{"Cookie", "nimbro_store_client_session=" + token};
  };
  // An expired or altered session gives no identity with sign-in on and the local user with it
  // off, just as if no cookie had come. A valid one counts in both settings. The state token has
  // the right key and has not expired; it is refused because it carries no uid.
  const Case cases[] = {
      {"header id trimmed, name defaults to it",
       true,
       {{"X-Vq-User-Id", "  u-7 \t"}},
       clientIdentity{"u-7", "u-7", "", "", "header", "", ""}},
      {"header name trimmed",
       false,
       {{"x-vq-user-id", "u-7"}, {"x-vq-user-name", "  Uma  "}},
       clientIdentity{"u-7", "Uma", "", "", "header", "", ""}},
      {"first header value counts",
       false,
       {{"x-vq-user-id", "first"}, {"x-vq-user-id", "second"}},
       clientIdentity{"first", "first", "", "", "header", "", ""}},
      {"header wins over a session",
       true,
       {{"x-vq-user-id", "u-7"}, cookie(valid)},
       clientIdentity{"u-7", "u-7", "", "", "header", "", ""}},
      {"blank header is no header", false, {{"x-vq-user-id", "   "}}, local},
      {"valid session", true, {cookie(valid)}, alice},
      {"valid session with sign-in off", false, {cookie(valid)}, alice},
      {"session without name shows the uid",
       true,
       {cookie(sign(nameless))},
       clientIdentity{"bob", "bob", "a@example.com", "https://img/a.png", "oidc",
                      "https://id.example", "sub-1"}},
      {"session expiring this second", true, {cookie(sign(Session("alice", kNow)))}, alice},
      {"session expired a second ago",
       true,
       {cookie(sign(Session("alice", kNow - 1)))},
       std::nullopt},
      {"expired session, sign-in off", false, {cookie(sign(Session("alice", kNow - 1)))}, local},
      {"tampered session", true, {cookie(tampered)}, std::nullopt},
      {"tampered session, sign-in off", false, {cookie(tampered)}, local},
      {"token without a dot", true, {cookie("abc")}, std::nullopt},
      {"blank uid", true, {cookie(sign(Session("   ", kNow + 60)))}, std::nullopt},
      {"state token offered as session",
       true,
       {cookie(
           sign(json::object{{"state", "s"}, {"nonce", "n"}, {"next", "/"}, {"exp", kNow + 60}}))},
       std::nullopt},
      {"signed by another key",
       true,
       {cookie(OtherKey().signJSON(Session("alice", kNow + 60)))},
       std::nullopt},
      {"nothing, sign-in off", false, {}, local},
      {"nothing, sign-in on", true, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    http::Request r;
    for (const auto& [k, v] : c.headers) r.headers.Add(k, v);
    auto got = resolveClientIdentity(Auth(c.signin_on), r);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    // Both are empty here, so there is nothing to compare and got must not be dereferenced.
    if (!got) continue;
    EXPECT_EQ(got->UserID, c.want->UserID) << c.name;
    EXPECT_EQ(got->DisplayName, c.want->DisplayName) << c.name;
    EXPECT_EQ(got->Email, c.want->Email) << c.name;
    EXPECT_EQ(got->AvatarURL, c.want->AvatarURL) << c.name;
    EXPECT_EQ(got->Source, c.want->Source) << c.name;
    EXPECT_EQ(got->Issuer, c.want->Issuer) << c.name;
    EXPECT_EQ(got->Subject, c.want->Subject) << c.name;
  }
}

TEST(CurrentUserTest, ContextIdentityThenHeaderThenLocal) {
  http::Request r;
  EXPECT_FALSE(currentClientIdentity(r));
  // The context holds no identity, yet a user id is found: currentUserID has fallbacks and
  // currentClientIdentity has none.
  EXPECT_EQ(currentUserID(r), "local");

  r.headers.Add("x-vq-user-id", " hdr ");
  EXPECT_EQ(currentUserID(r), "hdr");

  clientIdentity session{" alice ", "Alice", "", "", "oidc", "iss", "sub"};
  // The header stays on the request, which shows that the context wins over it. The id is trimmed
  // on reading, and the stored identity keeps its spaces.
  r.ctx = withClientIdentity(r.ctx, session);
  EXPECT_EQ(currentUserID(r), "alice");
  auto carried = currentClientIdentity(r);
  ASSERT_TRUE(carried);
  EXPECT_EQ(carried->UserID, " alice ");
  EXPECT_EQ(carried->Source, "oidc");

  // A blank context id falls back to the header.
  clientIdentity blank;
  blank.UserID = "  ";
  // Starts from the background context, so that the session identity set above is not beneath the
  // blank one.
  r.ctx = withClientIdentity(base::Context::Background(), blank);
  EXPECT_EQ(currentUserID(r), "hdr");
}

}  // namespace
}  // namespace clientserver
