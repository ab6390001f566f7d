// The chat event stream over real HTTP: the built service relays a stand-in source's stream as
// it arrives. Chunks reach the browser one by one before the source sends the next; only the
// allowed headers pass; the stream ends when the browser goes away, when the source ends it and
// when the service shuts down; HEAD stops after the head; one user holds a few streams at most.
#include "clientserver/relay/chat_events.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <condition_variable>
#include <memory>
#include <thread>
#include <vector>

#include "clientserver/relay/relay_headers.hpp"
#include "relay_fixture.hpp"
#include "support/wait_until.hpp"

namespace {

using namespace std::chrono_literals;
using relaytest::PeerRequest;
using relaytest::PeerResponse;
using relaytest::RelayStore;
using relaytest::SourceStandIn;
using testsupport::ChunkWriter;

constexpr const char* kEvents = "/store/api/v1/chat/events";

// A one-way signal between the test and a stand-in handler; waits are bounded so a fault fails
// the test instead of hanging it.
class Signal {
 public:
  void Fire() {
    std::lock_guard lock(mu_);
    ++count_;
    cv_.notify_all();
  }
  // Waits until Fire has been called n times in all.
  bool WaitFor(int n = 1, std::chrono::seconds limit = testsupport::kWaitLimit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return count_ >= n; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int count_ = 0;
};

// One open event stream of the browser.
class BrowserStream {
 public:
  BrowserStream(testsupport::Service& svc, int64_t source, std::string method = "GET",
                const std::string& user = "alice") {
    auto [ctx, cancel] = base::Context::Background().WithTimeout(testsupport::kWaitLimit);
    ctx_ = ctx;
    cancel_ = cancel;
    httpclient::Request req;
    req.method = std::move(method);
    req.url = svc.URL("/api/client/v1/chat/events?sourceId=" + std::to_string(source));
    req.headers = {{"x-vq-user-id", user},
                   {"x-vq-device-id", "dev-1"},
                   {"Last-Event-ID", "41"},
                   {"Accept", "text/event-stream"}};
    auto r = client_.Send(ctx_, req);
    if (r) {
      resp_ = std::move(*r);
    } else {
      error_ = r.error().message();
    }
  }
  ~BrowserStream() { cancel_(); }

  bool open() const { return resp_.has_value(); }
  const std::string& error() const { return error_; }
  const httpclient::Response& resp() const { return *resp_; }
  // Reads until the bytes received so far contain `text`.
  bool ReadUntil(std::string_view text) {
    while (received_.find(text) == std::string::npos) {
      if (!ReadSome()) return false;
    }
    return true;
  }
  // Reads to the end of the body; false when it fails or does not end within the time limit.
  bool ReadToEnd() {
    for (;;) {
      char buf[4096];
      auto n = resp_->body->Read(buf, sizeof buf);
      if (!n) return false;
      if (*n == 0) return true;
      received_.append(buf, *n);
    }
  }
  // Drops the connection, as a browser tab that closes.
  void Close() { resp_.reset(); }
  const std::string& received() const { return received_; }

 private:
  bool ReadSome() {
    char buf[4096];
    auto n = resp_->body->Read(buf, sizeof buf);
    if (!n || *n == 0) return false;
    received_.append(buf, *n);
    return true;
  }

