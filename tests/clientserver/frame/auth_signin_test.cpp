// Browser sign-in end to end: the sign-in routes on a real HTTP server, a real OpenID provider,
// and a client that keeps cookies like a browser.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "base/strings.hpp"
#include "base/time.hpp"
#include "clientserver/frame/auth.hpp"
#include "clientserver/frame/auth_handlers.hpp"
#include "clientserver/frame/respond.hpp"
#include "http/server.hpp"
#include "httpclient/client.hpp"
#include "support/free_port.hpp"
#include "support/oidc_provider.hpp"
#include "support/service.hpp"

namespace clientserver {
namespace {

using namespace std::chrono_literals;
namespace json = boost::json;
using testsupport::OIDCProvider;

// The sign-in routes over one sign-in state on 127.0.0.1, plus a route behind an identity guard
// and one outside it that both answer the request's user id.
class SigninService {
 public:
  // `signin` gives the provider's issuer, or "" for sign-in off; `redirect` overrides the
  // redirect URL (default: this service's callback).
  explicit SigninService(std::string issuer, std::string redirect = "") {
    // The port is chosen by the system, and the redirect URL needs it. The listener is therefore
    // opened before the configuration is built.
    auto l = http::Listener::Listen(base::Context::Background(), "127.0.0.1:0");
    // Errors are thrown because gtest's fatal assertions cannot be used in a constructor.
    if (!l) throw std::runtime_error(l.error().message());
    base_ = "http://127.0.0.1:" + std::to_string(l->Port());
    Config cfg;
    cfg.SessionSecret = "signin-test-key";
    cfg.OIDCEnabled = !issuer.empty();
    cfg.OIDCIssuerURL = issuer;
    cfg.OIDCClientID = "store-client";
    cfg.OIDCClientSecret = "provider-secret";
    cfg.OIDCRedirectURL = redirect.empty() ? base_ + "/auth/oidc/callback" : redirect;
    cfg.OIDCScopes = {"openid", "profile", "email"};
    // With sign-in on, this call already contacts the provider for discovery. A provider must be
    // started before the service is built.
    auto a = newClientAuth(base::Context::Background(), cfg);
    if (!a) throw std::runtime_error(a.error().message());
    auth = std::move(*a);

    auto router = std::make_shared<http::Router>();
    // The handlers take the sign-in state as their first argument. The wrapper passes the member
    // `auth` at each request, so routes and tests work on the same object.
    auto route = [&](std::string_view pattern, auto serve) {
      router->Handle(
          pattern, [this, serve](http::ResponseWriter& w, http::Request& r) { serve(auth, w, r); });
    };
    router->Handle("GET /api/client/v1/auth/me",
                   serveJSON([this](http::Request& r) { return handleClientAuthMe(auth, r); }));
    route("POST /api/client/v1/auth/logout", handleClientAuthLogout);
    route("GET /auth/oidc/start", handleClientOIDCStart);
    route("GET /auth/oidc/callback", handleClientOIDCCallback);
    // The guard in small. Without an identity it answers an error and stops. Otherwise it puts the
    // identity into the request's context, where currentUserID finds it.
    router->Handle("GET /api/client/v1/whoami", [this](http::ResponseWriter& w, http::Request& r) {
      auto identity = resolveClientIdentity(auth, r);
      if (!identity) {
        writeError(w, clientAuthRequired());
        return;
      }
      r.ctx = withClientIdentity(r.ctx, *identity);
      w.Write(currentUserID(r));
    });
    // Nothing puts a session's identity into the context here. A signed-in browser is still
    // "local" on this route, while an identity header is seen.
    router->Handle("GET /public/whoami",
                   [](http::ResponseWriter& w, http::Request& r) { w.Write(currentUserID(r)); });
    http::ServerOptions options;
    options.addr = "127.0.0.1:0";
    options.handler = router;
    options.io_threads = 2;
    server_ = std::make_unique<http::Server>(std::move(options));
    // Serve blocks, so it gets its own thread, with its own copy of the listener handle.
    thread_ = std::thread([this, listener = *l] { (void)server_->Serve(listener); });
  }
  ~SigninService() {
    (void)server_->Close();
    // Close has to come first, because it makes Serve return. A join before it would wait without
    // end, and a thread destroyed unjoined would end the process.
    thread_.join();
  }

  std::string URL(std::string_view path) const { return base_ + std::string(path); }
  const std::string& Base() const { return base_; }

  // Public, so that tests can open the service's cookies and sign their own with the same key.
  clientAuth auth;

 private:
  std::string base_;
  std::unique_ptr<http::Server> server_;
  std::thread thread_;
};

// One Set-Cookie line cut in three. The attributes keep their leading "; ", so a test can compare
// the whole text.
struct SetCookie {
  std::string name, value, attributes;
};

// What came back for one request. A status of 0 means that no answer was received.
struct Answer {
  int status = 0;
  httpclient::Headers headers;
  std::string body;
  std::vector<SetCookie> cookies;

