/*
 * Checks which registered pattern answers a request, and what the router does itself when none
 * matches or the path is not canonical. The routing tests build a router, serve it through
 * TestServer and send requests over a Client; handlers made by Named report their route in X-Route
 * and their path values in the body, so an answer shows both the choice and the decoding.
 * Conflicting or malformed patterns are tested in child processes because they end the program,
 * and the path cleaning functions are called directly.
 */
#include "http/router.hpp"

#include <gtest/gtest.h>

#include "http/clean_path.hpp"
#include "test_client.hpp"

namespace {

using httptest::Client;
using httptest::TestServer;

// A handler that answers with its route name and the named path values.
http::Handler Named(std::string name, std::vector<std::string> values = {}) {
  // Captures copies, since the handler is stored in the router and runs long after Named has
  // returned.
  return [name, values](http::ResponseWriter& w, http::Request& r) {
    std::string body = name;
    for (const auto& v : values) body += " " + std::string(r.PathValue(v));
    // The header repeats the name because a HEAD answer has no body to show which route ran.
    w.Header().Set("X-Route", name);
    w.Write(body);
  };
}

// With the fallback, a pattern without a method takes whatever no other route matches; without it,
// the router's built-in 404 shows through.
std::shared_ptr<http::Router> ApiRouter(bool with_fallback) {
  auto r = std::make_shared<http::Router>();
  r->Handle("GET /api/client/v1/auth/me", Named("me"));
  r->Handle("GET /api/client/v1/sources", Named("list-sources"));
  r->Handle("POST /api/client/v1/sources", Named("create-source"));
  r->Handle("PATCH /api/client/v1/sources/{id}", Named("update-source", {"id"}));
  r->Handle("POST /api/client/v1/sources/{id}/sync", Named("sync-source", {"id"}));
  r->Handle("POST /api/client/v1/sources/sync", Named("sync-all"));
  r->Handle("GET /api/client/v1/assets/{id}", Named("asset-get", {"id"}));
  r->Handle("HEAD /api/client/v1/assets/{id}", Named("asset-head", {"id"}));
  r->Handle("DELETE /api/client/v1/apps/{id}/comments/{commentId}",
            Named("delete-comment", {"id", "commentId"}));
  r->Handle("GET /healthz", Named("healthz"), {.run_inline = true});
  if (with_fallback) {
    r->Handle("/",
              [](http::ResponseWriter& w, http::Request& r) {
                w.Header().Set("X-Route", "fallback");
                w.Write("fallback " + r.method);
              },
              {.run_inline = true});
  }
  return r;
}

struct RouteCase {
  std::string method;
  std::string target;
  int status;
  std::string route;     // X-Route of the answer ("" for the built-in answers)
  std::string body;      // expected body (GET and others)
  std::string location;  // expected Location for redirects
};

// The fallback is registered here, so a request that misses its route shows up as a 200 from the
// fallback and not as a 404.
TEST(RouterTest, MatchesTheMostSpecificPattern) {
  TestServer srv(ApiRouter(true));
  const std::vector<RouteCase> cases = {
      {"GET", "/api/client/v1/auth/me", 200, "me", "me", ""},
      {"GET", "/api/client/v1/sources", 200, "list-sources", "list-sources", ""},
      {"POST", "/api/client/v1/sources", 200, "create-source", "create-source", ""},
      // A literal segment beats a wildcard at the same place.
      {"POST", "/api/client/v1/sources/sync", 200, "sync-all", "sync-all", ""},
      {"POST", "/api/client/v1/sources/7/sync", 200, "sync-source", "sync-source 7", ""},
      // Path values are decoded segments; an escaped slash stays inside its segment.
      {"PATCH", "/api/client/v1/sources/a%20b", 200, "update-source", "update-source a b", ""},
      {"PATCH", "/api/client/v1/sources/a%2Fb", 200, "update-source", "update-source a/b", ""},
      {"DELETE", "/api/client/v1/apps/3/comments/9", 200, "delete-comment", "delete-comment 3 9",
       ""},
      {"GET", "/api/client/v1/assets/5", 200, "asset-get", "asset-get 5", ""},
      // A wildcard needs a non-empty segment; a trailing slash is no segment.
      {"GET", "/api/client/v1/sources/", 200, "fallback", "fallback GET", ""},
      // No route ever answers 405: other methods fall through to "/".
      {"PUT", "/api/client/v1/sources", 200, "fallback", "fallback PUT", ""},
      {"GET", "/api/client/v1/sources/7", 200, "fallback", "fallback GET", ""},
      {"POST", "/healthz", 200, "fallback", "fallback POST", ""},
      {"GET", "/healthz", 200, "healthz", "healthz", ""},
      // Unclean paths are redirected before matching, keeping the query.
      {"GET", "/api/client/v1//apps?x=1", 301, "", "", "/api/client/v1/apps?x=1"},
      {"POST", "/api/client/v1/./sources", 301, "", "", "/api/client/v1/sources"},
      {"GET", "/a/b/../c/", 301, "", "", "/a/c/"},
      {"GET", "//", 301, "", "", "/"},
  };
  Client c(srv.port());
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.method + " " + tc.target);
    auto resp = c.Request(tc.method, tc.target);
    ASSERT_TRUE(resp);
    EXPECT_EQ(resp->status, tc.status);
    // For redirects the expected route is empty, which also proves that no handler ran: each one,
    // the fallback included, would have set X-Route.
    EXPECT_EQ(resp->Header("X-Route"), tc.route);
    if (tc.status == 301) {
      EXPECT_EQ(resp->Header("Location"), tc.location);
    } else {
      EXPECT_EQ(resp->body, tc.body);
    }
  }
}

