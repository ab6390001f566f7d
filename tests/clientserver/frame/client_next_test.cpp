/*
 * Pins down which post-sign-in style targets sanitizeClientNext hands back and which it replaces
 * with "/". One test feeds it local paths that must come back unchanged, the other feeds it input
 * that must collapse to the root. Both are plain tables, so a new rule is covered by adding a
 * string to the matching list.
 */
#include "clientserver/frame/client_next.hpp"

#include <gtest/gtest.h>

namespace clientserver {
namespace {

TEST(SanitizeClientNext, KeepsLocalPaths) {
  // Checks run on a decoded, resolved copy, but the caller's text is returned:
  // "/auth/oidcx/../../apps" resolves to "/apps" yet keeps its dots.
  for (std::string next : {"/", "/apps", "/apps?page=2&q=a%20b", "/apps/12#versions",
                           "/sources?x=1#a#b", "/search?q=a b", "/应用/详情", "/a%2Fb", "/authx",
                           "/auth/oidcx/../../apps", "/auth", "/api/client/v1/x", "/%7Euser"}) {
    EXPECT_EQ(sanitizeClientNext(next), next) << next;
  }
  EXPECT_EQ(sanitizeClientNext("  /apps?x=1 \n"), "/apps?x=1");
}

TEST(SanitizeClientNext, FallsBackToRoot) {
  // The element type is spelled out because the last entry is a std::string with an explicit
  // length, which carries the NUL past the literal's usual end.
  for (const std::string& next : std::initializer_list<std::string>{
           "",
           "   ",
           "http://evil.example/",
           "https://evil.example/x",
           "//evil.example",
           "//evil.example/path",
           "apps",
           "evil.example",
           "javascript:alert(1)",
           "HTTPS://evil.example",  // no leading "/" either
           "/\\evil.example",       // a backslash reads as "/" in browsers
           "/\\/evil.example",
           "/a\\b",
           "/apps?x=\\",
           "/auth/oidc/start",
           "/auth/oidc/callback?code=1",
           "/auth/oidc",
           "/auth/oidcstart",
           "/%61uth/oidc/start",  // percent-decoded path
           "/auth%2Foidc/start",  // decoded "/" too
           "/./auth/oidc/start",  // dot segments are resolved first
           "/x/../auth/oidc/start",
           "/x/%2e%2e/auth/oidc/start",
           "/a%zz",  // bad percent escape
           "/a%2",
           "/apps?x=%g1",
           "/a\tb",  // control characters
           "/a\nb",
           "/a\x7f",
           std::string("/a\0b", 4),
       }) {
    EXPECT_EQ(sanitizeClientNext(next), "/") << next;
  }
}

}  // namespace
}  // namespace clientserver
