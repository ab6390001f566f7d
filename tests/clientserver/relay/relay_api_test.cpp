// The comment, outdated-mark and chat routes over real HTTP: the built service relays to a
// stand-in source that records what it receives. Upstream paths, headers and bodies of every
// route, the answer passed back (as JSON, within 1 MiB), the request body limits, the device
// gate, the lookups and their refusals, and the failures of the transport.
#include <gtest/gtest.h>

#include <algorithm>

#include "clientserver/relay/relay_headers.hpp"
#include "relay_fixture.hpp"
#include "support/body_encoding.hpp"
#include "support/free_port.hpp"

namespace {

using relaytest::ExpectError;
using relaytest::Fields;
using relaytest::PeerRequest;
using relaytest::PeerResponse;
using relaytest::Relay;
using relaytest::RelayStore;
using relaytest::SourceStandIn;

constexpr size_t kMiB = 1048576;

// The rows behind ids_ are made once and treated as fixed. A test that needs another user or
// setting adds its own rows instead of changing these, so the tests do not depend on their order.
class RelayAPI : public relaytest::RelaySuite {
 protected:
  static void SetUpTestSuite() {
    StartService();
    // A failed ASSERT inside StartService returns only from StartService, not from here. In that
    // case svc_ is already set but store_ is still null, and the lines below would dereference it.
    if (!svc_ || !store_) return;
    // The group codes are untidy on purpose: a leading blank, lower case, a code of the wrong form
    // and a repeat. The chat routes are expected to send them as "AB12CD,XY34ZZ": " ab12cd" is
    // trimmed and raised to upper case, "bad" is dropped, and the second "AB12CD" is merged with
    // the first.
    ids_.source = store_->Source({.url = source_->SubscriptionURL(),
                                  .password = "pw-1",
                                  .group_codes = R"([" ab12cd","XY34ZZ","bad","AB12CD"])"});
    ids_.app = store_->App(ids_.source, "42");
    ids_.no_comments = store_->App(ids_.source, "43", /*comments_enabled=*/false);
    // An external id of blanks only counts as missing, so routes on this app end in 422 before the
    // source is contacted.
    ids_.blank_external = store_->App(ids_.source, "  ");
    // Chat needs both flags. This source has chat_available off and the chat_off source has
    // chat_enabled off, so that either one alone is shown to give CHAT_DISABLED.
    ids_.no_chat =
        store_->Source({.url = source_->peer().URL("/store/nochat"), .chat_available = false});
    ids_.no_chat_app = store_->App(ids_.no_chat, "50");
    ids_.chat_off =
        store_->Source({.url = source_->peer().URL("/store/off"), .chat_enabled = false});
    // Same URL and same external id as alice's rows, so the owner is what sets them apart. A
    // lookup that ignored the user would find these rows for alice, and the 404 tests would fail.
    ids_.bob_source = store_->Source({.user = "bob", .url = source_->SubscriptionURL()});
    ids_.bob_app = store_->App(ids_.bob_source, "42");
    // The blank in the host makes the URL unusable. The row can still be stored, so the refusal
    // has to come when the relay builds the upstream address.
    ids_.bad_url = store_->Source({.url = "http://bad host/x"});
    ids_.bad_url_app = store_->App(ids_.bad_url, "1");
    // The suite starts no server on this port, so a connection attempt fails. This gives the
    // transport error without waiting for a timeout.
    ids_.down = store_->Source(
        {.url = "http://127.0.0.1:" + std::to_string(testsupport::FreePort()) + "/store"});
    ids_.down_app = store_->App(ids_.down, "1");
  }
  static std::string App(int64_t id) { return "/apps/" + std::to_string(id); }
  // The result begins with "?", so it has to be the last piece of a path that has no query yet.
  static std::string Src(int64_t id) { return "?sourceId=" + std::to_string(id); }