  std::string Location() const { return std::string(headers.Get("Location")); }
  // The pointer goes into this Answer's own list and is valid only as long as the Answer is. It is
  // null when no cookie has that name.
  const SetCookie* Cookie(std::string_view name) const {
    for (const auto& c : cookies) {
      if (c.name == name) return &c;
    }
    return nullptr;
  }
};

// A browser: follows nothing by itself, keeps the service's cookies and sends them back.
class Browser {
 public:
  explicit Browser(std::string service_base) : service_(std::move(service_base)) {
    httpclient::ClientOptions o;
    // Sign-in is a chain of redirects, and the tests check the Location and cookies of each hop,
    // so they take each step themselves.
    o.follow_redirects = false;
    o.timeout = 20s;
    client_ = std::make_unique<httpclient::Client>(o);
  }

  // A path goes to the service and a full URL goes where it says, so one method serves both the
  // service and the provider.
  Answer Do(std::string method, std::string url,
            std::vector<std::pair<std::string, std::string>> headers = {}) {
    httpclient::Request req;
    req.method = std::move(method);
    req.url = url.starts_with("/") ? service_ + url : url;
    req.headers = std::move(headers);
    // The slash matters: without it, a service on port 5000 would also match a URL on port 50001.
    // Cookies are sent to, and kept from, the service only.
    const bool to_service = req.url.starts_with(service_ + "/");
    if (to_service && !jar_.empty()) {
      std::string line;
      // Joins the jar into one header line, for example "a=1; b=2", in the order of the names.
      for (const auto& [k, v] : jar_) line += (line.empty() ? "" : "; ") + k + "=" + v;
      req.headers.emplace_back("Cookie", line);
    }
    Answer a;
    auto resp = client_->Fetch(base::Context::Background(), req, 1 << 20);
    // Not fatal, since this method returns a value. The empty Answer then fails the caller's check
    // of the status.
    EXPECT_TRUE(resp) << req.url << ": " << resp.error().message();
    if (!resp) return a;
    a.status = resp->status;
    a.headers = resp->headers;
    a.body = resp->body;
    for (const std::string& line : resp->headers.Values("Set-Cookie")) {
      SetCookie c;
      // For "n=v; Path=/" this gives the name n, the value v and the attributes "; Path=/". A line
      // without a semicolon is all name and value.
      size_t eq = line.find('='), semi = line.find(';');
      c.name = line.substr(0, eq);
      c.value = line.substr(eq + 1, semi == std::string::npos ? std::string::npos : semi - eq - 1);
      c.attributes = semi == std::string::npos ? "" : line.substr(semi);
      if (to_service) {
        // Deletes as a browser would. Max-Age=600 does not contain the searched text, and a cookie
        // without Max-Age is kept.
        if (c.value.empty() || base::Contains(c.attributes, "Max-Age=0")) {
          jar_.erase(c.name);
        } else {
          jar_[c.name] = c.value;
        }
      }
      // The answer lists the cookie in either case, also when it came from the provider and did
      // not enter the jar.
      a.cookies.push_back(std::move(c));
    }
    return a;
  }
  Answer Get(std::string url, std::vector<std::pair<std::string, std::string>> headers = {}) {
    return Do("GET", std::move(url), std::move(headers));
  }

  // Handed out for changing, so a test can drop, damage or plant cookies between two requests.
  std::map<std::string, std::string>& jar() { return jar_; }

 private:
  std::string service_;
  std::unique_ptr<httpclient::Client> client_;
  std::map<std::string, std::string> jar_;
};

// Returns a map by value. Reading an absent parameter through [] gives an empty string, which then
// fails the comparison.
std::map<std::string, std::string> QueryOf(const std::string& url) {
  auto q = url.find('?');
  return q == std::string::npos ? std::map<std::string, std::string>{}
                                : testsupport::ParseFormValues(url.substr(q + 1));
}

// 32 lower-case hex digits, that is 16 bytes. The state mismatch case below relies on there being
// no upper-case letters.
bool IsToken(const std::string& s) {
  return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Nothing is escaped, so the code and message must be free of quotes and backslashes. The final
// newline is part of the body.
std::string ErrorBody(std::string_view code, std::string_view message) {
  return R"({"error":{"code":")" + std::string(code) + R"(","message":")" + std::string(message) +
         "\"}}\n";
}

// The order of set-up matters: the service runs discovery in its constructor and needs the
// provider's address. The members are destroyed in reverse, so the provider outlives the service
// that uses it.
struct SigninTest : ::testing::Test {
  OIDCProvider provider;
  std::unique_ptr<SigninService> service;
  std::unique_ptr<Browser> browser;

