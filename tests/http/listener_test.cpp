#include "http/listener.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/strings.hpp"

namespace {

// What a listen address gives: the address bound (its port picked by the system when the
// address asks for port 0 or names none), or the error.
TEST(Listener, AddressesAndTheirErrors) {
  struct Case {
    std::string address;
    std::string bound_host;  // empty: refused
    std::string error;
  } cases[] = {
      {"127.0.0.1:0", "127.0.0.1:", ""},
      {"127.0.0.1:", "127.0.0.1:", ""},
      {"localhost:", "127.0.0.1:", ""},
      {"127.0.0.1", "", "listen tcp 127.0.0.1: address 127.0.0.1: missing port in address"},
      {"127.0.0.1:x", "", "listen tcp 127.0.0.1:x: address 127.0.0.1:x: invalid port"},
      {"127.0.0.1:65536", "", "listen tcp 127.0.0.1:65536: address 127.0.0.1:65536: invalid port"},
      {"127.0.0.1:-1", "", "listen tcp 127.0.0.1:-1: address 127.0.0.1:-1: invalid port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    auto l = http::Listener::Listen(base::Context::Background(), c.address);
    if (c.bound_host.empty()) {
      ASSERT_FALSE(l);
      EXPECT_EQ(l.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(l) << l.error().message();
    EXPECT_NE(l->Port(), 0);
    EXPECT_EQ(l->Address(), c.bound_host + std::to_string(l->Port()));
    EXPECT_TRUE(l->Close());
  }
}

}  // namespace
