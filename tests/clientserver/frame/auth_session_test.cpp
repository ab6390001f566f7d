// Session and state cookies: token payloads, Max-Age rules, clearing, the Secure attribute.
#include <gtest/gtest.h>

#include <chrono>

#include "base/time.hpp"
#include "clientserver/frame/auth.hpp"
#include "clientserver/frame/session_token.hpp"
#include "support/response_recorder.hpp"

namespace clientserver {
namespace {

using namespace std::chrono_literals;

// A fixed instant in Unix seconds. An expiry of kNow + 10 can then be checked as the literal
// 1750000010 in the payload.
constexpr int64_t kNow = 1'750'000'000;

using Recorder = testsupport::ResponseRecorder;

std::vector<std::string> Cookies(const Recorder& w) { return w.headers().Values("Set-Cookie"); }

// Stops the clock at kNow plus the given part of a second. It stands still until the next call or
// until TearDown, so the time a test takes cannot change a Max-Age.
void SetClock(std::chrono::milliseconds past_kNow) {
  base::SetClockForTesting([past_kNow] {
    return std::chrono::system_clock::time_point(std::chrono::seconds(kNow)) + past_kNow;
  });
}

// The clock is shared by the whole process, so TearDown puts the real one back for the tests that
// follow. The auth object has only a key, with no provider and without Secure cookies.
struct CookieTest : ::testing::Test {
  clientAuth auth;
  void SetUp() override { auth.secret = "cookie-test-key"; }
  void TearDown() override { base::SetClockForTesting(nullptr); }

