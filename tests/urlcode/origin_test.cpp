// Origins in normal form: what counts as one server, the origin a Host header names, and the
// normal spelling of a URL's origin.
#include "urlcode/origin.hpp"

#include <gtest/gtest.h>

namespace urlcode {
namespace {

TEST(OriginTest, SameOrigin) {
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      // Default ports, written or not.
      {"https://h/", "https://h:443/x?q#f", true},
      {"http://h:80/a", "http://h/b", true},
      {"https://h:/a", "https://h/b", true},  // an empty port is the default
      {"https://h/", "http://h/", false},
      {"https://h/", "https://h:80/", false},
      {"http://h/", "http://h:8080/", false},
      {"x-app://h:7/", "X-APP://H:7/", true},
      {"x-app://h/", "x-app://h:1/", false},  // no default port for another scheme
      // Leading zeros: the port is its number.
      {"https://h:0443/", "https://h/", true},
      {"http://127.0.0.1:018931/x", "http://127.0.0.1:18931/index.json", true},
      {"http://h:00080/", "http://h/", true},
      {"http://h:018931/", "http://h:18932/", false},
      {"https://h:0065536/", "https://h:0065536/", false},
      {"https://h:65536/", "https://h:65536/", false},
      // Letter case of scheme and host.
      {"HTTPS://Store.Example/", "https://store.example", true},
      {"https://h/", "https://h.example/", false},
      // A trailing dot may resolve otherwise (search domains): another host.
      {"https://h./", "https://h/", false},
      {"https://store.example./", "https://store.example./x", true},
      // IPv6 literals by their address.
      {"http://[::1]:8080/", "http://[::1]:8080/x", true},
      {"http://[0:0:0:0:0:0:0:1]:8080/", "http://[::1]:08080/", true},
      {"http://[::A]/", "http://[::a]/", true},
      {"http://[::1]/", "http://[::2]/", false},
      {"http://[::1]/", "http://127.0.0.1/", false},
      // User information is not part of the origin; it cannot hide another host.
      {"https://user:pw@h/", "https://h/", true},
      {"https://h:8443@evil/", "https://h:8443/", false},
      // Blanks around the text.
      {" https://h/ ", "https://h/", true},
      // No origin at all.
      {"https://h:8a/", "https://h:8a/", false},
      {"https://h:8a", "https://h:8", false},
      {"https://h:+80/", "https://h/", false},
      {"/relative", "/relative", false},
      {"file:///etc/passwd", "file:///etc/passwd", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameOrigin(c.a, c.b), c.same) << c.a << " | " << c.b;
    EXPECT_EQ(SameOrigin(c.b, c.a), c.same) << c.b << " | " << c.a;
    // The normal spelling names the same origin as the text it came from.
    if (c.same) {
      EXPECT_TRUE(SameOrigin(NormalizeOrigin(c.a), c.b)) << c.a;
    }
  }
  EXPECT_EQ(OriginOf("HTTP://Example.COM:08080/p"), (Origin{"http", "example.com", 8080}));
  EXPECT_EQ(OriginOf("http://[0::1]/"), (Origin{"http", "[::1]", 80}));
  EXPECT_EQ(OriginOf("x-app://h/"), (Origin{"x-app", "h", std::nullopt}));
}

TEST(OriginTest, HostHeaderOrigin) {
  struct Case {
    std::string scheme, host;
    std::optional<Origin> want;
  } cases[] = {
      {"http", "127.0.0.1:8090", Origin{"http", "127.0.0.1", 8090}},
      {"http", "127.0.0.1:08090", Origin{"http", "127.0.0.1", 8090}},
      {"https", "Store.Example", Origin{"https", "store.example", 443}},
      {"https", "store.example:443", Origin{"https", "store.example", 443}},
      {"http", "store.example:443", Origin{"http", "store.example", 443}},
      {"http", "[::1]:8090", Origin{"http", "[::1]", 8090}},
      {"http", "", std::nullopt},
      {"http", "h:8a", std::nullopt},
      {"http", "h:99999", std::nullopt},
      {"http", "evil@h", std::nullopt},
      {"http", "h/x", std::nullopt},
      {"http", "h h", std::nullopt},
      {"", "h", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(HostOrigin(c.scheme, c.host), c.want) << c.host;
}

TEST(OriginTest, NormalForm) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"HTTPS://Store.Example:443/A/b?Q=1#F", "https://store.example/A/b?Q=1#F"},
      {"http://h:80/", "http://h/"},
      {"https://h:/x", "https://h/x"},
      {"https://h:00443/x", "https://h/x"},
      {"http://127.0.0.1:018931/x", "http://127.0.0.1:18931/x"},
      {"http://[0:0::1]:80/", "http://[::1]/"},
      {"https://h:8443/x", "https://h:8443/x"},
      {"https://h:80/x", "https://h:80/x"},
      {"/relative/Path", "/relative/Path"},
      {"not a url", "not a url"},
      {"HTTPS://H:8a/", "HTTPS://H:8a/"},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeOrigin(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace urlcode
