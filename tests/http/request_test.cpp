/*
 * Checks how a request takes apart its target, query string and cookies, how the header list
 * behind it stores and finds fields, and how Set-Cookie lines are formatted. The request tests
 * fill a bare http::Request by hand, through SetTarget or its headers, and then read the derived
 * values, so no server or socket takes part.
 */
#include "http/request.hpp"

#include <gtest/gtest.h>

#include "http/cookie.hpp"

namespace {

TEST(RequestTest, TargetIsSplitAndDecoded) {
  struct Case {
    std::string target;
    bool ok;
    // The raw path keeps its escapes, so /a%2Fb can still be told from /a/b after decoding has
    // made the two paths equal.
    std::string path, raw_path, raw_query;
  };
  const std::vector<Case> cases = {
      {"/a%20b/c?x=1&y", true, "/a b/c", "/a%20b/c", "x=1&y"},
      {"/", true, "/", "/", ""},
      {"/p?", true, "/p", "/p", ""},
      {"/a%2Fb", true, "/a/b", "/a%2Fb", ""},
      {"http://example.test/x?q=1", true, "/x", "/x", "q=1"},
      {"/bad%zz", false, "", "", ""},
      {"/bad%2", false, "", "", ""},
      {"relative", false, "", "", ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.target);
    http::Request r;
    ASSERT_EQ(r.SetTarget(tc.target), tc.ok);
    if (!tc.ok) continue;
    EXPECT_EQ(r.path, tc.path);
    EXPECT_EQ(r.raw_path, tc.raw_path);
    EXPECT_EQ(r.raw_query, tc.raw_query);
  }
}

TEST(RequestTest, QueryFollowsFormDecoding) {
  http::Request r;
  // Pairs are split at & alone: k;x=1 is dropped because of its semicolon, the empty piece in &&
  // adds nothing, and flag without = counts as one empty value.
  ASSERT_TRUE(r.SetTarget("/s?q=a+b%21&page=2&tag=x&tag=y&empty=&bad=%zz&k;x=1&&flag"));
  EXPECT_EQ(r.QueryValue("q"), "a b!");
  EXPECT_EQ(r.QueryValue("page"), "2");
  EXPECT_EQ(r.QueryValues("tag"), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(r.QueryValue("empty"), "");
  EXPECT_EQ(r.QueryValue("bad"), "");  // a malformed pair is skipped
  // QueryValue gives an empty string for absent and empty values alike, so only the list shows
  // that the pair was dropped.
  EXPECT_TRUE(r.QueryValues("bad").empty());
  EXPECT_TRUE(r.QueryValues("k;x").empty());
  EXPECT_EQ(r.QueryValues("flag"), (std::vector<std::string>{""}));
  EXPECT_EQ(r.QueryValue("missing"), "");
}

TEST(RequestTest, CookieGivesTheFirstOfItsName) {
  http::Request r;
  r.headers.Add("Cookie", "a=1; session=abc.def; session=second");
  r.headers.Add("cookie", "later=\"quoted\"");
  EXPECT_EQ(r.Cookie("session"), "abc.def");
  EXPECT_EQ(r.Cookie("a"), "1");
  EXPECT_EQ(r.Cookie("later"), "quoted");
  EXPECT_EQ(r.Cookie("none"), std::nullopt);
}

TEST(RequestTest, HeadersAreCaseInsensitiveAndOrdered) {
  http::Headers h;
  h.Add("x-vq-user-id", "u1");
  h.Add("Accept", "a");
  h.Add("ACCEPT", "b");
  EXPECT_EQ(h.Get("X-Vq-User-Id"), "u1");
  EXPECT_EQ(h.Values("accept"), (std::vector<std::string>{"a", "b"}));
  h.Set("accept", "c");
  // Set leaves one field where Add had made two.
  EXPECT_EQ(h.Values("Accept"), (std::vector<std::string>{"c"}));
  std::vector<std::string> names;
  for (const auto& f : h) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"X-Vq-User-Id", "Accept"}));
  h.Del("X-VQ-USER-ID");
  EXPECT_FALSE(h.Has("x-vq-user-id"));
  EXPECT_EQ(h.Get("missing"), "");
}

TEST(CookieTest, SetCookieLines) {
  struct Case {
    // Positional fields: name, value, path, max age, HttpOnly, Secure, SameSite. A max age of 0
    // leaves the attribute out, while -1 writes Max-Age=0, which makes the browser delete the
    // cookie. An empty path is left out too, and an invalid name gives an empty line.
    http::Cookie c;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{"nimbro_store_client_session", "tok.sig", "/", 1209600, true, false, http::SameSite::Lax},
       "nimbro_store_client_session=tok.sig; Path=/; Max-Age=1209600; HttpOnly; SameSite=Lax"},
      {{"nimbro_store_client_oidc", "", "/", -1, true, false, http::SameSite::Lax},
       "nimbro_store_client_oidc=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax"},
      {{"s", "v", "", 0, false, true, http::SameSite::Strict}, "s=v; Secure; SameSite=Strict"},
      {{"s", "a b", "", 0, false, false, http::SameSite::None}, "s=\"a b\"; SameSite=None"},
      {{"s", "x;y\"z", "/p;q", 0, false, false, http::SameSite::Default}, "s=xyz; Path=/pq"},
      {{"bad name", "v", "", 0, false, false, http::SameSite::Default}, ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.want);
    EXPECT_EQ(http::FormatSetCookie(tc.c), tc.want);
  }
}

}  // namespace