  // Written in SetUpTestSuite and only read by the tests. RelayStore returns 0 for a row that
  // could not be saved, so a 0 in here points to a failed setup and leads to INVALID_ID or
  // INVALID_SOURCE_ID answers later.
  static inline struct {
    int64_t source, app, no_comments, blank_external, no_chat, no_chat_app, chat_off, bob_source,
        bob_app, bad_url, bad_url_app, down, down_app;
  } ids_{};
};

// Sends one request per table row and checks the single upstream request it leads to. The table
// also fixes what is rebuilt and what is copied: ids are parsed and written anew ("007" becomes 7,
// "+5" becomes 5), and a comment body is decoded and encoded again, which escapes "<" and ">" and
// drops the empty displayName. Bodies of outdated marks and chat messages pass byte for byte, even
// when they are not JSON.
TEST_F(RelayAPI, EveryRouteReachesItsUpstreamPathUnderThePseudonym) {
  struct Case {
    std::string method, path, body;
    std::string up_method, up_path, up_body;
    // True for routes that must carry the group codes; the others must not have that header at
    // all.
    bool chat;
  };
  const std::string a = App(ids_.app), s = Src(ids_.source);
  const Case cases[] = {
      {"GET", a + "/comments?page=2", "", "GET", "/store/api/v1/apps/42/comments", "", false},
      {"POST", a + "/comments", R"({"body":"<hi>","parentId":0,"displayName":""})", "POST",
       "/store/api/v1/apps/42/comments", R"({"body":"\u003chi\u003e","parentId":0})", false},
      {"DELETE", a + "/comments/007", "", "DELETE", "/store/api/v1/comments/7", "", false},
      {"POST", a + "/outdated-marks", "not json at all", "POST",
       "/store/api/v1/apps/42/outdated-marks", "not json at all", false},
      {"DELETE", a + "/outdated-marks", "", "DELETE", "/store/api/v1/apps/42/outdated-marks", "",
       false},
      {"POST", a + "/chat", R"({"text":"hi"})", "POST", "/store/api/v1/apps/42/chat",
       R"({"text":"hi"})", true},
      {"GET", "/chat/conversations" + s, "", "GET", "/store/api/v1/chat/conversations", "", true},
      {"GET", "/chat/conversations/5/messages" + s, "", "GET",
       "/store/api/v1/chat/conversations/5/messages", "", true},
      {"POST", "/chat/conversations/+5/messages" + s, "raw bytes", "POST",
       "/store/api/v1/chat/conversations/5/messages", "raw bytes", true},
      // The read carries no body, whatever the browser sent, but still the JSON content type.
      {"POST", "/chat/conversations/5/read" + s, R"({"x":1})", "POST",
       "/store/api/v1/chat/conversations/5/read", "", true},
      {"DELETE", "/chat/conversations/5" + s, "", "DELETE", "/store/api/v1/chat/conversations/5",
       "", true},
  };
  // The pseudonym is derived from the source's URL and the user id, so the expected value is
  // computed with the service's own function from the same two inputs.
  const std::string pseudonym =
      clientserver::pseudonymousClientUserID(source_->SubscriptionURL(), "alice");
  // Guards the header check below: if the user id had no part in the result, that check would pass
  // for a wrong user as well.
  EXPECT_NE(pseudonym, clientserver::pseudonymousClientUserID(source_->SubscriptionURL(), "bob"));
  // What the browser sends beyond the identity must not travel on.
  const Fields browser = {{"Cookie", "client_session=secret"},
                          {"Accept-Language", "zh-CN,zh;q=0.9"},
                          {"Last-Event-ID", "17"},
                          {"Authorization", "Bearer browser"},
                          {"Content-Type", "text/plain"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    size_t before = source_->Count();
    auto r = Relay(*svc_, c.method, c.path, c.body, browser);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body, "{\"ok\":true}");
    auto got = source_->Since(before);
    // ASSERT rather than EXPECT, because got[0] is read next and must exist. A count of 2 would
    // mean that the relay repeated the request.
    ASSERT_EQ(got.size(), 1u);
    const PeerRequest& up = got[0];
    EXPECT_EQ(up.method, c.up_method);
    EXPECT_EQ(up.target, c.up_path);  // no query string passes
    EXPECT_EQ(up.body, c.up_body);
    EXPECT_EQ(up.Header("X-Nimbro-Client-User-ID"), pseudonym);
    // Accept-Language is zh-CN here, so it decides the default display name although the header
    // itself must stay behind, as the list at the end of the loop checks.
    EXPECT_EQ(up.Header("X-Nimbro-Client-Display-Name"), "Pindle用户");
    EXPECT_EQ(up.Header("X-Nimbro-Client-Device-ID"), "dev-1");
    EXPECT_EQ(up.Header("X-Nimbro-Client-Proxy"), "nimbro-appstore-client");
    EXPECT_EQ(up.Header("X-Source-Password"), "pw-1");
    // Comparing the whole list also catches a second value: the browser's text/plain must be
    // replaced, not joined. For GET and DELETE the list must be empty.
    EXPECT_EQ(up.HeaderValues("Content-Type"), c.up_method == "POST"
                                                   ? std::vector<std::string>{"application/json"}
                                                   : std::vector<std::string>{});
    if (c.chat) {
      EXPECT_EQ(up.HeaderValues("X-Group-Codes"), std::vector<std::string>{"AB12CD,XY34ZZ"});
    } else {
      EXPECT_FALSE(up.HasHeader("X-Group-Codes"));
    }
    for (const char* never : {"Cookie", "Accept-Language", "Last-Event-ID", "Authorization",
                              "x-vq-user-id", "x-vq-device-id"}) {
      EXPECT_FALSE(up.HasHeader(never)) << never;
    }
  }
}

// The user's own setting comes first, without its outer blanks: "  Carol C " is sent as "Carol C"
// even with zh-CN. Without a setting, a Chinese entry in Accept-Language selects the Chinese
// default. It need not come first and may be written with an underscore, as in "de, zh_TW". Other
// languages, or none, give the English default.
TEST_F(RelayAPI, DisplayNameComesFromTheSettingOrTheLanguage) {
  store_->Setting("carol", "comment_display_name", "  Carol C ");
  // Sources belong to a user, so carol needs a source and an app of her own; with alice's app she
  // would get a 404 and no name would be sent.
  int64_t carol = store_->Source({.user = "carol", .url = source_->SubscriptionURL()});
  int64_t app = store_->App(carol, "42");
  struct Case {
    std::string user, language, want;
  } cases[] = {
      {"carol", "zh-CN", "Carol C"},
      {"alice", "en-US,en", "Pindle user"},
      {"alice", "", "Pindle user"},
      {"alice", "de, zh_TW", "Pindle用户"},
  };
  for (const auto& c : cases) {
    int64_t id = c.user == "carol" ? app : ids_.app;
    size_t before = source_->Count();
    Fields h;
    // An empty language stands for a request without the header, not for a header with an empty
    // value.
    if (!c.language.empty()) h.emplace_back("Accept-Language", c.language);
    auto r = Relay(*svc_, "GET", App(id) + "/comments", "", h, c.user);
    EXPECT_EQ(r.status, 200) << r.body;
    auto got = source_->Since(before);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Header("X-Nimbro-Client-Display-Name"), c.want) << c.user << c.language;
  }
}