  void SetUp() override {
    provider.Start();
    service = std::make_unique<SigninService>(provider.Issuer());
    browser = std::make_unique<Browser>(service->Base());
  }

  // Start, then the provider: the URL the provider sends the browser back to.
  std::string ToProviderAndBack(const std::string& next = "") {
    // `next` goes into the query as it is, so the caller must percent-encode it.
    Answer start = browser->Get("/auth/oidc/start" + (next.empty() ? "" : "?next=" + next));
    EXPECT_EQ(start.status, 302);
    Answer at_provider = browser->Get(start.Location());
    EXPECT_EQ(at_provider.status, 302) << at_provider.body;
    // The callback is returned but not opened. Its state cookie is in the jar by now, and a test
    // may change the URL or the jar before it goes on.
    return at_provider.Location();
  }
};

TEST_F(SigninTest, FullSignIn) {
  provider.Update([](auto& k) {
    k.claims["preferred_username"] = "alice";
    k.claims["name"] = "Alice";
    k.claims["email"] = "a@example.com";
  });
  // Taken before the request. Together with the time after it, this brackets the expiry, so a
  // second that passes in between does no harm.
  const int64_t before = base::NowUnix();
  Answer start = browser->Get("/auth/oidc/start?next=%2Fapps%3Fsort%3Dname");
  ASSERT_EQ(start.status, 302);
  ASSERT_TRUE(start.Location().starts_with(provider.Issuer() + "/authorize?")) << start.Location();
  auto q = QueryOf(start.Location());
  EXPECT_EQ(q["response_type"], "code");
  EXPECT_EQ(q["client_id"], "store-client");
  EXPECT_EQ(q["redirect_uri"], service->URL("/auth/oidc/callback"));
  EXPECT_EQ(q["scope"], "openid profile email");
  EXPECT_TRUE(IsToken(q["state"])) << q["state"];
  EXPECT_TRUE(IsToken(q["nonce"])) << q["nonce"];
  EXPECT_NE(q["state"], q["nonce"]);
  ASSERT_EQ(start.cookies.size(), 1u);
  EXPECT_EQ(start.cookies[0].name, "nimbro_store_client_oidc");
  EXPECT_EQ(start.cookies[0].attributes, "; Path=/; Max-Age=600; HttpOnly; SameSite=Lax");
  clientOIDCState state;
  // The state cookie is signed, not encrypted, and is opened here with the service's key. Its
  // state and nonce must be those sent to the provider, because the callback compares against
  // them.
  ASSERT_TRUE(service->auth.verifyJSON(start.cookies[0].value, state));
  EXPECT_EQ(state.State, q["state"]);
  EXPECT_EQ(state.Nonce, q["nonce"]);
  EXPECT_EQ(state.Next, "/apps?sort=name");
  EXPECT_GE(state.Expiry, before + 600);
  EXPECT_LE(state.Expiry, base::NowUnix() + 600);

  Answer at_provider = browser->Get(start.Location());
  ASSERT_EQ(at_provider.status, 302);
  ASSERT_TRUE(at_provider.Location().starts_with(service->URL("/auth/oidc/callback?")));

  Answer callback = browser->Get(at_provider.Location());
  ASSERT_EQ(callback.status, 302) << callback.body;
  EXPECT_EQ(callback.Location(), "/apps?sort=name");
  // One cookie for the new session, and one that removes the state cookie now that it has served.
  ASSERT_EQ(callback.cookies.size(), 2u);
  const SetCookie* session = callback.Cookie("nimbro_store_client_session");
  const SetCookie* cleared = callback.Cookie("nimbro_store_client_oidc");
  ASSERT_TRUE(session && cleared);
  // Max-Age is cut to whole seconds. An expiry set from a whole second while the clock is already
  // part-way through it leaves just under 1209600, written as 1209599.
  EXPECT_TRUE(session->attributes == "; Path=/; Max-Age=1209600; HttpOnly; SameSite=Lax" ||
              session->attributes == "; Path=/; Max-Age=1209599; HttpOnly; SameSite=Lax")
      << session->attributes;
  EXPECT_EQ(cleared->value, "");
  EXPECT_EQ(cleared->attributes, "; Path=/; Max-Age=0; HttpOnly; SameSite=Lax");
  clientSessionClaims claims;
  ASSERT_TRUE(service->auth.verifyJSON(session->value, claims));
  // The subject is the provider's own id for the user. The user id shown below comes from the
  // preferred username instead.
  EXPECT_EQ(claims.Subject, "user-1");
  EXPECT_EQ(claims.Issuer, provider.Issuer());

  Answer me = browser->Get("/api/client/v1/auth/me");
  EXPECT_EQ(me.status, 200);
  EXPECT_EQ(me.headers.Get("Content-Type"), "application/json");
  EXPECT_EQ(
      me.body,
      R"({"authenticated":true,"oidcEnabled":true,"user":{"id":"alice","displayName":"Alice",)"
      R"("email":"a@example.com","source":"oidc"}})"
      "\n");
  EXPECT_EQ(browser->Get("/api/client/v1/whoami").body, "alice");
  // The session cookie is sent here too, but no guard reads it on this route.
  EXPECT_EQ(browser->Get("/public/whoami").body, "local");
  // Exactly one call to each endpoint for the whole sign-in. The requests made since with the
  // session cookie did not go back to the provider.
  EXPECT_EQ(provider.Count("/token"), 1u);
  EXPECT_EQ(provider.Count("/jwks"), 1u);
  EXPECT_EQ(provider.Count("/userinfo"), 1u);

  Answer logout = browser->Do("POST", "/api/client/v1/auth/logout");
  EXPECT_EQ(logout.status, 200);
  EXPECT_EQ(logout.body, "{\"ok\":true}\n");
  ASSERT_EQ(logout.cookies.size(), 1u);
  EXPECT_EQ(logout.cookies[0].name, "nimbro_store_client_session");
  EXPECT_EQ(logout.cookies[0].attributes, "; Path=/; Max-Age=0; HttpOnly; SameSite=Lax");
  // The browser has dropped its cookie after the logout answer, so this request carries no session
  // and the guarded route answers 401 again.
  EXPECT_EQ(browser->Get("/api/client/v1/auth/me").body,
            "{\"authenticated\":false,\"oidcEnabled\":true}\n");
  EXPECT_EQ(browser->Get("/api/client/v1/whoami").status, 401);
}

TEST_F(SigninTest, NextIsKeptOnTheServicesOwnPages) {
  // Decoded, the refused targets are a full URL, a URL with two leading slashes that a browser
  // reads as another host, a path without a leading slash, and the sign-in route itself, which
  // would begin the sign-in anew. Each falls back to the start page, as an empty value does.
  const std::pair<std::string, std::string> cases[] = {
      {"", "/"},     {"https%3A%2F%2Fevil.example%2F", "/"}, {"%2F%2Fevil.example", "/"},
      {"apps", "/"}, {"%2Fauth%2Foidc%2Fstart", "/"},
  };
  for (const auto& [next, want] : cases) {
    Answer back = browser->Get(ToProviderAndBack(next));
    ASSERT_EQ(back.status, 302) << next << ": " << back.body;
    EXPECT_EQ(back.Location(), want) << next;
  }
}

// The header alone is enough, without any session, and the id is trimmed. It holds only for the
// request that carries it: the last call has neither header nor cookie and is refused.
TEST_F(SigninTest, HeaderIdentityWinsAndAuthMeShowsIt) {
  Answer me = browser->Get("/api/client/v1/auth/me",
                           {{"x-vq-user-id", " u-9 "}, {"x-vq-user-name", "Uma"}});
  EXPECT_EQ(me.body,
            R"({"authenticated":true,"oidcEnabled":true,"user":{"id":"u-9","displayName":"Uma",)"
            R"("source":"header"}})"
            "\n");
  EXPECT_EQ(browser->Get("/public/whoami", {{"x-vq-user-id", "u-9"}}).body, "u-9");
  EXPECT_EQ(browser->Get("/api/client/v1/whoami").status, 401);
}

// Each case runs a normal sign-in up to the callback, with one thing wrong at the provider or in
// the browser. It then checks the exact error, that no cookie is set, and whether the provider was
// called at all.
TEST_F(SigninTest, CallbackFailures) {
  using Knobs = OIDCProvider::Knobs;
  const int64_t now = base::NowUnix();
  struct Case {
    const char* name;
    std::function<void(Knobs&)> knobs;
    // Changes the callback URL and the browser's cookies before the callback.
    std::function<void(std::string& url, std::map<std::string, std::string>& jar)> tamper;
    int status;
    std::string code, message;
    bool provider_called;  // whether the token endpoint was reached
  };
  auto none = [](Knobs&) {};
  auto keep = [](std::string&, std::map<std::string, std::string>&) {};
  const clientAuth& auth = service->auth;
  // The cases follow the order of the checks. The first one also empties the jar and still expects
  // OIDC_DENIED, so an error from the provider is reported before the state cookie is looked for.
  const Case cases[] = {
      {"provider error", [](Knobs& k) { k.authorize_error = "access_denied"; },
       [](std::string&, std::map<std::string, std::string>& jar) { jar.clear(); }, 401,
       "OIDC_DENIED", "access_denied", false},
      {"no state cookie", none,
       [](std::string&, std::map<std::string, std::string>& jar) { jar.clear(); }, 400,
       "OIDC_STATE_MISSING", "Missing Nimbro OIDC state", false},
      {"state cookie not signed by us", none,
       [](std::string&, std::map<std::string, std::string>& jar) {
         std::string& v = jar["nimbro_store_client_oidc"];
         // Always changes the character, whatever it was. It lies in the payload, so the signature
         // no longer fits.
         v[2] = v[2] == 'x' ? 'y' : 'x';
       },
       400, "OIDC_STATE_INVALID", "Invalid Nimbro OIDC state", false},
      {"state cookie expired", none,
       [&](std::string& url, std::map<std::string, std::string>& jar) {
         std::string state = QueryOf(url)["state"];
         // Signed with the right key and holding the state from the URL, so the expiry two seconds
         // ago is the only thing wrong.
         jar["nimbro_store_client_oidc"] = auth.signJSON(
             json::object{{"state", state}, {"nonce", "n"}, {"next", "/"}, {"exp", now - 2}});
       },
       400, "OIDC_STATE_INVALID", "Invalid Nimbro OIDC state", false},
      {"state mismatch", none,
       [](std::string& url, std::map<std::string, std::string>&) {
         // Overwrites the first character of the state. The tokens have only lower-case hex
         // digits, so Z is sure to differ.
         url.replace(url.find("state=") + 6, 1, "Z");
       },
       400, "OIDC_STATE_MISMATCH", "Nimbro OIDC state mismatch", false},
      {"exchange fails", [](Knobs& k) { k.token_status = 503; }, keep, 401, "OIDC_EXCHANGE_FAILED",
       "Nimbro OIDC code exchange failed", true},
      {"code of another sign-in", none,
       [](std::string& url, std::map<std::string, std::string>&) {
         // The state is left intact, so the callback gets as far as the exchange, and it is the
         // provider that refuses the code.
         url.replace(url.find("code=") + 5, 5, "nope-");
       },
       401, "OIDC_EXCHANGE_FAILED", "Nimbro OIDC code exchange failed", true},
      {"no ID token", [](Knobs& k) { k.omit_id_token = true; }, keep, 401, "OIDC_TOKEN_MISSING",
       "Nimbro OIDC token is missing", true},
      {"ID token not a text", [](Knobs& k) { k.id_token_override = json::value(17); }, keep, 401,
       "OIDC_TOKEN_MISSING", "Nimbro OIDC token is missing", true},
      {"bad signature", [](Knobs& k) { k.sign_with_other_key = true; }, keep, 401,
       "OIDC_TOKEN_INVALID", "Nimbro OIDC token is invalid", true},
      {"unsigned token",
       [](Knobs& k) {
         k.id_token_override = testsupport::UnsignedToken(json::object{{"sub", "x"}});
       },
       keep, 401, "OIDC_TOKEN_INVALID", "Nimbro OIDC token is invalid", true},
      {"wrong audience", [](Knobs& k) { k.claims["aud"] = "someone-else"; }, keep, 401,
       "OIDC_TOKEN_INVALID", "Nimbro OIDC token is invalid", true},
      {"wrong issuer", [](Knobs& k) { k.claims["iss"] = "https://impostor.example"; }, keep, 401,
       "OIDC_TOKEN_INVALID", "Nimbro OIDC token is invalid", true},
      {"expired token", [=](Knobs& k) { k.claims["exp"] = now - 120; }, keep, 401,
       "OIDC_TOKEN_INVALID", "Nimbro OIDC token is invalid", true},
      {"wrong nonce", [](Knobs& k) { k.claims["nonce"] = "not-the-one"; }, keep, 401,
       "OIDC_NONCE_MISMATCH", "Nimbro OIDC nonce mismatch", true},
      {"no nonce", [](Knobs& k) { k.drop_claims = {"nonce"}; }, keep, 401, "OIDC_NONCE_MISMATCH",
       "Nimbro OIDC nonce mismatch", true},
      {"claim of the wrong type", [](Knobs& k) { k.claims["email_verified"] = "yes"; }, keep, 401,
       "OIDC_CLAIMS_INVALID", "Nimbro OIDC claims are invalid", true},
      {"no user id",
       [](Knobs& k) {
         // The subject has to go from both places. If only the ID token lacked it, the merge would
         // take the one from the user info and the sign-in would succeed.
         k.drop_claims = {"sub"};
         k.userinfo_claims["sub"] = "";
       },
       keep, 401, "OIDC_ID_MISSING", "Nimbro OIDC user id is missing", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    provider.Update([&](Knobs& k) {
      // The provider is shared by all cases, so its knobs go back to their defaults before each
      // one. Otherwise an earlier fault would hide the one under test.
      k = Knobs{};
      c.knobs(k);
    });
    // No state or session cookie of an earlier case may take part.
    browser->jar().clear();
    std::string url = ToProviderAndBack();
    ASSERT_TRUE(url.starts_with(service->URL("/auth/oidc/callback?"))) << url;
    c.tamper(url, browser->jar());
    // Counted after the visit to the provider, so the differences below come from the callback
    // alone.
    const size_t token_calls = provider.Count("/token");
    const size_t all_calls = provider.Requests().size();
    Answer back = browser->Get(url);
    EXPECT_EQ(back.status, c.status);
    EXPECT_EQ(back.body, ErrorBody(c.code, c.message));
    // A failed callback sets nothing, not even the cookie that clears the state.
    EXPECT_TRUE(back.cookies.empty()) << back.cookies.size();
    if (c.provider_called) {
      EXPECT_EQ(provider.Count("/token"), token_calls + 1);
    } else {
      // When the fault shows in the URL or the cookie, the provider must not be contacted at all,
      // so every kind of request is counted.
      EXPECT_EQ(provider.Requests().size(), all_calls);
    }
    EXPECT_EQ(browser->Get("/api/client/v1/whoami").status, 401);
  }
}

TEST_F(SigninTest, UserInfoFillsBlankClaims) {
  provider.Update([](auto& k) {
    k.userinfo_claims = json::object{{"preferred_username", "bob"},
                                     {"name", "Bob"},
                                     {"email", "b@example.com"},
                                     {"picture", "https://img.example/b.png"}};
  });
  ASSERT_EQ(browser->Get(ToProviderAndBack()).status, 302);
  EXPECT_EQ(browser->Get("/api/client/v1/auth/me").body,
            R"({"authenticated":true,"oidcEnabled":true,"user":{"id":"bob","displayName":"Bob",)"
            R"("email":"b@example.com","avatarUrl":"https://img.example/b.png","source":"oidc"}})"
            "\n");

  // A failing user-info endpoint is no error: the ID token's claims alone.
  provider.Update([](auto& k) { k.userinfo_status = 500; });
  // Without this the earlier session would still be in the jar, and a failed sign-in could pass
  // for a good one.
  browser->jar().clear();
  ASSERT_EQ(browser->Get(ToProviderAndBack()).status, 302);
  // With no preferred username from either place, the id falls back to the subject of the ID
  // token.
  EXPECT_EQ(browser->Get("/api/client/v1/whoami").body, "user-1");

  // User info about another subject is not used.
  provider.Update([](auto& k) {
    k.userinfo_status = 200;
    k.userinfo_claims = json::object{{"sub", "user-2"}, {"preferred_username", "mallory"}};
  });
  browser->jar().clear();
  ASSERT_EQ(browser->Get(ToProviderAndBack()).status, 302);
  EXPECT_EQ(browser->Get("/api/client/v1/whoami").body, "user-1");
}

TEST_F(SigninTest, SignInsRunSideBySide) {
  constexpr int kBrowsers = 4;
  // Sized before the threads start. Each thread writes only its own element and the reads come
  // after the joins, so no lock is needed.
  std::vector<std::string> seen(kBrowsers);
  std::vector<std::thread> threads;
  for (int i = 0; i < kBrowsers; ++i) {
    // `i` is captured by value, because the loop goes on changing it while the threads run. Each
    // browser asks for its own next page, /0 to /3, so states mixed up between sign-ins would show
    // as a wrong Location.
    threads.emplace_back([&, i] {
      Browser own(service->Base());
      Answer start = own.Get("/auth/oidc/start?next=%2F" + std::to_string(i));
      // The inner call is the provider's answer and the outer one the callback.
      Answer back = own.Get(own.Get(start.Location()).Location());
      if (back.status == 302 && back.Location() == "/" + std::to_string(i)) {
        seen[i] = own.Get("/api/client/v1/whoami").body;
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kBrowsers; ++i) EXPECT_EQ(seen[i], "user-1") << i;
}

// One sign-in of a fresh browser through a service in front of the provider (started here): the
// callback's answer and whom the service then takes the browser for.
struct SignedIn {
  Answer back;
  std::string whoami;
};
SignedIn SignInAgainst(OIDCProvider& provider) {
  // The caller sets the knobs first and must not have started the provider. The service and
  // browser end with this function, while the provider lives on for the caller's counts.
  provider.Start();
  SigninService service(provider.Issuer());
  Browser browser(service.Base());
  Answer start = browser.Get("/auth/oidc/start");
  Answer back = browser.Get(browser.Get(start.Location()).Location());
  return {back, browser.Get("/api/client/v1/whoami").body};
}

TEST(SigninProviderTest, ProviderWithoutUserInfoEndpoint) {
  OIDCProvider provider;
  provider.Update([](auto& k) {
    k.userinfo_endpoint = false;
    k.claims["preferred_username"] = "carol";
  });
  SignedIn in = SignInAgainst(provider);
  ASSERT_EQ(in.back.status, 302) << in.back.body;
  EXPECT_EQ(in.back.Location(), "/");
  EXPECT_EQ(in.whoami, "carol");
  // The discovery document offers no such endpoint, and the ID token's claims suffice for the
  // identity.
  EXPECT_EQ(provider.Count("/userinfo"), 0u);
}

// A provider whose token endpoint takes the client's credentials in the form body only, and says
// so in its discovery document.
TEST(SigninProviderTest, ProviderThatTakesOnlyClientSecretPost) {
  OIDCProvider provider;
  provider.Update([](auto& k) {
    k.token_auth = "post";
    k.discovery_extra["token_endpoint_auth_methods_supported"] =
        boost::json::array{"client_secret_post"};
    k.claims["preferred_username"] = "dora";
  });
  SignedIn in = SignInAgainst(provider);
  ASSERT_EQ(in.back.status, 302) << in.back.body;
  EXPECT_EQ(in.whoami, "dora");
  auto reqs = provider.Requests();
  // Finds the first token request. It already has the credentials in the body and no Authorization
  // header, so the method was taken from the discovery document and not found by trial.
  auto token =
      std::find_if(reqs.begin(), reqs.end(), [](const auto& r) { return r.path == "/token"; });
  ASSERT_NE(token, reqs.end());
  EXPECT_EQ(token->Header("Authorization"), "");
  EXPECT_NE(token->body.find("client_secret="), std::string::npos);
}

TEST(SigninProviderTest, SecureCookiesWithAnHTTPSRedirectURL) {
  OIDCProvider provider;
  provider.Start();
  SigninService secure(provider.Issuer(), "https://store.example/auth/oidc/callback");
  Browser browser(secure.Base());
  Answer start = browser.Get("/auth/oidc/start");
  ASSERT_EQ(start.status, 302);
  EXPECT_EQ(QueryOf(start.Location())["redirect_uri"], "https://store.example/auth/oidc/callback");
  ASSERT_EQ(start.cookies.size(), 1u);
  EXPECT_EQ(start.cookies[0].attributes, "; Path=/; Max-Age=600; HttpOnly; Secure; SameSite=Lax");
  Answer logout = browser.Do("POST", "/api/client/v1/auth/logout");
  ASSERT_EQ(logout.cookies.size(), 1u);
  EXPECT_EQ(logout.cookies[0].attributes, "; Path=/; Max-Age=0; HttpOnly; Secure; SameSite=Lax");
}

TEST(SigninOffTest, RoutesAndSessions) {
  // The empty issuer turns sign-in off. The guard then lets everyone through as "local", and the
  // two sign-in routes answer a plain 404 and not a JSON error.
  SigninService service("");
  Browser browser(service.Base());
  EXPECT_EQ(browser.Get("/api/client/v1/auth/me").body,
            "{\"authenticated\":false,\"oidcEnabled\":false}\n");
  for (const char* path : {"/auth/oidc/start?next=/", "/auth/oidc/callback?code=x&state=y"}) {
    Answer a = browser.Get(path);
    EXPECT_EQ(a.status, 404) << path;
    EXPECT_EQ(a.body, "404 page not found\n") << path;
    EXPECT_EQ(a.headers.Get("Content-Type"), "text/plain; charset=utf-8") << path;
    EXPECT_TRUE(a.cookies.empty());
  }
  EXPECT_EQ(browser.Get("/api/client/v1/whoami").body, "local");

  // A session from an earlier run with the same key still counts.
  json::object claims{{"uid", "dave"}, {"name", "Dave"}, {"exp", base::NowUnix() + 60}};
  // Signed with the service's own key and planted in the jar. Sessions are read even while sign-in
  // is off, so the user changes from "local" to dave.
  browser.jar()["nimbro_store_client_session"] = service.auth.signJSON(claims);
  EXPECT_EQ(browser.Get("/api/client/v1/auth/me").body,
            R"({"authenticated":true,"oidcEnabled":false,"user":{"id":"dave","displayName":"Dave",)"
            R"("source":"oidc"}})"
            "\n");
  EXPECT_EQ(browser.Get("/api/client/v1/whoami").body, "dave");
}

// The built service with sign-in on: its own route table and identity guard around the routes.
std::map<std::string, std::string> ServiceEnv(const OIDCProvider& provider, std::string addr) {
  // No CLIENT_OIDC_ENABLED is set: these settings are enough to turn sign-in on. The redirect URL
  // ends in a slash on purpose, and the test below expects it to be sent without one.
  return {{"CLIENT_ADDR", addr},
          {"CLIENT_OIDC_ISSUER_URL", provider.Issuer()},
          {"CLIENT_OIDC_CLIENT_ID", provider.options().client_id},
          {"CLIENT_OIDC_CLIENT_SECRET", provider.options().client_secret},
          {"CLIENT_OIDC_REDIRECT_URL", "http://" + addr + "/auth/oidc/callback/"}};
}

TEST(SigninServiceTest, SignInThroughTheService) {
  OIDCProvider provider;
  provider.Update([](auto& k) { k.claims["preferred_username"] = "erin"; });
  provider.Start();
  // The redirect URL must name the port before the process starts, so a free one is picked in
  // advance instead of letting the service choose.
  const std::string addr = "127.0.0.1:" + std::to_string(testsupport::FreePort());
  testsupport::Service service({.env = ServiceEnv(provider, addr)});
  ASSERT_TRUE(service.Start()) << service.Stderr();
  Browser browser("http://" + addr);

  EXPECT_EQ(browser.Get("/api/client/v1/auth/me").body,
            "{\"authenticated\":false,\"oidcEnabled\":true}\n");
  Answer guarded = browser.Get("/api/client/v1/settings");
  EXPECT_EQ(guarded.status, 401);
  EXPECT_EQ(guarded.body, ErrorBody("CLIENT_AUTH_REQUIRED", "Nimbro OIDC login is required"));
  // The catalogue and image routes are behind the same guard, for HEAD as for GET.
  for (const char* path : {"/api/client/v1/apps", "/api/client/v1/apps/1",
                           "/api/client/v1/apps/1/versions", "/api/client/v1/assets/1"}) {
    EXPECT_EQ(browser.Get(path).body,
              ErrorBody("CLIENT_AUTH_REQUIRED", "Nimbro OIDC login is required"))
        << path;
    // A HEAD answer has no body, so only the status can be compared.
    EXPECT_EQ(browser.Do("HEAD", path).status, 401) << path;
  }

  Answer start = browser.Get("/auth/oidc/start?next=%2Fsettings");
  ASSERT_EQ(start.status, 302) << start.body;
  EXPECT_EQ(QueryOf(start.Location())["redirect_uri"], "http://" + addr + "/auth/oidc/callback");
  Answer back = browser.Get(browser.Get(start.Location()).Location());
  ASSERT_EQ(back.status, 302) << back.body;
  EXPECT_EQ(back.Location(), "/settings");
  EXPECT_EQ(back.cookies.size(), 2u);

  EXPECT_EQ(browser.Get("/api/client/v1/settings").status, 200);
  Answer me = browser.Get("/api/client/v1/auth/me");
  EXPECT_EQ(me.body,
            R"({"authenticated":true,"oidcEnabled":true,"user":{"id":"erin","displayName":"erin",)"
            R"("source":"oidc"}})"
            "\n");
  EXPECT_EQ(browser.Do("POST", "/api/client/v1/auth/logout").status, 200);
  EXPECT_EQ(browser.Get("/api/client/v1/settings").status, 401);
}

TEST(SigninServiceTest, StartUpFailsWhenSignInCannotBeSetUp) {
  OIDCProvider impostor;
  impostor.Update([](auto& k) { k.discovery_issuer = "https://impostor.example"; });
  impostor.Start();
  const std::string addr = "127.0.0.1:" + std::to_string(testsupport::FreePort());
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string stop_line;
  };
  auto incomplete = ServiceEnv(impostor, addr);
  incomplete.erase("CLIENT_OIDC_CLIENT_SECRET");
  // Sign-in is asked for outright while its secret is missing. The service must then stop, not run
  // on without sign-in.
  incomplete["CLIENT_OIDC_ENABLED"] = "true";
  const Case cases[] = {
      {"issuer mismatch", ServiceEnv(impostor, addr),
       "Store client stopped: create client: initialize client OIDC provider: "},
      {"no client secret", incomplete,
       "Store client stopped: create client: client OIDC is enabled but issuer, client id, or "
       "client secret is missing"},
  };
  for (const Case& c : cases) {
    // The process is meant to end by itself, so Start must not wait for it to become ready. Wait
    // then gives the exit code, which has to be 1.
    testsupport::Service service({.env = c.env, .wait_ready = false});
    ASSERT_TRUE(service.Start()) << c.name;
    EXPECT_EQ(service.Wait(), 1) << c.name << ": " << service.Stderr();
    // Only the beginning of the message is fixed for the issuer mismatch, since the provider
    // library's own error text follows it.
    EXPECT_TRUE(base::Contains(service.Stderr(), c.stop_line))
        << c.name << ": " << service.Stderr();
  }
}

}  // namespace
}  // namespace clientserver