  // A browser waits for the head of an event stream as long as it takes.
  static httpclient::ClientOptions BrowserOptions() {
    httpclient::ClientOptions o;
    o.transport.response_header_timeout = std::chrono::seconds(60);
    return o;
  }
  httpclient::Client client_{BrowserOptions()};
  base::Context ctx_ = base::Context::Background();
  std::function<void()> cancel_;
  std::optional<httpclient::Response> resp_;
  std::string error_;
  std::string received_;
};

class ChatEvents : public relaytest::RelaySuite {
 protected:
  static void SetUpTestSuite() {
    StartService();
    if (!svc_ || !store_) return;
    chat_source_ = store_->Source(
        {.url = source_->SubscriptionURL(), .password = "pw-1", .group_codes = R"(["AB12CD"])"});
  }
  static inline int64_t chat_source_ = 0;
};

TEST_F(ChatEvents, ChunksArriveOneByOneWithOnlyTheAllowedHeaders) {
  Signal next, ended;
  source_->SetAnswer(kEvents, [&](const PeerRequest&, PeerResponse& w) {
    w.SetHeader("Content-Type", "text/html");
    w.SetHeader("Cache-Control", "no-cache");
    w.SetHeader("Set-Cookie", "source=1");
    w.SetHeader("Connection", "keep-alive");
    w.SetHeader("X-Source-Extra", "1");
    w.Stream([&](ChunkWriter& c) {
      c.Write("event: chat\ndata: 1\n\n");
      // The next event is sent only once the browser has the first one: nothing is held back.
      if (!next.WaitFor(1)) return;
      c.Write("event: chat\ndata: 2\n\n");
      if (!next.WaitFor(2)) return;
      ended.Fire();
    });
  });
  size_t before = source_->Count();
  BrowserStream stream(*svc_, chat_source_);
  ASSERT_TRUE(stream.open()) << stream.error();
  EXPECT_EQ(stream.resp().status, 200);
  const auto& h = stream.resp().headers;
  EXPECT_EQ(h.Values("Content-Type"), std::vector<std::string>{"text/event-stream"});
  EXPECT_EQ(h.Get("Cache-Control"), "no-cache");
  EXPECT_EQ(h.Get("X-Content-Type-Options"), "nosniff");
  EXPECT_FALSE(h.Has("Set-Cookie"));
  EXPECT_FALSE(h.Has("X-Source-Extra"));
  EXPECT_FALSE(h.Has("Content-Length"));

  ASSERT_TRUE(stream.ReadUntil("data: 1\n\n"));
  EXPECT_EQ(stream.received(), "event: chat\ndata: 1\n\n");
  next.Fire();
  ASSERT_TRUE(stream.ReadUntil("data: 2\n\n"));
  next.Fire();
  // The source ending its stream ends the browser's.
  EXPECT_TRUE(stream.ReadToEnd());
  EXPECT_TRUE(ended.WaitFor());
  EXPECT_EQ(stream.received(), "event: chat\ndata: 1\n\nevent: chat\ndata: 2\n\n");

  auto got = source_->Since(before);
  ASSERT_EQ(got.size(), 1u);
  const PeerRequest& up = got[0];
  EXPECT_EQ(up.method, "GET");
  EXPECT_EQ(up.target, kEvents);
  EXPECT_EQ(up.Header("X-Nimbro-Client-User-ID"),
            clientserver::pseudonymousClientUserID(source_->SubscriptionURL(), "alice"));
  EXPECT_EQ(up.Header("X-Nimbro-Client-Device-ID"), "dev-1");
  EXPECT_EQ(up.Header("X-Source-Password"), "pw-1");
  EXPECT_EQ(up.Header("X-Group-Codes"), "AB12CD");
  for (const char* never : {"Last-Event-ID", "Content-Type", "x-vq-user-id"}) {
    EXPECT_FALSE(up.HasHeader(never)) << never;
  }
}

// Error answers of the source are relayed as JSON (relay_api_test); a successful one is a stream.
TEST_F(ChatEvents, TheSourcesStatusAndBodyAreStreamedAsTheyCome) {
  struct Case {
    int status;
    std::string content_type, body;
  } cases[] = {
      {200, "", ": hello\n\n"},
      {200, "text/event-stream", ""},  // the head alone
      {203, "text/plain", std::string(100000, 'e')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.content_type);
    source_->SetAnswer(kEvents, [&c](const PeerRequest&, PeerResponse& w) {
      w.status = c.status;
      if (!c.content_type.empty()) w.SetHeader("Content-Type", c.content_type);
      w.body = c.body;
    });
    BrowserStream stream(*svc_, chat_source_);
    ASSERT_TRUE(stream.open()) << stream.error();
    EXPECT_EQ(stream.resp().status, c.status);
    EXPECT_EQ(stream.resp().headers.Get("Content-Type"), "text/event-stream");
    EXPECT_TRUE(stream.ReadToEnd());
    EXPECT_EQ(stream.received(), c.body);
  }
}

TEST_F(ChatEvents, ABrowserThatGoesAwayClosesTheSourceConnection) {
  Signal source_saw_close;
  source_->SetAnswer(kEvents, [&](const PeerRequest&, PeerResponse& w) {
    w.Stream([&](ChunkWriter& c) {
      c.Write(": open\n\n");
      c.HoldOpen();  // returns when the service drops the connection
      if (!c.Stopping()) source_saw_close.Fire();
    });
  });
  BrowserStream stream(*svc_, chat_source_);
  ASSERT_TRUE(stream.open()) << stream.error();
  ASSERT_TRUE(stream.ReadUntil(": open\n\n"));
  stream.Close();
  EXPECT_TRUE(source_saw_close.WaitFor());
}

TEST_F(ChatEvents, HeadStopsAfterTheHead) {
  Signal source_saw_close;
  source_->SetAnswer(kEvents, [&](const PeerRequest&, PeerResponse& w) {
    w.SetHeader("Cache-Control", "no-store");
    w.Stream([&](ChunkWriter& c) {
      c.Write(": open\n\n");
      c.HoldOpen();
      if (!c.Stopping()) source_saw_close.Fire();
    });
  });
  BrowserStream stream(*svc_, chat_source_, "HEAD");
  ASSERT_TRUE(stream.open()) << stream.error();
  EXPECT_EQ(stream.resp().status, 200);
  EXPECT_EQ(stream.resp().headers.Get("Content-Type"), "text/event-stream");
  EXPECT_EQ(stream.resp().headers.Get("Cache-Control"), "no-store");
  EXPECT_TRUE(stream.ReadToEnd());
  EXPECT_EQ(stream.received(), "");
  // The upstream stream is not left open behind the finished answer.
  EXPECT_TRUE(source_saw_close.WaitFor());
}

// One user's streams end at kChatStreamsPerUser: the next is refused before the source is asked,
// another user's stream still opens, and a stream that closes frees its place.
TEST_F(ChatEvents, OneUserHoldsAFewStreamsAndOthersStillGetTheirs) {
  source_->SetAnswer(kEvents, [](const PeerRequest&, PeerResponse& w) {
    w.Stream([](ChunkWriter& c) {
      c.Write(": open\n\n");
      c.HoldOpen();
    });
  });
  // Users of their own, so that streams of earlier tests still ending count for nobody here.
  int64_t dora = store_->Source({.user = "dora", .url = source_->SubscriptionURL()});
  int64_t erin = store_->Source({.user = "erin", .url = source_->SubscriptionURL()});
  auto open_stream = [&](int64_t source, const std::string& user) {
    auto stream = std::make_unique<BrowserStream>(*svc_, source, "GET", user);
    EXPECT_TRUE(stream->open()) << stream->error();
    return stream;
  };
  std::vector<std::unique_ptr<BrowserStream>> streams;
  for (size_t i = 0; i < clientserver::kChatStreamsPerUser; ++i) {
    streams.push_back(open_stream(dora, "dora"));
    ASSERT_TRUE(streams.back()->open());
    ASSERT_EQ(streams.back()->resp().status, 200);
    ASSERT_TRUE(streams.back()->ReadUntil(": open\n\n"));
  }
  size_t before = source_->Count();
  auto refused = relaytest::Relay(*svc_, "GET", "/chat/events?sourceId=" + std::to_string(dora), "",
                                  {}, "dora");
  relaytest::ExpectError(refused, 503, "STREAM_LIMIT_REACHED", "Too many open event streams");
  EXPECT_EQ(source_->Count(), before);

  auto other = open_stream(erin, "erin");
  ASSERT_TRUE(other->open());
  EXPECT_EQ(other->resp().status, 200);
  EXPECT_TRUE(other->ReadUntil(": open\n\n"));

  // The place of a closed stream is free once the service has seen it close.
  streams.front()->Close();
  std::unique_ptr<BrowserStream> again;
  auto limit = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < limit) {
    again = open_stream(dora, "dora");
    if (!again->open() || again->resp().status != 503) break;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(again && again->open());
  EXPECT_EQ(again->resp().status, 200);
  EXPECT_TRUE(again->ReadUntil(": open\n\n"));
}

// Shutdown with streams open: one that has carried events and one whose source has sent its
// head and nothing else. Both end, and the service exits cleanly within its deadline.
TEST(ChatEventsShutdown, OpenStreamsEndAndTheServiceExitsCleanly) {
  SourceStandIn source;
  testsupport::Service svc;
  ASSERT_TRUE(svc.Start()) << svc.Stderr();
  RelayStore store(svc.DatabasePath());
  int64_t id = store.Source({.url = source.SubscriptionURL()});

  Signal requested, closed;
  source.SetAnswer(kEvents, [&](const PeerRequest& req, PeerResponse& w) {
    bool silent = req.Header("X-Nimbro-Client-User-ID") ==
                  clientserver::pseudonymousClientUserID(source.SubscriptionURL(), "silent");
    w.Stream([&closed, silent](ChunkWriter& c) {
      if (!silent) c.Write(": open\n\n");
      c.HoldOpen();
      if (!c.Stopping()) closed.Fire();
    });
    requested.Fire();
  });
  BrowserStream talking(svc, id);
  ASSERT_TRUE(talking.open()) << talking.error();
  ASSERT_TRUE(talking.ReadUntil(": open\n\n"));
  int64_t silent_id = store.Source({.user = "silent", .url = source.SubscriptionURL()});
  // The silent stream's browser waits for a head that only the shutdown brings.
  std::optional<BrowserStream> silent;
  std::thread opener([&] { silent.emplace(svc, silent_id, "GET", "silent"); });
  EXPECT_TRUE(requested.WaitFor(2));

  svc.Signal(SIGTERM);
  auto code = svc.Wait();
  opener.join();
  ASSERT_TRUE(code.has_value()) << svc.Stderr();
  EXPECT_EQ(*code, 0) << svc.Stderr();
  // Both browsers see their streams end, and the source sees both connections close.
  EXPECT_TRUE(talking.ReadToEnd());
  ASSERT_TRUE(silent && silent->open()) << (silent ? silent->error() : "");
  EXPECT_TRUE(silent->ReadToEnd());
  EXPECT_TRUE(closed.WaitFor(2));
}

}  // namespace