// The relay keeps the source's status and body but writes its own headers. The source's type is
// dropped even when it is text/html, and an answer without a type is marked as JSON too.
TEST_F(RelayAPI, TheSourcesAnswerPassesAsJSONWithItsStatusAndBody) {
  struct Case {
    int status;
    std::string content_type, body;
  } cases[] = {
      {200, "application/json; charset=utf-8", R"({"comments":[]})"},
      {201, "", R"({"id":9})"},
      // A page from the source cannot run script on the service's origin.
      {404, "text/html", "<script>alert(1)</script>"},
      {401, "application/json", R"({"error":"password"})"},
      {500, "text/plain", ""},
  };
  struct Route {
    std::string method, path, upstream;
    bool errors_only;  // the event stream route relays only error answers this way
  };
  const Route routes[] = {
      {"GET", App(ids_.app) + "/comments", "/store/api/v1/apps/42/comments", false},
      {"POST", App(ids_.app) + "/comments", "/store/api/v1/apps/42/comments", false},
      {"GET", "/chat/events" + Src(ids_.source), "/store/api/v1/chat/events", true},
  };
  for (const auto& c : cases) {
    for (const Route& route : routes) {
      // Leaves the 404, 401 and 500 cases for the event route, because a success there would open
      // a stream instead of giving one finished answer.
      if (route.errors_only && c.status < 300) continue;
      SCOPED_TRACE(std::to_string(c.status) + " " + route.method + " " + route.path);
      // Capturing c by reference is sound here because the cases array outlives the requests of
      // this test, and the next SetUp removes the answer before another test can reach it.
      source_->SetAnswer(route.upstream, [&c](const PeerRequest&, PeerResponse& w) {
        w.status = c.status;
        if (!c.content_type.empty()) w.SetHeader("Content-Type", c.content_type);
        w.SetHeader("Set-Cookie", "source=1");
        w.SetHeader("X-Source-Extra", "1");
        w.body = c.body;
      });
      // The POST route decodes the comment before relaying it, so it needs a valid body; without
      // one it would answer 400 and the source's answer would not be seen.
      auto r =
          Relay(*svc_, route.method, route.path, route.method == "POST" ? R"({"body":"x"})" : "");
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.body, c.body);
      // Exactly one value is expected. A source type passed on beside the relay's own would make
      // this list longer and fail.
      EXPECT_EQ(r.headers.Values("Content-Type"), std::vector<std::string>{"application/json"});
      EXPECT_EQ(r.headers.Get("X-Content-Type-Options"), "nosniff");
      EXPECT_FALSE(r.headers.Has("Set-Cookie"));
      EXPECT_FALSE(r.headers.Has("X-Source-Extra"));
    }
  }
  // The chat relay passes answers the same way.
  source_->SetAnswer("/store/api/v1/chat/conversations", [](const PeerRequest&, PeerResponse& w) {
    w.status = 403;
    w.SetHeader("Content-Type", "text/html");
    w.body = "<p>no</p>";
  });
  auto chat = Relay(*svc_, "GET", "/chat/conversations" + Src(ids_.source));
  EXPECT_EQ(chat.status, 403);
  EXPECT_EQ(chat.body, "<p>no</p>");
  EXPECT_EQ(chat.ContentType(), "application/json");
  EXPECT_EQ(chat.headers.Get("X-Content-Type-Options"), "nosniff");
}

