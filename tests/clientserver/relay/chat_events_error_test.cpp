// An error answer of the source to the event stream request whose body never ends: the browser
// still gets an answer within the relay's limit, and the user's stream slot is free again, once
// the answer is given and also when the browser leaves first. The service runs in-process, so
// that the ordinary relay client's 30 s limit can be lowered: what is checked is that the answer
// comes, not when.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clientserver/relay/chat_events.hpp"
#include "http/router.hpp"
#include "http/test_client.hpp"
#include "httpclient/client.hpp"
#include "relay_fixture.hpp"
#include "support/wait_until.hpp"
#include "tests/clientserver/test_server.hpp"

namespace {

using namespace std::chrono_literals;
using relaytest::PeerRequest;
using relaytest::PeerResponse;
using testsupport::ChunkWriter;

constexpr const char* kEvents = "/store/api/v1/chat/events";
constexpr const char* kConversations = "/store/api/v1/chat/conversations";
constexpr const char* kChatFailed =
    "{\"error\":{\"code\":\"SOURCE_CHAT_FAILED\",\"message\":\"Could not reach source "
    "chat\"}}\n";

// A source that answers with an error and keeps the body open until the service lets go.
struct UnendingError {
  std::string name;
  int status;
  bool chunked;  // else a "Content-Length" that the bytes sent never reach
};

class ChatEventsError : public ::testing::Test {
 protected:
  void SetUp() override {
    auto service = clientserver::testing::NewTestServer(dir_);
    ASSERT_TRUE(service) << service.error().message();
    service_ = *service;
    httpclient::ClientOptions relay_limit;
    relay_limit.timeout = 1s;  // in place of the ordinary relay client's 30 s
    service_->httpClient.emplace(relay_limit);
    srv_ = std::make_unique<httptest::TestServer>(
        std::const_pointer_cast<http::Router>(service_->Handler()));
  }
  void TearDown() override {
    open_.clear();
    source_.peer().Stop();  // ends what a fault left waiting on the source
    srv_.reset();
    if (service_) (void)service_->CloseContext(base::Context::Background());
  }

  int64_t Source(const std::string& user) {
    auto row = service_->db->ClientSource()
                   .Create()
                   .SetUserID(user)
                   .SetName("source")
                   .SetURL(source_.SubscriptionURL())
                   .SetChatAvailable(true)
                   .Save(base::Context::Background());
    EXPECT_TRUE(row) << row.error().message();
    return row ? row->ID : 0;
  }
  httpclient::Request BrowserRequest(const std::string& route, const std::string& user,
                                     int64_t source) const {
    httpclient::Request req;
    req.url = "http://127.0.0.1:" + std::to_string(srv_->port()) + "/api/client/v1/" + route +
              "?sourceId=" + std::to_string(source);
    req.headers = {{"x-vq-user-id", user}, {"x-vq-device-id", "dev-1"}};
    return req;
  }
  // The whole answer to GET route, or the browser's error when none came within the tests' wait
  // limit.
  base::Result<httpclient::FetchedResponse> Answer(const std::string& route,
                                                   const std::string& user, int64_t source) {
    auto [ctx, cancel] = base::Context::Background().WithTimeout(testsupport::kWaitLimit);
    auto answer = browser_.Fetch(ctx, BrowserRequest(route, user, source), 1 << 20);
    cancel();
    return answer;
  }
  void AnswerWithOpenStreams() {
    source_.SetAnswer(kEvents, [](const PeerRequest&, PeerResponse& w) {
      w.Stream([](ChunkWriter& c) {
        c.Write(": open\n\n");
        c.HoldOpen();
      });
    });
  }
  // Opens one more event stream of the user and keeps it; false when it was not admitted.
  bool OpenStream(const std::string& user, int64_t source) {
    auto held = std::make_unique<HeldStream>();
    held->ctx = base::Context::Background().WithTimeout(testsupport::kWaitLimit).first;
    auto resp = browser_.Send(held->ctx, BrowserRequest("chat/events", user, source));
    if (!resp || resp->status != 200) return false;
    std::string got;
    while (got.find(": open\n\n") == std::string::npos) {
      char buf[256];
      auto n = resp->body->Read(buf, sizeof buf);
      if (!n || *n == 0) return false;
      got.append(buf, *n);
    }
    held->resp = std::move(*resp);
    open_.push_back(std::move(held));
    return true;
  }

  // An event stream the test keeps open: its body is read under ctx.
  struct HeldStream {
    base::Context ctx = base::Context::Background();
    std::optional<httpclient::Response> resp;  // goes first, closing the connection
  };
  // A browser waits for an answer as long as the tests' wait limit, and no longer.
  static httpclient::ClientOptions BrowserOptions() {
    httpclient::ClientOptions o;
    o.transport.response_header_timeout =
        std::chrono::duration_cast<std::chrono::milliseconds>(testsupport::kWaitLimit);
    return o;
  }