TEST(RouterTest, HeadUsesTheGetPatternUnlessAHeadPatternExists) {
  TestServer srv(ApiRouter(true));
  Client c(srv.port());
  auto list = c.Request("HEAD", "/api/client/v1/sources");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->status, 200);
  EXPECT_EQ(list->Header("X-Route"), "list-sources");
  // "list-sources" has 12 characters.
  EXPECT_EQ(list->Header("Content-Length"), "12");  // the GET answer's length
  EXPECT_EQ(list->body, "");

  auto asset = c.Request("HEAD", "/api/client/v1/assets/5");
  ASSERT_TRUE(asset);
  // Without its own HEAD pattern this path would have been answered by asset-get, as the sources
  // path above was by its GET route.
  EXPECT_EQ(asset->Header("X-Route"), "asset-head");

  auto fallback = c.Request("HEAD", "/nothing/here");
  ASSERT_TRUE(fallback);
  // The fallback pattern names no method, so it takes HEAD as well.
  EXPECT_EQ(fallback->Header("X-Route"), "fallback");
  // The connection still parses cleanly: no body bytes were sent for any HEAD.
  auto after = c.Request("GET", "/healthz");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->body, "healthz");
}

TEST(RouterTest, UnmatchedRequestsGetPlainTextNotFoundNever405) {
  TestServer srv(ApiRouter(false));
  Client c(srv.port());
  for (std::string method : {"GET", "PUT", "DELETE"}) {
    SCOPED_TRACE(method);
    // PUT and DELETE go to a path that has GET and POST routes, the very case in which a router
    // could answer 405; GET goes to a path with no routes.
    auto resp = c.Request(method, method == "GET" ? "/nothing" : "/api/client/v1/sources");
    ASSERT_TRUE(resp);
    EXPECT_EQ(resp->status, 404);
    EXPECT_EQ(resp->body, "404 page not found\n");
    EXPECT_EQ(resp->Header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(resp->Header("X-Content-Type-Options"), "nosniff");
    EXPECT_FALSE(resp->Has("Allow"));
  }
}

// A pattern ending in a slash covers its own path and everything under it, yet a full match such
// as /files/special wins although it was registered later.
TEST(RouterTest, SubtreePatternMatchesEverythingBelowIt) {
  auto r = std::make_shared<http::Router>();
  r->Handle("GET /files/", Named("files"));
  r->Handle("GET /files/special", Named("special"));
  TestServer srv(r);
  Client c(srv.port());
  EXPECT_EQ(c.Request("GET", "/files/a/b/c")->body, "files");
  EXPECT_EQ(c.Request("GET", "/files/")->body, "files");
  EXPECT_EQ(c.Request("GET", "/files/special")->body, "special");
  // The path without the slash is outside the subtree, and the router neither matches it nor
  // redirects to /files/.
  EXPECT_EQ(c.Request("GET", "/files")->status, 404);
}

TEST(RouterDeathTest, DuplicatePatternIsAProgrammingError) {
  // Threadsafe style runs the statement in a freshly started copy of the test program, so it does
  // not depend on threads left by other tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The wildcard names differ, but {id} and {other} match the same paths, so the second
  // registration could never be told from the first and aborts the process.
  EXPECT_DEATH(
      {
        http::Router r;
        r.Handle("GET /a/{id}", Named("one"));
        r.Handle("GET /a/{other}", Named("two"));
      },
      "conflicts with registered pattern");
  EXPECT_DEATH(
      {
        http::Router r;
        r.Handle("no-slash", Named("one"));
      },
      "must begin");
}

// Going above the root stops at the root, so /a/../.. gives /. A trailing slash survives in
// /a/./b/, but a last segment of . or .. leaves none: /a/b/.. gives /a.
TEST(CleanPathTest, CanonicalRequestPaths) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "/"},
      {"/", "/"},
      {"//", "/"},
      {"/a//b", "/a/b"},
      {"/a/./b/", "/a/b/"},
      {"/a/../..", "/"},
      {"/a/b/..", "/a"},
      {"a/b", "/a/b"},
      {"/a/b/.", "/a/b"},
      {"/.well-known", "/.well-known"},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(http::CleanRequestPath(in), want);
    // The check must agree with the cleaner: a path is clean exactly when cleaning returns it
    // unchanged. If the two differed, a path could be redirected to itself.
    EXPECT_EQ(http::IsCleanRequestPath(in), in == want);
  }
}

}  // namespace
