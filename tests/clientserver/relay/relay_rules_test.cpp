// The relay's rules without a network: API bases, path escaping, endpoint URLs, the
// pseudonymous client user id (with its published test vector), ids, the comment body as it is
// written anew, and the relay headers of both kinds.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "clientserver/relay/comment_handlers.hpp"
#include "clientserver/relay/relay_headers.hpp"
#include "clientserver/relay/source_endpoints.hpp"
#include "clientserver/relay/source_lookup.hpp"
#include "jsonx/encode.hpp"

namespace clientserver {
namespace {

// Runs the relay's string and header rules against literal expected values. A stored subscription
// URL is cut to a base, the endpoint builders append an escaped id or a given path to that base,
// and refusals come back as errors with a status and a code. The pseudonym is built from the same
// stored URL and the user id, and the header tests at the end expect it in the outgoing request.
// Cases kept in tables name their input when they fail.
TEST(SourceAPIBase, CutsQueryFragmentIndexDocumentsAndTrailingSlashes) {
  // Each index suffix is tested once, v2 before v1. A path ending in v1 then v2 therefore loses
  // both and gives /a, while one ending in v2 then v1 loses only the v1 part, because the v2 test
  // has already gone by.
  struct Case {
    const char* url;
    const char* want;
  } cases[] = {
      {"https://s.example/store/source/v2/index.json?token=1#top", "https://s.example/store"},
      {"https://s.example/", "https://s.example"},
      {"https://s.example", "https://s.example"},
      {"https://s.example?x=1", "https://s.example"},
      // The trailing "/" is cut only after the suffix test.
      {"https://s.example/source/v2/index.json/", "https://s.example/source/v2/index.json"},
      {"https://s.example/a/source/v1/index.json/source/v2/index.json", "https://s.example/a"},
      {"https://s.example/a/source/v2/index.json/source/v1/index.json",
       "https://s.example/a/source/v2/index.json"},
      {"https://s.example/source/v1/index.json", "https://s.example"},
      {"https://s.example/feed.json", "https://s.example/feed.json"},
      {"https://s.example/a//", "https://s.example/a"},
      {"http://user:pw@s.example:8080/x/source/v1/index.json", "http://user:pw@s.example:8080/x"},
      {"http://s.example/a%20b/", "http://s.example/a%20b"},
  };
  for (const auto& c : cases) {
    auto base = sourceAPIBase(c.url);
    ASSERT_TRUE(base) << c.url << ": " << base.error().message();
    EXPECT_EQ(*base, c.want) << c.url;
  }
  // A raw space, an unclosed IPv6 bracket and a percent sign without two hex digits must give an
  // error, not a base cut from broken text.
  for (const char* bad : {"http://s.example/a b", "http://[::1/x", "http://s.example/%zz"}) {
    EXPECT_FALSE(sourceAPIBase(bad)) << bad;
  }
}

TEST(SourcePathSegment, KeepsUnreservedAndSomeSubDelimitersEscapesTheRest) {
  // Escaping works byte by byte with upper-case hex, so a two-byte UTF-8 letter becomes %C3%A9. A
  // slash must become %2F, or an id could add a path level. Two dots pass unchanged, since a dot
  // is a kept character.
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"42", "42"},
      {"Az09-._~$&+:=@", "Az09-._~$&+:=@"},
      {"a b/c?d;e,f#g%h", "a%20b%2Fc%3Fd%3Be%2Cf%23g%25h"},
      {"!'()*", "%21%27%28%29%2A"},
      {"\xc3\xa9\n", "%C3%A9%0A"},
      {"..", ".."},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeSourcePathSegment(c.in), c.want) << c.in;
}