  testsupport::TempDir dir_;
  relaytest::SourceStandIn source_;
  std::shared_ptr<clientserver::Server> service_;
  std::unique_ptr<httptest::TestServer> srv_;
  httpclient::Client browser_{BrowserOptions()};
  std::vector<std::unique_ptr<HeldStream>> open_;  // event streams the test holds
};

// The event stream answers as the conversation list does: 502 once the limit has cut the body.
TEST_F(ChatEventsError, AnUnendingErrorBodyIsAnswered502AtTheRelayLimitAndFreesTheSlot) {
  const UnendingError bodies[] = {
      {"503 with a Content-Length", 503, false},
      {"500 chunked", 500, true},
  };
  const struct {
    std::string route, upstream;
  } routes[] = {
      {"chat/events", kEvents},
      {"chat/conversations", kConversations},
  };
  int64_t id = Source("alice");
  for (const UnendingError& body : bodies) {
    for (const auto& route : routes) {
      SCOPED_TRACE(body.name + " to " + route.route);
      auto let_go = std::make_shared<httptest::Gate>();
      source_.SetAnswer(route.upstream, [&body, let_go](const PeerRequest&, PeerResponse& w) {
        w.status = body.status;
        w.SetHeader("Content-Type", "application/json");
        if (!body.chunked) {
          // The connection then waits for the next request; the rest of the body never comes.
          w.SetHeader("Content-Length", "100000");
          w.body = "{\"error\":";
          return;
        }
        w.Stream([let_go](ChunkWriter& c) {
          c.Write("{\"error\":");
          c.HoldOpen();  // until the service drops the connection
          if (!c.Stopping()) let_go->Open();
        });
      });
      auto answer = Answer(route.route, "alice", id);
      if (!answer) {
        ADD_FAILURE() << "no answer while the source holds its error body open: "
                      << answer.error().message();
        continue;
      }
      EXPECT_EQ(answer->status, 502);
      EXPECT_EQ(answer->ContentType(), "application/json");
      EXPECT_EQ(answer->body, kChatFailed);
      // The service has let go of the source's connection, not left it behind the answer.
      if (body.chunked) {
        EXPECT_TRUE(let_go->Wait(testsupport::kWaitLimit));
      }
    }
  }
  // None of those streams holds a place any longer: the user opens every stream allowed.
  AnswerWithOpenStreams();
  for (size_t i = 0; i < clientserver::kChatStreamsPerUser; ++i) {
    ASSERT_TRUE(OpenStream("alice", id)) << "stream " << i + 1;
  }
}

// A browser that leaves while the source holds its error body open frees its place at once, with
// no limit to wait for.
TEST_F(ChatEventsError, ABrowserLeavingDuringAnUnendingErrorBodyFreesTheSlot) {
  // Without an overall limit only the browser's leaving can end the read of the body.
  service_->httpClient.emplace(httpclient::ClientOptions{});
  int64_t id = Source("lena");
  AnswerWithOpenStreams();
  for (size_t i = 0; i + 1 < clientserver::kChatStreamsPerUser; ++i) {
    ASSERT_TRUE(OpenStream("lena", id)) << "stream " << i + 1;
  }
  auto sent = std::make_shared<httptest::Gate>();
  auto let_go = std::make_shared<httptest::Gate>();
  source_.SetAnswer(kEvents, [sent, let_go](const PeerRequest&, PeerResponse& w) {
    w.status = 503;
    w.Stream([sent, let_go](ChunkWriter& c) {
      c.Write("{\"error\":");
      sent->Open();
      c.HoldOpen();
      if (!c.Stopping()) let_go->Open();
    });
  });
  // A raw connection: it sends the request and closes without waiting for an answer.
  auto leaving = std::make_unique<httptest::Client>(srv_->port());
  ASSERT_TRUE(leaving->Send("GET /api/client/v1/chat/events?sourceId=" + std::to_string(id) +
                            " HTTP/1.1\r\nHost: x\r\nx-vq-user-id: lena\r\n"
                            "x-vq-device-id: dev-1\r\n\r\n"));
  ASSERT_TRUE(sent->Wait(testsupport::kWaitLimit));
  AnswerWithOpenStreams();
  leaving.reset();
  EXPECT_TRUE(let_go->Wait(testsupport::kWaitLimit));
  // The last place is free once the service has seen the browser go.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return OpenStream("lena", id); }));
}

}  // namespace
