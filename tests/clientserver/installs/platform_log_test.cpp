// gRPC's own log in the service's log: the built service against a TLS stand-in gateway whose
// certificate it cannot verify. The refused handshake is told once, however often it is retried.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <fstream>
#include <future>
#include <map>
#include <sstream>

#include "httpclient/client.hpp"
#include "support/service.hpp"
#include "support/standin/package_manager_standin.hpp"
#include "support/temp_dir.hpp"
#include "support/test_certs.hpp"

namespace installs_test {
namespace {

TEST(PlatformLog, ARefusedHandshakeIsLoggedOnce) {
  testsupport::TempDir dir;
  testsupport::TestCA platform("platform CA"), other("another CA");
  auto server = platform.IssueServer("gateway", {"localhost"});
  auto client = platform.IssueClient("store-client");
  testsupport::PackageManagerStandIn standin(
      {.unix_socket = dir.Path("gateway.sock"),
       .tls = testsupport::StandInTLS{server.cert_pem, server.key_pem, platform.ca().cert_pem}});
  ASSERT_TRUE(standin.Start());
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir.Path(name)) << text;
    return dir.Path(name);
  };
  testsupport::ServiceOptions o;
  o.env["CLIENT_NIMBRO_GATEWAY_SOCKET"] = dir.Path("gateway.sock");
  o.env["CLIENT_NIMBRO_APP_CERT"] = write("app.crt", client.cert_pem);
  o.env["CLIENT_NIMBRO_APP_KEY"] = write("app.key", client.key_pem);
  o.env["CLIENT_NIMBRO_CA_CERT"] = write("ca.crt", other.ca().cert_pem);  // not the gateway's
  testsupport::Service svc(o);
  ASSERT_TRUE(svc.Start()) << svc.Stderr();

  // Two calls at once, each retrying the connection until its 10 s deadline.
  auto installed = [&] {
    httpclient::ClientOptions slow;
    slow.transport.response_header_timeout = std::chrono::seconds(60);
    httpclient::Client http(slow);
    httpclient::Request req;
    req.url = svc.URL("/api/client/v1/installed");
    req.headers = {{"x-vq-user-id", "u"}};
    auto [ctx, cancel] = base::Context::Background().WithTimeout(std::chrono::seconds(60));
    auto r = http.Fetch(ctx, req, 1 << 20);
    cancel();
    return r ? r->status : 0;
  };
  auto first = std::async(std::launch::async, installed);
  auto second = std::async(std::launch::async, installed);
  EXPECT_EQ(first.get(), 502);
  EXPECT_EQ(second.get(), 502);
  EXPECT_EQ(standin.CallCount(), 0u);

  // The service's log: its own line, then gRPC's messages, each once.
  std::istringstream log(svc.Stderr());
  std::map<std::string, int> grpc_lines;
  bool handshake = false;
  for (std::string line; std::getline(log, line);) {
    size_t at = line.find(" gRPC ");
    if (at == std::string::npos) continue;
    std::string message = line.substr(at + 1);  // without the time
    ++grpc_lines[message];
    handshake |= message.find("andshake") != std::string::npos;
  }
  EXPECT_TRUE(handshake) << svc.Stderr();
  for (const auto& [message, count] : grpc_lines) EXPECT_EQ(count, 1) << message;
  EXPECT_TRUE(svc.Running());
}

}  // namespace
}  // namespace installs_test