TEST(SourceEndpoints, BuildBelowTheAPIBaseOrRefuse) {
  const std::string url = "https://s.example/store/source/v2/index.json";
  // The id is trimmed before use. With an empty action it names an app; with delete the same
  // argument names a comment, so the path changes from apps/42/comments to comments/7.
  EXPECT_EQ(sourceCommentEndpoint(url, " 42 ", "").value(),
            "https://s.example/store/api/v1/apps/42/comments");
  EXPECT_EQ(sourceCommentEndpoint(url, "7", "delete").value(),
            "https://s.example/store/api/v1/comments/7");
  EXPECT_EQ(sourceOutdatedEndpoint(url, "a/b").value(),
            "https://s.example/store/api/v1/apps/a%2Fb/outdated-marks");
  EXPECT_EQ(sourceChatEndpoint(url, "/api/v1/chat/events").value(),
            "https://s.example/store/api/v1/chat/events");

  auto expect_error = [](const apiResult<std::string>& r, std::string_view code) {
    // ASSERT returns only from this lambda, before error() is read on a result that holds a value;
    // the calls after it still run.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().status, 422);
    EXPECT_EQ(r.error().code, code);
  };
  // An id of blanks is empty after trimming and counts as missing.
  expect_error(sourceCommentEndpoint(url, "  ", ""), "SOURCE_APP_ID_MISSING");
  expect_error(sourceOutdatedEndpoint(url, ""), "SOURCE_APP_ID_MISSING");
  // The URL is tested first.
  expect_error(sourceCommentEndpoint("http://bad host", "", ""), "SOURCE_URL_INVALID");
  expect_error(sourceChatEndpoint("http://bad host", "/x"), "SOURCE_URL_INVALID");
}

TEST(PseudonymousClientUserID, MatchesTheTestVectorAndSeparatesSubscriptions) {
  // A fixed vector: a change to the hashing would give users a new identity at a source that knows
  // the old one.
  EXPECT_EQ(pseudonymousClientUserID("abc", "xyz"), "nm_06ad82869dec2100e17aa84a");
  EXPECT_EQ(pseudonymousClientUserID("  abc\t", "\nxyz "), "nm_06ad82869dec2100e17aa84a");
  // The zero byte keeps the two inputs apart.
  EXPECT_NE(pseudonymousClientUserID("ab", "cxyz"), pseudonymousClientUserID("abc", "xyz"));
  // The stored URL counts, not the API base.
  EXPECT_NE(pseudonymousClientUserID("https://s.example/source/v2/index.json", "u"),
            pseudonymousClientUserID("https://s.example", "u"));
  // The length is 3 for nm_ plus 24 hex digits, 27 in all; the search for a foreign character
  // starts at 3 to pass over the prefix.
  std::string id = pseudonymousClientUserID("https://s.example", "alice");
  EXPECT_EQ(id.size(), 27u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 3), std::string::npos);
}