// The bound is inclusive: 1048576 bytes pass and 1048577 do not. The gzip cases show that the
// decoded size counts: 4 MiB of one repeated letter is far below 1 MiB on the wire and must still
// be refused.
TEST_F(RelayAPI, AnswersAreBoundedAt1MiBAfterDecoding) {
  struct Case {
    size_t size;
    bool gzip;
    bool relayed;
  } cases[] = {
      {kMiB, false, true}, {kMiB + 1, false, false}, {kMiB, true, true}, {4 * kMiB, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.gzip ? " gzip" : ""));
    source_->SetAnswer("/store/api/v1/apps/42/comments", [&c](const PeerRequest&, PeerResponse& w) {
      w.body = std::string(c.size, 'x');
      // Has to follow the assignment of the body, since it is that body which is to be compressed.
      if (c.gzip) w.Gzip();
    });
    auto r = Relay(*svc_, "GET", App(ids_.app) + "/comments");
    if (c.relayed) {
      EXPECT_EQ(r.status, 200);
      EXPECT_EQ(r.body.size(), c.size);
    } else {
      ExpectError(r, 502, "SOURCE_RESPONSE_TOO_LARGE", "Source response is too large");
    }
  }
  // An error answer to the event stream request is held to the same bound.
  for (size_t size : {kMiB, kMiB + 1}) {
    SCOPED_TRACE("events " + std::to_string(size));
    source_->SetAnswer("/store/api/v1/chat/events", [size](const PeerRequest&, PeerResponse& w) {
      w.status = 403;
      w.body = std::string(size, 'x');
    });
    auto r = Relay(*svc_, "GET", "/chat/events" + Src(ids_.source));
    if (size == kMiB) {
      // At the limit the source's own 403 comes through. One byte more and the answer becomes the
      // relay's 502, so the source's status is lost along with its body.
      EXPECT_EQ(r.status, 403);
      EXPECT_EQ(r.body.size(), size);
    } else {
      ExpectError(r, 502, "SOURCE_RESPONSE_TOO_LARGE", "Source response is too large");
    }
  }
}

// Outdated marks take up to 4096 bytes and the chat routes up to 1048576, both inclusive: 4096 is
// relayed and 4097 refused. An oversized body is refused whole and not cut to fit, so the source
// receives nothing.
TEST_F(RelayAPI, RequestBodyLimits) {
  struct Case {
    std::string path;
    size_t size;
    int status;  // 200: relayed whole
  } cases[] = {
      {App(ids_.app) + "/outdated-marks", 4096, 200},
      {App(ids_.app) + "/outdated-marks", 4097, 413},
      {App(ids_.app) + "/chat", kMiB, 200},
      {App(ids_.app) + "/chat", kMiB + 1, 413},
      {"/chat/conversations/5/messages" + Src(ids_.source), kMiB, 200},
      {"/chat/conversations/5/messages" + Src(ids_.source), kMiB + 1, 413},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.size));
    size_t before = source_->Count();
    // A run of the letter b is not JSON, so the 200 cases also show that these routes do not parse
    // what they relay.
    auto r = Relay(*svc_, "POST", c.path, std::string(c.size, 'b'));
    auto got = source_->Since(before);
    if (c.status == 200) {
      EXPECT_EQ(r.status, 200) << r.body;
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].body.size(), c.size);
    } else {
      ExpectError(r, 413, "REQUEST_TOO_LARGE", "Request body is too large");
      EXPECT_TRUE(got.empty());
    }
  }
  // A comment is JSON: too long, two values or a wrong member are all INVALID_JSON.
  for (std::string body : {"{\"body\":\"" + std::string(kMiB, 'c') + "\"}",
                           std::string(R"({"body":"a"} {"body":"b"})"),
                           std::string(R"({"body":"a","author":"me"})"), std::string("not json")}) {
    size_t before = source_->Count();
    auto r = Relay(*svc_, "POST", App(ids_.app) + "/comments", body);
    // The first body is 9 + 1048576 + 2 = 1048587 bytes long. It is over the limit but gets 400,
    // not the 413 of the raw routes, because on this route the limit is part of reading the JSON.
    ExpectError(r, 400, "INVALID_JSON", "Invalid JSON request body");
    EXPECT_EQ(source_->Count(), before);
  }
}

