// Source URLs in canonical form and the web links of source metadata.
#include "clientserver/sources/source_input.hpp"

#include <gtest/gtest.h>

#include <boost/url/parse.hpp>

#include "clientserver/sources/source_policy.hpp"

namespace clientserver {
namespace {

TEST(SourceURL, CanonicalForm) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"HTTPS://Store.Example.COM/feed/catalog.json///#top",
       "https://store.example.com/feed/catalog.json"},
      {"  https://h.example/  ", "https://h.example"},
      {"http://h.example", "http://h.example"},
      {"https://h.example:8443/c.json", "https://h.example:8443/c.json"},
      {"https://h.example:/c.json", "https://h.example/c.json"},
      // The query keeps its slashes; only the path loses them.
      {"https://h.example/c.json?dir=/", "https://h.example/c.json?dir=/"},
      {"https://h.example/dir/?a=b/#x", "https://h.example/dir?a=b/"},
      {"https://h.example/c.json?", "https://h.example/c.json"},
      // Characters that may not stand unescaped are escaped.
      {"https://h.example/a b/\xE5\x95\x86", "https://h.example/a%20b/%E5%95%86"},
      {"http://[::1]:8080/feed/", "http://[::1]:8080/feed"},
      {"https://H.example/Path/Keeps/Case", "https://h.example/Path/Keeps/Case"},
      // A path that begins "//" stays as it is (once gained "/." on every pass).
      {"http://h.example://feed//", "http://h.example//feed"},
      {"http://h.example//feed?x=/", "http://h.example//feed?x=/"},
      // User information stays as written (sources behind HTTP Basic); an empty one goes.
      {"https://user:secret@h.example/c.json", "https://user:secret@h.example/c.json"},
      {"HTTPS://Alice:P%40ss@Store.Example:443/c.json/",
       "https://Alice:P%40ss@store.example:443/c.json"},
      {"http://bob@[::1]:8080/feed/#x", "http://bob@[::1]:8080/feed"},
      {"https://@h.example/", "https://h.example"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizeSourceURL(c.in), c.want) << c.in;
    EXPECT_EQ(normalizeSourceURL(c.want), c.want) << "normal form of " << c.in;
  }
}

TEST(SourceURL, Unusable) {
  for (std::string in :
       {"", "   ", "plain words", "ftp://h.example/c.json", "h.example/c.json",
        "mailto:someone@h.example", "https:/c.json", "http:///c.json", "http://:8080/feed",
        "https://user@:8080/c.json", "https://u:p@ss@h.example/", "https://h.example/%zz",
        "https://h.exa mple/", "https://h.example/\x01", "//h.example/c.json",
        // A port of letters once left the host "h.example" with the path "p:/feed", which
        // written again named the host "h.examplep".
        "http://h.example:p:/feed", "http://h.example:8080x/feed"}) {
    EXPECT_EQ(normalizeSourceURL(in), "") << in;
  }
}

TEST(SourceURL, Ports) {
  struct Case {
    std::string in, want;  // want "" : refused
  } cases[] = {
      {"https://h.example:1/c", "https://h.example:1/c"},
      {"https://h.example:65535/c", "https://h.example:65535/c"},
      {"https://h.example:0080/c", "https://h.example:80/c"},
      {"https://h.example:0/c", ""},
      {"https://h.example:00/c", ""},
      {"https://h.example:65536/c", ""},
      {"https://h.example:99999/c", ""},
      {"https://h.example:12345678901234567890/c", ""},
      {"http://[::1]:0/feed", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeSourceURL(c.in), c.want) << c.in;
}

TEST(SourceURL, TwoSpellingsOfOneHostAreOneSource) {
  for (std::string other :
       {"https://STORE.example/c.json/", "https://st%6Fre.example/c.json",
        "https://%53%54%4F%52%45.example/c.json", "https://store%2eexample/c.json"}) {
    EXPECT_EQ(normalizeSourceURL(other), "https://store.example/c.json") << other;
  }
  // Octets outside ASCII keep one escaped spelling, whatever the case of their hex digits.
  EXPECT_EQ(normalizeSourceURL("https://b%c3%bccher.example/"),
            normalizeSourceURL("https://B%C3%BCcher.example"));
  EXPECT_EQ(normalizeSourceURL("https://b%c3%bccher.example"), "https://b%C3%BCcher.example");
  // An escaped dotted address is that address.
  EXPECT_EQ(normalizeSourceURL("http://%31%32%37.0.0.1/feed"), "http://127.0.0.1/feed");
}

TEST(SourceURL, HostsThatDecodeToWhatNoHostHolds) {
  for (std::string in :
       {"https://h.example%2Fevil/c", "https://h%40evil.example/", "https://h%3A1/",
        "https://h%00.example/", "https://h%20x.example/", "https://h%25.example/",
        "https://h%5C.example/", "https://h%zz.example/"}) {
    EXPECT_EQ(normalizeSourceURL(in), "") << in;
  }
}

TEST(WebLink, Cleaning) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {" https://h.example/img.png/ ", "https://h.example/img.png"},
      {"HTTPS://H.example/Img.PNG", "HTTPS://H.example/Img.PNG"},  // letters as written
      {"https://h.example/a?dir=/", "https://h.example/a?dir=/"},
      {"https://h.example/a//?dir=/#f/", "https://h.example/a?dir=/#f/"},
      {"https://h.example///", "https://h.example"},
      {"ftp://h.example/img.png", ""},
      {"javascript:alert(1)", ""},
      {"/relative/img.png", ""},
      {"http://:8080/img.png", ""},
      {"https:///", ""},
      {"", ""},
      {"///", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanHTTPURL(c.in), c.want) << c.in;
}

TEST(SourceURLPolicy, AllowsWebURLsWithAHost) {
  allowSourceURLPolicy policy;
  auto ctx = base::Context::Background();
  clientIdentity who{.UserID = "u"};
  for (std::string ok : {"http://h.example", "https://h.example/c.json?x=1"}) {
    auto u = boost::urls::parse_uri_reference(ok);
    ASSERT_TRUE(u);
    EXPECT_TRUE(policy.Validate(ctx, who, &*u)) << ok;
  }
  for (std::string bad : {"ftp://h.example", "HTTPS://h.example", "https:///x", "/relative"}) {
    auto u = boost::urls::parse_uri_reference(bad);
    ASSERT_TRUE(u);
    auto st = policy.Validate(ctx, who, &*u);
    ASSERT_FALSE(st) << bad;
    EXPECT_EQ(st.error().message(), "source URL must use HTTP or HTTPS");
  }
  EXPECT_FALSE(policy.Validate(ctx, who, nullptr));
}

}  // namespace
}  // namespace clientserver
