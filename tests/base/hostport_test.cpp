/*
 * Checks how SplitHostPort divides an address into host and port, and the exact message it gives
 * for each malformed one.
 */
#include "base/hostport.hpp"

#include <gtest/gtest.h>

namespace base {
namespace {

// Brackets are removed from the host, and a zone such as %eth0 stays in it. Either side may be
// empty as long as the colon is there, and the port is not checked to be a number: "http" passes.
TEST(SplitHostPort, Splits) {
  struct Case {
    std::string in, host, port;
  } cases[] = {
      {"127.0.0.1:8090", "127.0.0.1", "8090"},
      {":8090", "", "8090"},
      {"[::1]:80", "::1", "80"},
      {"[fe80::1%eth0]:80", "fe80::1%eth0", "80"},
      {"localhost:", "localhost", ""},
      {"example.com:http", "example.com", "http"},
      {"[]:1", "", "1"},
  };
  for (const auto& c : cases) {
    auto hp = SplitHostPort(c.in);
    ASSERT_TRUE(hp) << c.in << ": " << hp.error().message();
    EXPECT_EQ(hp->host, c.host) << c.in;
    EXPECT_EQ(hp->port, c.port) << c.in;
  }
}

// Messages quote the address, except for empty input, which has no "address" prefix. An IPv6 host
// without brackets is refused because its colons are ambiguous.
TEST(SplitHostPort, Refuses) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"127.0.0.1", "address 127.0.0.1: missing port in address"},
      {"", "missing port in address"},
      {"::1", "address ::1: too many colons in address"},
      {"a:b:c", "address a:b:c: too many colons in address"},
      {"[::1", "address [::1: missing ']' in address"},
      {"[::1]", "address [::1]: missing port in address"},
      {"[::1]x:80", "address [::1]x:80: missing port in address"},
      {"[::1]:80:90", "address [::1]:80:90: too many colons in address"},
      {"a[b:80", "address a[b:80: unexpected '[' in address"},
      {"ab]:80", "address ab]:80: unexpected ']' in address"},
      {"[a]:[80", "address [a]:[80: unexpected '[' in address"},
  };
  for (const auto& c : cases) {
    auto hp = SplitHostPort(c.in);
    ASSERT_FALSE(hp) << c.in;
    EXPECT_EQ(hp.error().message(), c.want) << c.in;
  }
}

}  // namespace
}  // namespace base