  // Max-Age depends on the clock, so the caller sets that first. Exactly one cookie is expected,
  // and an empty string is returned if there was none.
  std::string SessionCookie(int64_t expiry) {
    Recorder w;
    auth.setSession(w, clientSessionClaims{"u1", "", "", "", "", "", expiry});
    EXPECT_EQ(Cookies(w).size(), 1u);
    return Cookies(w).empty() ? "" : Cookies(w)[0];
  }
};

// Keeps the leading "; ". The cookie must have at least one attribute: without a semicolon, substr
// would throw.
std::string Attributes(const std::string& set_cookie) {
  return set_cookie.substr(set_cookie.find(';'));
}

// Fractions are cut off. 300 ms after kNow, an expiry of 1209600 seconds leaves 1209599.7, written
// as 1209599. With an expiry of kNow + 1 only 0.7 is left, and Max-Age is then omitted, because
// Max-Age=0 would tell the browser to delete the cookie.
TEST_F(CookieTest, SessionMaxAgeIsTheWholeSecondsLeft) {
  struct Case {
    std::chrono::milliseconds clock;  // past kNow
    int64_t expiry;
    std::string attributes;
  };
  const Case cases[] = {
      {0ms, kNow + kClientSessionSeconds, "; Path=/; Max-Age=1209600; HttpOnly; SameSite=Lax"},
      {300ms, kNow + kClientSessionSeconds, "; Path=/; Max-Age=1209599; HttpOnly; SameSite=Lax"},
      {999ms, kNow + 2, "; Path=/; Max-Age=1; HttpOnly; SameSite=Lax"},
      // Under one second left, or none: a cookie without Max-Age.
      {300ms, kNow + 1, "; Path=/; HttpOnly; SameSite=Lax"},
      {0ms, kNow, "; Path=/; HttpOnly; SameSite=Lax"},
      {0ms, kNow - 50, "; Path=/; HttpOnly; SameSite=Lax"},
  };
  for (const Case& c : cases) {
    SetClock(c.clock);
    std::string cookie = SessionCookie(c.expiry);
    EXPECT_TRUE(cookie.starts_with("nimbro_store_client_session=")) << cookie;
    EXPECT_EQ(Attributes(cookie), c.attributes) << c.clock.count() << " " << c.expiry;
  }
}

TEST_F(CookieTest, SessionPayloadWritesOnlyWhatIsSet) {
  SetClock(0ms);
  Recorder w;
  auth.setSession(w, clientSessionClaims{"u1", "", "https://id", "", "e@x", "", kNow + 10});
  std::string cookie = Cookies(w).at(0);
  // The token lies between the first equals sign and the first semicolon. Its part before the dot
  // is the payload in base64url.
  std::string token = cookie.substr(cookie.find('=') + 1, cookie.find(';') - cookie.find('=') - 1);
  auto payload = Base64URLDecode(token.substr(0, token.find('.')));
  ASSERT_TRUE(payload);
  // Empty fields are left out instead of being written as empty strings, and the order of the keys
  // is fixed.
  EXPECT_EQ(*payload, R"({"uid":"u1","iss":"https://id","email":"e@x","exp":1750000010})");

  // The cookie the browser sends back is a session.
  http::Request r;
  r.headers.Add("Cookie", "other=1; nimbro_store_client_session=" + token);
  auto s = auth.session(r);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->UserID, "u1");
  EXPECT_EQ(s->Issuer, "https://id");
  EXPECT_EQ(s->Expiry, kNow + 10);
  // Only the first cookie of the name counts.
  http::Request twice;
  // The valid token comes second, so a search that went on past the junk would wrongly find a
  // session.
  twice.headers.Add("Cookie",
                    "nimbro_store_client_session=junk; nimbro_store_client_session=" + token);
  EXPECT_FALSE(auth.session(twice));
}

// One recorder collects all three headers in the order of the calls. A clearing cookie repeats the
// name and path of the one it removes, since a browser treats another path as another cookie.
TEST_F(CookieTest, ClearingAndStateCookies) {
  Recorder w;
  auth.clearCookie(w, kClientSessionCookie);
  auth.setOIDCState(w, "tok.sig");
  auth.clearCookie(w, kClientOIDCStateCookie);
  EXPECT_EQ(Cookies(w), (std::vector<std::string>{
                             "nimbro_store_client_session=; Path=/; Max-Age=0; HttpOnly; "
                             "SameSite=Lax",
                             "nimbro_store_client_oidc=tok.sig; Path=/; Max-Age=600; HttpOnly; "
                             "SameSite=Lax",
                             "nimbro_store_client_oidc=; Path=/; Max-Age=0; HttpOnly; "
                             "SameSite=Lax",
                         }));
}

// The scheme is compared without regard to case, and the key is trimmed. Secure depends on the
// redirect URL alone: sign-in is off in this configuration, yet all three kinds of cookie carry
// it.
TEST_F(CookieTest, SecureAttributeFollowsTheRedirectURL) {
  Config cfg;
  cfg.SessionSecret = "  key  ";
  cfg.OIDCRedirectURL = "HTTPS://store.example/auth/oidc/callback";
  auto secure = newClientAuth(base::Context::Background(), cfg);
  ASSERT_TRUE(secure);
  EXPECT_EQ(secure->secret, "key");
  EXPECT_FALSE(secure->OIDCEnabled());
  EXPECT_TRUE(secure->secure_cookies);
  Recorder w;
  secure->clearCookie(w, kClientSessionCookie);
  secure->setOIDCState(w, "t.s");
  secure->setSession(w, clientSessionClaims{"u", "", "", "", "", "", base::NowUnix() + 100});
  ASSERT_EQ(Cookies(w).size(), 3u);
  for (const auto& c : Cookies(w)) EXPECT_NE(c.find("; Secure"), std::string::npos) << c;

  cfg.OIDCRedirectURL = "http://127.0.0.1:8090/auth/oidc/callback";
  auto plain = newClientAuth(base::Context::Background(), cfg);
  ASSERT_TRUE(plain);
  Recorder w2;
  plain->clearCookie(w2, kClientSessionCookie);
  EXPECT_EQ(Cookies(w2).at(0).find("Secure"), std::string::npos);
}

}  // namespace
}  // namespace clientserver