TEST(PositiveID, DecimalWithOptionalSignAndNothingElse) {
  // Blanks are not trimmed here, unlike in the endpoint builders. Zero, negatives and overflow
  // give no value: 9223372036854775807 is the last number accepted, and one more is refused rather
  // than wrapped.
  struct Case {
    const char* in;
    std::optional<int64_t> want;
  } cases[] = {
      {"7", 7},    {"+7", 7},    {"007", 7},  {"9223372036854775807", INT64_MAX},
      {"0", {}},   {"-4", {}},   {"abc", {}}, {"7 ", {}},
      {" 7", {}},  {"", {}},     {"+", {}},   {"9223372036854775808", {}},
      {"1e3", {}}, {"0x10", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parsePositiveID(c.in), c.want) << '"' << c.in << '"';
}

TEST(CommentInput, IsWrittenAnewWithOnlyItsMembers) {
  // Output order is body, parentId, displayName, whatever the input order. A parentId of 0 is kept
  // but null is dropped, and an empty displayName is dropped too; a missing body is written as an
  // empty string. An unknown member or a wrong type refuses the whole input.
  struct Case {
    const char* in;
    const char* want;  // nullptr: refused
  } cases[] = {
      {R"({"body":"<b>hi</b> & more"})", R"({"body":"\u003cb\u003ehi\u003c/b\u003e \u0026 more"})"},
      {R"({"body":" x ","parentId":0,"displayName":""})", R"({"body":" x ","parentId":0})"},
      {R"({"displayName":"Ann","parentId":null,"body":"x"})",
       R"({"body":"x","displayName":"Ann"})"},
      {R"({"body":"x","parentId":12})", R"({"body":"x","parentId":12})"},
      {R"({})", R"({"body":""})"},
      {R"({"body":"x","extra":1})", nullptr},
      {R"({"body":"x","parentId":1.5})", nullptr},
      {R"({"body":"x","parentId":"3"})", nullptr},
      {R"({"body":7})", nullptr},
      {R"([])", nullptr},
  };
  for (const auto& c : cases) {
    CommentInput in;
    // parse throws on malformed JSON, so the inputs here are well-formed and a refusal can only
    // come from Read.
    auto st = CommentInput::Read(boost::json::parse(c.in), in);
    if (!c.want) {
      EXPECT_FALSE(st) << c.in;
      continue;
    }
    ASSERT_TRUE(st) << c.in << ": " << st.error().message();
    EXPECT_EQ(jsonx::Encode(in.ToJSON()), c.want) << c.in;
  }
}

// Pairs one browser request with one subscription; a test changes the subscription between calls
// to Apply to see which fields follow from it.
class RelayHeaders : public ::testing::Test {
 protected:
  RelayHeaders() {
    browser.headers.Add("x-vq-user-id", "alice");
    browser.headers.Add("X-VQ-Device-ID", "  dev-1 ");
    // This field and the cookie must not reach the source; comparing the whole outgoing list would
    // show them.
    browser.headers.Add("Accept-Language", "en");
    browser.headers.Add("Cookie", "client_session=secret");
    source.URL = "https://s.example/source/v2/index.json";
  }
  // The outgoing header fields, in order.
  std::vector<std::pair<std::string, std::string>> Apply(relayKind kind,
                                                         httpclient::Request out = {}) {
    applySourceProxyHeaders(out, browser, source, "Ann", kind);
    return out.headers;
  }

  http::Request browser;
  ent::ClientSource source;
};

TEST_F(RelayHeaders, CarryThePseudonymAndOnlyWhatTheSubscriptionHas) {
  using Fields = std::vector<std::pair<std::string, std::string>>;
  // Hashed from the full stored URL, index document included, not from the shortened base.
  const std::string pseudonym = pseudonymousClientUserID(source.URL, "alice");
  Fields common = {{"X-Nimbro-Client-User-ID", pseudonym},
                   {"X-Nimbro-Client-Display-Name", "Ann"},
                   {"X-Nimbro-Client-Device-ID", "dev-1"},
                   {"X-Nimbro-Client-Proxy", "nimbro-appstore-client"}};
  // No password, no codes: the same four for both kinds; nothing of the browser's own headers.
  EXPECT_EQ(Apply(relayKind::kChat), common);
  EXPECT_EQ(Apply(relayKind::kComment), common);

  source.Password = "pw";
  // Codes are trimmed, upper-cased and deduplicated: the first becomes AB12CD, the last is dropped
  // as its repeat, and bad is dropped as invalid, which leaves AB12CD,XY34ZZ.
  source.GroupCodesJSON = R"([" ab12cd","XY34ZZ","bad","AB12CD"])";
  Fields with_password = common;
  with_password.emplace_back("X-Source-Password", "pw");
  EXPECT_EQ(Apply(relayKind::kComment), with_password);
  // Only the chat kind carries group codes; the password goes with both kinds.
  Fields chat = with_password;
  chat.emplace_back("X-Group-Codes", "AB12CD,XY34ZZ");
  EXPECT_EQ(Apply(relayKind::kChat), chat);

  // An earlier value of a relay header is replaced, not repeated.
  httpclient::Request earlier;
  earlier.headers = {{"x-nimbro-client-proxy", "other"}, {"Content-Type", "application/json"}};
  Fields replaced = Apply(relayKind::kComment, earlier);
  // The lower-case entry came first, so finding Content-Type in front shows that it was removed
  // although its spelling differs from the relay's own.
  EXPECT_EQ(replaced.front(), (Fields::value_type{"Content-Type", "application/json"}));
  EXPECT_EQ(std::count_if(replaced.begin(), replaced.end(),
                          [](const auto& f) { return f.first == "X-Nimbro-Client-Proxy"; }),
            1);
}

TEST_F(RelayHeaders, NoGroupCodesHeaderWithoutAValidCode) {
  // Blank text, broken JSON, an object in place of an array, codes of the wrong length and an
  // empty list each send no header at all, not one with an empty value.
  for (const char* stored : {"", "  ", "not json", R"({"a":1})", R"(["bad","TOOLONG1"])", "[]"}) {
    source.GroupCodesJSON = stored;
    for (const auto& [name, value] : Apply(relayKind::kChat)) {
      EXPECT_NE(name, "X-Group-Codes") << stored;
    }
  }
}

}  // namespace
}  // namespace clientserver
