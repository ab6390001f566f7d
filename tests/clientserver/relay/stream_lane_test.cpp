// Open event streams never hold up the API: with the stream lane full, the settings route still
// answers at once and one more stream is refused with a JSON 503. The service is assembled
// in-process on an HTTP server with a lane of two and a single ordinary worker.
#include <gtest/gtest.h>

#include "ent/client.hpp"
#include "http/router.hpp"
#include "http/test_client.hpp"
#include "relay_fixture.hpp"
#include "tests/clientserver/test_server.hpp"

namespace {

using relaytest::PeerRequest;
using relaytest::PeerResponse;
using testsupport::ChunkWriter;

TEST(RelayStreamLane, AFullLaneLeavesTheAPIAnsweringAndRefusesTheNextStream) {
  relaytest::SourceStandIn source;
  source.SetAnswer("/store/api/v1/chat/events", [](const PeerRequest&, PeerResponse& w) {
    w.Stream([](ChunkWriter& c) {
      c.Write(": open\n\n");
      c.HoldOpen();
    });
  });
  testsupport::TempDir dir;
  auto service = clientserver::testing::NewTestServer(dir);
  ASSERT_TRUE(service) << service.error().message();
  auto row = (*service)
                 ->db->ClientSource()
                 .Create()
                 .SetUserID("alice")
                 .SetName("source")
                 .SetURL(source.SubscriptionURL())
                 .SetChatAvailable(true)
                 .Save(base::Context::Background());
  ASSERT_TRUE(row) << row.error().message();

  http::ServerOptions opts;
  opts.max_streams = 2;
  opts.max_workers = 1;
  httptest::TestServer srv(std::const_pointer_cast<http::Router>((*service)->Handler()), opts);
  const std::string events = "GET /api/client/v1/chat/events?sourceId=" + std::to_string(row->ID) +
                             " HTTP/1.1\r\nHost: x\r\nx-vq-user-id: alice\r\n"
                             "x-vq-device-id: dev-1\r\n\r\n";
  std::vector<std::unique_ptr<httptest::Client>> open;
  for (int i = 0; i < 2; ++i) {
    open.push_back(std::make_unique<httptest::Client>(srv.port()));
    open.back()->Send(events);
    ASSERT_NE(open.back()->ReadUntil(": open").find(": open"), std::string::npos);
  }

  for (int i = 0; i < 3; ++i) {
    httptest::Client api(srv.port());
    auto settings = api.Request("GET", "/api/client/v1/settings", "x-vq-user-id: alice\r\n");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->status, 200);
    EXPECT_NE(settings->body.find("\"settings\""), std::string::npos);
  }
  httptest::Client extra(srv.port());
  extra.Send(events);
  auto refused = extra.Read();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(refused->Header("Content-Type"), "application/json");
  EXPECT_EQ(refused->body,
            "{\"error\":{\"code\":\"STREAM_LIMIT_REACHED\",\"message\":\"Too many open event "
            "streams\"}}\n");
  open.clear();  // the browsers go away; their streams end with them
  source.peer().Stop();
  (void)(*service)->CloseContext(base::Context::Background());
}

}  // namespace