// A request passes the gate only with a user and a device. The user "local" is refused like an
// absent one, and a device of blanks counts as none. The code is the same throughout while the
// message names the feature, so the cases carry the message.
TEST_F(RelayAPI, TheGateNeedsAPlatformUserOnADevice) {
  struct Case {
    std::string method, path, user, device, message;
  } cases[] = {
      {"GET", App(ids_.app) + "/comments", "", "dev-1", "Comments require the app store client"},
      {"GET", App(ids_.app) + "/comments", "local", "dev-1",
       "Comments require the app store client"},
      {"POST", App(ids_.app) + "/comments", "alice", "", "Comments require the app store client"},
      {"DELETE", App(ids_.app) + "/comments/1", "alice", "   ",
       "Comments require the app store client"},
      // The gate comes before the lookups: a bad id is not looked at.
      {"POST", "/apps/abc/outdated-marks", "alice", "",
       "Outdated marks require the app store client"},
      {"DELETE", App(ids_.app) + "/outdated-marks", "", "",
       "Outdated marks require the app store client"},
      {"POST", App(ids_.app) + "/chat", "alice", "", "Chat require the app store client"},
      {"GET", "/chat/conversations", "alice", "", "Chat require the app store client"},
      {"GET", "/chat/events" + Src(ids_.source), "local", "d", "Chat require the app store client"},
  };
  // Taken once for the whole table: the check after the loop then proves that no case reached the
  // source.
  size_t before = source_->Count();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " user=" + c.user + " device=" + c.device);
    auto r = Relay(*svc_, c.method, c.path, c.method == "POST" ? "{}" : "", {}, c.user, c.device);
    ExpectError(r, 403, "NIMBRO_CLIENT_REQUIRED", c.message);
  }
  EXPECT_EQ(source_->Count(), before);
}

// An id must be a positive number, and one written with a trailing blank ("7%20") is refused. The
// lookup comes next, and after it the checks on the app and its source. A foreign app gives the
// same 404 as a missing one, so the answer does not reveal that it exists.
TEST_F(RelayAPI, AppLookupAndTheChecksAfterIt) {
  struct Case {
    std::string method, path;
    int status;
    std::string code, message;
  } cases[] = {
      {"GET", "/apps/0/comments", 400, "INVALID_ID", "Invalid app id"},
      {"GET", "/apps/-4/comments", 400, "INVALID_ID", "Invalid app id"},
      {"GET", "/apps/abc/comments", 400, "INVALID_ID", "Invalid app id"},
      {"GET", "/apps/7%20/comments", 400, "INVALID_ID", "Invalid app id"},
      {"POST", "/apps/99999999/chat", 404, "APP_NOT_FOUND", "App not found"},
      // Another user's app does not exist for this one.
      {"GET", App(ids_.bob_app) + "/comments", 404, "APP_NOT_FOUND", "App not found"},
      // The comment id is read after the lookup.
      {"DELETE", "/apps/99999999/comments/abc", 404, "APP_NOT_FOUND", "App not found"},
      {"DELETE", App(ids_.app) + "/comments/0", 400, "INVALID_COMMENT_ID", "Invalid comment id"},
      {"DELETE", App(ids_.app) + "/comments/-1", 400, "INVALID_COMMENT_ID", "Invalid comment id"},
      {"DELETE", App(ids_.app) + "/comments/abc", 400, "INVALID_COMMENT_ID", "Invalid comment id"},
      {"POST", App(ids_.no_comments) + "/comments", 403, "COMMENTS_DISABLED",
       "Comments are disabled for this app"},
      {"GET", App(ids_.blank_external) + "/comments", 422, "SOURCE_APP_ID_MISSING",
       "Source app id is missing"},
      {"POST", App(ids_.blank_external) + "/outdated-marks", 422, "SOURCE_APP_ID_MISSING",
       "Source app id is missing"},
      {"GET", App(ids_.bad_url_app) + "/comments", 422, "SOURCE_URL_INVALID",
       "Source URL is invalid"},
      {"POST", App(ids_.no_chat_app) + "/chat", 403, "CHAT_DISABLED",
       "Chat is disabled for this source"},
  };
  // No refusal in the table may cost a request to the source, so one count around the loop is
  // enough.
  size_t before = source_->Count();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    ExpectError(Relay(*svc_, c.method, c.path, c.method == "POST" ? "{}" : ""), c.status, c.code,
                c.message);
  }
  EXPECT_EQ(source_->Count(), before);

  // "+7" names app 7; an app without comments can still be read, marked and unmarked.
  for (auto [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/apps/+" + std::to_string(ids_.app) + "/comments"},
           {"GET", App(ids_.no_comments) + "/comments"},
           {"DELETE", App(ids_.no_comments) + "/comments/3"},
           {"POST", App(ids_.no_comments) + "/outdated-marks"},
           {"DELETE", App(ids_.no_comments) + "/outdated-marks"},
           {"GET", App(ids_.no_chat_app) + "/comments"}}) {
    // In a path "+" stays a plus sign and is read as part of the number. The outdated mark is
    // posted with an empty body here, which is accepted. Chat being off for a source has no effect
    // on its comments.
    EXPECT_EQ(Relay(*svc_, method, path).status, 200) << method << " " << path;
  }
}

