// Cross-origin refusal of state-changing requests: the decision table, and the running service
// refusing a cross-site source creation while same-origin and non-browser clients pass.
#include "clientserver/frame/cross_origin.hpp"

#include <gtest/gtest.h>

#include "support/service.hpp"

namespace clientserver {
namespace {

TEST(CrossOrigin, DecisionTable) {
  struct Case {
    std::string method;
    std::vector<std::pair<std::string, std::string>> headers;
    bool allowed;
  } cases[] = {
      {"GET", {{"Sec-Fetch-Site", "cross-site"}}, true},  // reads are never refused
      {"POST", {}, true},                                 // no browser headers: scripts, curl
      {"POST", {{"Sec-Fetch-Site", "same-origin"}}, true},
      {"POST", {{"Sec-Fetch-Site", "none"}}, true},
      {"POST", {{"Sec-Fetch-Site", "cross-site"}}, false},
      {"DELETE", {{"Sec-Fetch-Site", "same-site"}}, false},
      // Sec-Fetch-Site decides even when Origin and Host disagree (the gateway rewrites Host).
      {"PATCH",
       {{"Sec-Fetch-Site", "same-origin"},
        {"Origin", "https://store.example"},
        {"Host", "127.0.0.1:8090"}},
       true},
      {"PUT", {{"Origin", "http://127.0.0.1:8090"}, {"Host", "127.0.0.1:8090"}}, true},
      {"POST", {{"Origin", "https://STORE.example"}, {"Host", "store.example:443"}}, true},
      {"POST", {{"Origin", "http://evil.example"}, {"Host", "127.0.0.1:8090"}}, false},
      {"POST", {{"Origin", "http://127.0.0.1:9999"}, {"Host", "127.0.0.1:8090"}}, false},
      {"POST", {{"Origin", "null"}, {"Host", "127.0.0.1:8090"}}, false},
      // Ports are read by the one origin rule: leading zeros, and the Origin scheme's default.
      {"POST", {{"Origin", "http://127.0.0.1:8090"}, {"Host", "127.0.0.1:08090"}}, true},
      {"POST", {{"Origin", "https://store.example:80"}, {"Host", "store.example:80"}}, true},
      {"POST", {{"Origin", "http://store.example"}, {"Host", "store.example:443"}}, false},
      {"POST", {{"Origin", "http://[::1]:8090"}, {"Host", "[0::1]:8090"}}, true},
      {"POST", {{"Origin", "http://127.0.0.1:8090"}, {"Host", "evil@127.0.0.1:8090"}}, false},
  };
  for (const auto& c : cases) {
    http::Request r;
    r.method = c.method;
    for (const auto& [k, v] : c.headers) r.headers.Add(k, v);
    EXPECT_EQ(crossOriginAllowed(r), c.allowed) << c.method << " " << c.headers.size();
  }
}

TEST(CrossOrigin, RunningServiceRefusesCrossSiteWrites) {
  testsupport::Service svc;
  ASSERT_TRUE(svc.Start()) << svc.Stderr();
  std::string body = R"({"name":"S","url":"https://store.example/catalog.json"})";
  auto refused = svc.Do("POST", "/api/client/v1/sources", body, {{"Sec-Fetch-Site", "cross-site"}});
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body,
            "{\"error\":{\"code\":\"FORBIDDEN\",\"message\":\"Cross-origin request refused\"}}\n");
  auto logout =
      svc.Do("POST", "/api/client/v1/auth/logout", "", {{"Origin", "http://evil.example"}});
  EXPECT_EQ(logout.status, 403);
  auto list = svc.Do("GET", "/api/client/v1/sources", "", {{"Sec-Fetch-Site", "cross-site"}});
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(list.body, "{\"sources\":[]}\n");  // the refused write stored nothing
  auto same = svc.Do("POST", "/api/client/v1/sources", body, {{"Sec-Fetch-Site", "same-origin"}});
  EXPECT_EQ(same.status, 201) << same.body;
}

}  // namespace
}  // namespace clientserver
