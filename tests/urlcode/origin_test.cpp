// Origins in normal form: what counts as one server, and the normal spelling of a URL's origin.
#include "urlcode/origin.hpp"

#include <gtest/gtest.h>

namespace urlcode {
namespace {

TEST(OriginTest, SameOrigin) {
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {"https://h/", "https://h:443/x?q#f", true},
      {"HTTPS://Store.Example/", "https://store.example", true},
      {"http://h:80/a", "http://h/b", true},
      {"https://h:/a", "https://h/b", true},  // an empty port is the default
      {"https://h:0443/", "https://h/", true},
      {"https://user:pw@h/", "https://h/", true},
      {" https://h/ ", "https://h/", true},
      {"http://[::1]:8080/", "http://[::1]:8080/x", true},
      {"x-app://h:7/", "X-APP://H:7/", true},
      {"https://h/", "http://h/", false},
      {"https://h/", "https://h:80/", false},
      {"http://h/", "http://h:8080/", false},
      {"https://h/", "https://h.example/", false},
      {"https://h:8443@evil/", "https://h:8443/", false},
      {"x-app://h/", "x-app://h:1/", false},  // no default port for another scheme
      {"https://h:65536/", "https://h:65536/", false},
      {"https://h:8a/", "https://h:8a/", false},
      {"https://h:8a", "https://h:8", false},
      {"/relative", "/relative", false},
      {"file:///etc/passwd", "file:///etc/passwd", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameOrigin(c.a, c.b), c.same) << c.a << " | " << c.b;
    EXPECT_EQ(SameOrigin(c.b, c.a), c.same) << c.b << " | " << c.a;
  }
  EXPECT_EQ(OriginOf("HTTP://Example.COM:8080/p"), (Origin{"http", "example.com", 8080}));
  EXPECT_EQ(OriginOf("x-app://h/"), (Origin{"x-app", "h", std::nullopt}));
}

TEST(OriginTest, NormalForm) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"HTTPS://Store.Example:443/A/b?Q=1#F", "https://store.example/A/b?Q=1#F"},
      {"http://h:80/", "http://h/"},
      {"https://h:/x", "https://h/x"},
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