// The source id is read from the first sourceId value alone and must be a number as a whole: "abc"
// followed by a good second value is refused, and so is a good id with "abc" attached. A foreign
// source looks like a missing one, and either chat flag being off gives the same 403.
TEST_F(RelayAPI, ChatSourceLookupAndConversationIDs) {
  const std::string id = std::to_string(ids_.source);
  struct Case {
    std::string method, path;
    int status;
    std::string code, message;
  } cases[] = {
      {"GET", "/chat/conversations", 400, "INVALID_SOURCE_ID", "Source id is required"},
      {"GET", "/chat/conversations?sourceId=", 400, "INVALID_SOURCE_ID", "Source id is required"},
      {"GET", "/chat/conversations?sourceId=" + id + "abc", 400, "INVALID_SOURCE_ID",
       "Source id is required"},
      {"GET", "/chat/conversations?sourceId=0", 400, "INVALID_SOURCE_ID", "Source id is required"},
      {"GET", "/chat/conversations?sourceId=abc&sourceId=" + id, 400, "INVALID_SOURCE_ID",
       "Source id is required"},
      // The source is looked for before the conversation id is read.
      {"GET", "/chat/conversations/abc/messages", 400, "INVALID_SOURCE_ID",
       "Source id is required"},
      {"GET", "/chat/conversations/0/messages" + Src(ids_.source), 400, "INVALID_ID",
       "Invalid conversation id"},
      {"POST", "/chat/conversations/abc/messages" + Src(ids_.source), 400, "INVALID_ID",
       "Invalid conversation id"},
      {"POST", "/chat/conversations/-2/read" + Src(ids_.source), 400, "INVALID_ID",
       "Invalid conversation id"},
      {"DELETE", "/chat/conversations/x" + Src(ids_.source), 400, "INVALID_ID",
       "Invalid conversation id"},
      {"GET", "/chat/conversations?sourceId=99999999", 404, "SOURCE_NOT_FOUND", "Source not found"},
      {"GET", "/chat/conversations" + Src(ids_.bob_source), 404, "SOURCE_NOT_FOUND",
       "Source not found"},
      {"GET", "/chat/conversations" + Src(ids_.no_chat), 403, "CHAT_DISABLED",
       "Chat is disabled for this source"},
      {"DELETE", "/chat/conversations/1" + Src(ids_.chat_off), 403, "CHAT_DISABLED",
       "Chat is disabled for this source"},
      {"GET", "/chat/events" + Src(ids_.chat_off), 403, "CHAT_DISABLED",
       "Chat is disabled for this source"},
      {"GET", "/chat/events?sourceId=x", 400, "INVALID_SOURCE_ID", "Source id is required"},
  };
  size_t before = source_->Count();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    ExpectError(Relay(*svc_, c.method, c.path), c.status, c.code, c.message);
  }
  EXPECT_EQ(source_->Count(), before);

  // Blanks around the id, and a second value after a good first one, are fine.
  for (std::string query : {"?sourceId=%20" + id + "%20", "?sourceId=+" + id + "+",
                            "?sourceId=" + id + "&sourceId=abc"}) {
    // In a query "%20" and "+" both decode to a blank, so the first two forms test the same
    // trimming through two encodings.
    EXPECT_EQ(Relay(*svc_, "GET", "/chat/conversations" + query).status, 200) << query;
  }
}

// Comment and outdated-mark routes share one error code and chat routes another, so the client
// learns which feature failed but not how the transport failed.
TEST_F(RelayAPI, NoAnswerFromTheSourceIsA502OfTheRelaysKind) {
  ExpectError(Relay(*svc_, "GET", App(ids_.down_app) + "/comments"), 502, "SOURCE_COMMENT_FAILED",
              "Could not reach source comments");
  ExpectError(Relay(*svc_, "DELETE", App(ids_.down_app) + "/outdated-marks"), 502,
              "SOURCE_COMMENT_FAILED", "Could not reach source comments");
  ExpectError(Relay(*svc_, "GET", "/chat/conversations" + Src(ids_.down)), 502,
              "SOURCE_CHAT_FAILED", "Could not reach source chat");
  ExpectError(Relay(*svc_, "GET", "/chat/events" + Src(ids_.down)), 502, "SOURCE_CHAT_FAILED",
              "Could not reach source chat");

  // A body that breaks off is no answer either.
  source_->SetAnswer("/store/api/v1/apps/42/comments", [](const PeerRequest&, PeerResponse& w) {
    // The head promises 100 bytes, 5 follow, and the connection closes. Without the declared
    // length the close could pass for a normal end of the body, and the short text would be
    // relayed as a success.
    w.SetHeader("Content-Length", "100");
    w.body = "short";
    w.close = true;
  });
  ExpectError(Relay(*svc_, "GET", App(ids_.app) + "/comments"), 502, "SOURCE_COMMENT_FAILED",
              "Could not reach source comments");
}

