// Streaming: pieces reach the caller as the peer sends them.
#include <gtest/gtest.h>

#include <atomic>

#include "support/body_encoding.hpp"
#include "test_util.hpp"

namespace httpclient::testing {
namespace {

TEST(Stream, PiecesArriveBeforeTheBodyEnds) {
  HttpPeer peer;
  std::atomic<int> sent = 0;
  peer.Handle("GET", "/events", [&](const PeerRequest&, PeerResponse& w) {
    w.SetHeader("Content-Type", "text/event-stream");
    w.Stream([&](testsupport::ChunkWriter& out) {
      for (int i = 0; i < 3; ++i) {
        ++sent;
        out.Write("data: " + std::to_string(i) + "\n\n");
        out.Sleep(20s);  // the next piece only when the peer stops: the client must not wait
      }
    });
  });
  peer.Start();
  Client client = newHTTPClients().streamClient;
  int status = 0;
  std::string content_type, first;
  auto st = client.Stream(
      Bg(), Req(peer.URL("/events")),
      [&](int s, const Headers& h) {
        status = s;
        content_type = h.Get("content-type");
        return true;
      },
      [&](std::string_view piece) {
        first = std::string(piece);
        return false;  // stop after the first piece
      });
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(status, 200);
  EXPECT_EQ(content_type, "text/event-stream");
  EXPECT_EQ(first, "data: 0\n\n");
  EXPECT_EQ(sent.load(), 1);
}

TEST(Stream, WholeStreamAndHeadRefusal) {
  HttpPeer peer;
  peer.Handle("GET", "/events", [](const PeerRequest&, PeerResponse& w) {
    w.status = 503;
    w.Stream([](testsupport::ChunkWriter& out) {
      for (int i = 0; i < 5; ++i) out.Write(std::string(1000, 'a' + i));
    });
  });
  peer.Start();
  Client client;
  std::string all;
  auto st = client.Stream(
      Bg(), Req(peer.URL("/events")), [](int s, const Headers&) { return s == 503; },
      [&](std::string_view piece) {
        all += piece;
        return true;
      });
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(all.size(), 5000u);
  EXPECT_EQ(all.substr(4000), std::string(1000, 'e'));

  bool data_called = false;
  st = client.Stream(
      Bg(), Req(peer.URL("/events")), [](int, const Headers&) { return false; },
      [&](std::string_view) { return data_called = true; });
  ASSERT_TRUE(st);
  EXPECT_FALSE(data_called);
}

TEST(Stream, TransparentGzipStreamIsDecodedAsItArrives) {
  HttpPeer peer;
  std::string encoded = testsupport::GzipEncode(std::string(200000, 'g'));
  peer.Handle("GET", "/events", [&](const PeerRequest&, PeerResponse& w) {
    w.SetHeader("Content-Encoding", "gzip");
    w.Stream([&](testsupport::ChunkWriter& out) {
      for (size_t i = 0; i < encoded.size(); i += 100) out.Write(encoded.substr(i, 100));
    });
  });
  peer.Start();
  size_t total = 0;
  bool has_encoding = true;
  auto st = Client().Stream(
      Bg(), Req(peer.URL("/events")),
      [&](int, const Headers& h) {
        has_encoding = h.Has("Content-Encoding");
        return true;
      },
      [&](std::string_view piece) {
        EXPECT_EQ(piece.find_first_not_of('g'), std::string_view::npos);
        total += piece.size();
        return true;
      });
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(total, 200000u);
  EXPECT_FALSE(has_encoding);
}

TEST(Stream, LargeBodyReadSlowlyArrivesWhole) {
  // More than the transfer buffers at once: libcurl is paused and resumed underneath.
  HttpPeer peer;
  std::string big(3 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7) % 26);
  peer.Handle("GET", "/big", [&](const PeerRequest&, PeerResponse& w) { w.body = big; });
  peer.Start();
  Request req = Req(peer.URL("/big"));
  req.headers = {{"Accept-Encoding", "identity"}};
  auto resp = Client().Send(Bg(), req);
  ASSERT_TRUE(resp) << resp.error().message();
  std::string got;
  char buf[1000];
  for (;;) {
    auto n = resp->body->Read(buf, sizeof buf);
    ASSERT_TRUE(n) << n.error().message();
    if (*n == 0) break;
    got.append(buf, *n);
  }
  EXPECT_TRUE(got == big);
}

}  // namespace
}  // namespace httpclient::testing