// A source that reads a write and then drops the connection without answering: the write is not
// sent again on a new connection (the source may have acted on it), and the browser gets the
// relay's error.
TEST_F(RelayAPI, AWriteIsNeverSentTwice) {
  struct Case {
    std::string path, upstream, code, message;
  } cases[] = {
      {App(ids_.app) + "/comments", "/store/api/v1/apps/42/comments", "SOURCE_COMMENT_FAILED",
       "Could not reach source comments"},
      {App(ids_.app) + "/outdated-marks", "/store/api/v1/apps/42/outdated-marks",
       "SOURCE_COMMENT_FAILED", "Could not reach source comments"},
      {"/chat/conversations/5/messages" + Src(ids_.source),
       "/store/api/v1/chat/conversations/5/messages", "SOURCE_CHAT_FAILED",
       "Could not reach source chat"},
      {"/chat/conversations/5/read" + Src(ids_.source), "/store/api/v1/chat/conversations/5/read",
       "SOURCE_CHAT_FAILED", "Could not reach source chat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The answer belongs to this one path, so the conversation list used just below keeps its
    // default answer of 200.
    source_->SetAnswer(c.upstream, [](const PeerRequest&, PeerResponse& w) { w.drop = true; });
    // A read first leaves a connection to the source open, which the write does not take.
    ASSERT_EQ(Relay(*svc_, "GET", "/chat/conversations" + Src(ids_.source)).status, 200);
    // Taken after the read, so that the read itself is not counted as an attempt of the write.
    size_t before = source_->Count();
    ExpectError(Relay(*svc_, "POST", c.path, R"({"body":"once"})"), 502, c.code, c.message);
    auto got = source_->Since(before);
    // One request means that the write did arrive and was not repeated; a retry would make it two,
    // and zero would mean that the drop was not tested.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
  }
}

// A bad value makes the whole request fail as a transport error before anything is sent; it is not
// cleaned and sent on. The comment, chat and event routes are all tried, since each of them sends
// the display name.
TEST_F(RelayAPI, ControlCharactersInHeaderValuesAreNeverSent) {
  // The display name is the user's own setting; a tab is the one control character allowed.
  struct Case {
    std::string name;
    // Whether the request may go out with this name. The "a\0b" case is built with its length 3,
    // because a plain literal would end at the zero byte and leave the harmless name "a".
    bool sent;
  } cases[] = {{"Ann\x01", false},
               {"Ann\x7f", false},
               {"a\rb", false},
               {"a\nX-Evil: 1", false},
               {std::string("a\0b", 3), false},
               {"tab\there", true}};
  int n = 0;
  for (const auto& c : cases) {
    // A new user for each case, "ctl-1" to "ctl-6", so that a name is stored once per user and
    // does not meet the setting of an earlier case.
    std::string user = "ctl-" + std::to_string(++n);
    store_->Setting(user, "comment_display_name", c.name);
    int64_t src = store_->Source({.user = user, .url = source_->SubscriptionURL()});
    int64_t app = store_->App(src, "42");
    size_t before = source_->Count();
    auto comments = Relay(*svc_, "GET", App(app) + "/comments", "", {}, user);
    auto chat = Relay(*svc_, "GET", "/chat/conversations" + Src(src), "", {}, user);
    auto events = Relay(*svc_, "GET", "/chat/events" + Src(src), "", {}, user);
    if (c.sent) {
      EXPECT_EQ(comments.status, 200);
      // One request from each of the three routes; a tab that blocked any of them would leave the
      // count short.
      EXPECT_EQ(source_->Count(), before + 3);
      continue;
    }
    ExpectError(comments, 502, "SOURCE_COMMENT_FAILED", "Could not reach source comments");
    ExpectError(chat, 502, "SOURCE_CHAT_FAILED", "Could not reach source chat");
    ExpectError(events, 502, "SOURCE_CHAT_FAILED", "Could not reach source chat");
    EXPECT_EQ(source_->Count(), before) << "sent: " << c.name;
  }
}

// Follows redirects both ways. To another origin the method and body go along but the password and
// client headers do not; within the source's origin they are sent again.
TEST_F(RelayAPI, ThePasswordAndIdentityStayWithTheSourcesOrigin) {
  // A second server runs beside the source, so it has a port of its own, and a different port
  // already makes a different origin.
  testsupport::HttpPeer elsewhere;
  elsewhere.Handle("*", "/*", [](const PeerRequest&, PeerResponse& w) {
    w.SetHeader("Content-Type", "application/json");
    w.body = "{\"elsewhere\":true}";
  });
  elsewhere.Start();
  // The answer refers to the local server elsewhere, so it may be used only while this test runs;
  // the next SetUp clears it. Status 307 is needed because it keeps POST and its body, whereas
  // clients commonly turn a POST into a GET on 302.
  source_->SetAnswer("/store/api/v1/apps/42/comments", [&](const PeerRequest&, PeerResponse& w) {
    w.Redirect(307, elsewhere.URL("/taken"));
  });
  source_->SetAnswer("/store/api/v1/chat/conversations", [](const PeerRequest&, PeerResponse& w) {
    w.Redirect(302, "/store/api/v1/moved");
  });
  source_->SetAnswer("/store/api/v1/moved",
                     [](const PeerRequest&, PeerResponse& w) { w.body = "{\"moved\":true}"; });

  auto away = Relay(*svc_, "POST", App(ids_.app) + "/comments", R"({"body":"x"})");
  EXPECT_EQ(away.status, 200);
  EXPECT_EQ(away.body, "{\"elsewhere\":true}");
  ASSERT_EQ(elsewhere.RequestCount(), 1u);
  const PeerRequest taken = elsewhere.Requests()[0];
  EXPECT_EQ(taken.method, "POST");
  EXPECT_EQ(taken.body, R"({"body":"x"})");
  for (const char* secret :
       {"X-Source-Password", "X-Nimbro-Client-User-ID", "X-Nimbro-Client-Display-Name",
        "X-Nimbro-Client-Device-ID", "X-Nimbro-Client-Proxy", "X-Group-Codes"}) {
    EXPECT_FALSE(taken.HasHeader(secret)) << secret;
  }

  // Within the source's own origin everything goes along.
  size_t before = source_->Count();
  auto moved = Relay(*svc_, "GET", "/chat/conversations" + Src(ids_.source));
  EXPECT_EQ(moved.body, "{\"moved\":true}");
  auto got = source_->Since(before);
  // The first request is the one that was redirected and the second is the one to the new place,
  // so the header checks look at got[1].
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].path, "/store/api/v1/moved");
  EXPECT_EQ(got[1].Header("X-Source-Password"), "pw-1");
  EXPECT_EQ(got[1].Header("X-Group-Codes"), "AB12CD,XY34ZZ");
}

// A redirect to the source's own server with its port written with leading zeros stays at the
// source's origin: the comment reaches it with the client headers and the password.
TEST_F(RelayAPI, ARedirectToAnotherSpellingOfTheSourceKeepsTheClientHeaders) {
  // With port 40123 this gives ":040123": the same number but a different text. Comparing origins
  // as strings would take it for another server and strip the headers.
  const std::string zero_port =
      "http://127.0.0.1:0" + std::to_string(source_->peer().Port()) + "/store/api/v1/landed";
  source_->SetAnswer(
      "/store/api/v1/apps/42/comments",
      [zero_port](const PeerRequest&, PeerResponse& w) { w.Redirect(307, zero_port); });
  source_->SetAnswer("/store/api/v1/landed", [](const PeerRequest&, PeerResponse& w) {
    w.SetHeader("Content-Type", "application/json");
    w.body = "{\"landed\":true}";
  });
  size_t before = source_->Count();
  auto posted = Relay(*svc_, "POST", App(ids_.app) + "/comments", R"({"body":"x"})");
  EXPECT_EQ(posted.status, 200) << posted.body;
  EXPECT_EQ(posted.body, "{\"landed\":true}");
  auto got = source_->Since(before);
  ASSERT_EQ(got.size(), 2u);
  const PeerRequest& landed = got[1];
  EXPECT_EQ(landed.path, "/store/api/v1/landed");
  EXPECT_EQ(landed.body, R"({"body":"x"})");
  // The group codes are not in this list because the comment routes do not send them in the first
  // place.
  for (const char* header :
       {"X-Source-Password", "X-Nimbro-Client-User-ID", "X-Nimbro-Client-Display-Name",
        "X-Nimbro-Client-Device-ID", "X-Nimbro-Client-Proxy"}) {
    EXPECT_EQ(landed.Header(header), got[0].Header(header)) << header;
    // Needed beside the comparison above, which would also hold if both requests carried an empty
    // value.
    EXPECT_FALSE(landed.Header(header).empty()) << header;
  }
  EXPECT_EQ(landed.Header("X-Source-Password"), "pw-1");
  EXPECT_EQ(landed.Header("X-Nimbro-Client-Device-ID"), "dev-1");
}

// The service answers HEAD by asking the source with GET and dropping the body, so status and type
// are those a GET would have given.
TEST_F(RelayAPI, HeadOnARelayedListGivesTheHeadOnly) {
  source_->SetAnswer("/store/api/v1/apps/42/comments", [](const PeerRequest&, PeerResponse& w) {
    w.body = "{\"comments\":[1,2,3]}";
  });
  size_t before = source_->Count();
  auto r = Relay(*svc_, "HEAD", App(ids_.app) + "/comments");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(r.ContentType(), "application/json");
  auto got = source_->Since(before);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "GET");
}

}  // namespace
