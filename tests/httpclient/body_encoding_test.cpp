// Bodies over the wire: size caps on decoded bytes, the source encodings and transparent gzip.
#include "support/body_encoding.hpp"

#include <gtest/gtest.h>

#include "base/strings.hpp"
#include "httpclient/bounded_body.hpp"
#include "httpclient/errors.hpp"
#include "test_util.hpp"

namespace httpclient::testing {
namespace {

// Each test scripts a local HttpPeer, starts it, fetches from it and checks the body, the headers
// or the exact error text. There are two decoding paths. A caller that sends its own
// Accept-Encoding and fetches with BodyMode::SourceEncoding has the answer decoded by its
// Content-Encoding, while a caller that sends none gets gzip requested and undone by the client
// itself. On both paths the size limit counts decoded bytes, so a small compressed answer can
// still be refused. Handlers are registered before the peer starts.
constexpr int64_t kLimit = 1000;

class BodyEncodingTest : public ::testing::Test {
 protected:
  HttpPeer peer_;
  Client client_;
};

// Encoding names match in any case, and no header at all counts as identity. A single coding is
// decoded; a list is refused even when each name in it is supported alone. Two header lines are
// joined with a bare comma before the check, which is why the two list cases expect different
// spellings: "gzip, br" from one line, "gzip,br" from two.
TEST_F(BodyEncodingTest, SourceEncodingsAreDecodedOrRefused) {
  const std::string text = "{\"apps\":[]}";
  struct Case {
    std::vector<std::string> encodings;
    std::string body;
    std::string error;  // "" = decodes to text
  };
  const Case cases[] = {
      {{}, text, ""},
      {{"identity"}, text, ""},
      {{"gzip"}, testsupport::GzipEncode(text), ""},
      {{"GZIP"}, testsupport::GzipEncode(text), ""},
      {{"br"}, testsupport::BrotliEncode(text), ""},
      {{"Br"}, testsupport::BrotliEncode(text), ""},
      {{"deflate"}, text, "unsupported source content encoding \"deflate\""},
      {{"gzip, br"}, text, "unsupported source content encoding \"gzip, br\""},
      {{"gzip", "br"}, text, "unsupported source content encoding \"gzip,br\""},
      {{"gzip"}, "this is not gzip at all", "gzip: invalid header"},
  };
  for (const Case& c : cases) {
    // A fresh peer for each case, because the handler refers to this iteration's case and must not
    // outlive it.
    HttpPeer peer;
    peer.Handle("GET", "/doc", [&](const PeerRequest&, PeerResponse& w) {
      for (const auto& e : c.encodings) w.AddHeader("Content-Encoding", e);
      w.body = c.body;
    });
    peer.Start();
    Request req = Req(peer.URL("/doc"));
    // Naming the encodings here keeps the client from undoing gzip on its own, so the
    // Content-Encoding header and the encoded bytes reach the SourceEncoding step untouched.
    req.headers = {{"Accept-Encoding", "br, gzip"}};
    auto got = client_.Fetch(Bg(), req, kLimit, BodyMode::SourceEncoding);
    std::string label = c.encodings.empty() ? "(none)" : c.encodings.front();
    if (c.error.empty()) {
      ASSERT_TRUE(got) << label << ": " << got.error().message();
      EXPECT_EQ(got->body, text) << label;
    } else {
      ASSERT_FALSE(got) << label;
      EXPECT_EQ(got.error().message(), c.error) << label;
    }
  }
}

// The limit is inclusive: 1000 decoded bytes pass and 1001 fail, whatever the encoding. A run of
// one letter compresses to far less than 1000 bytes, so for gzip and br a check on the bytes
// received would let the larger body through.
TEST_F(BodyEncodingTest, DecodedSizeCapOnEveryEncoding) {
  struct Case {
    const char* name;
    std::string (*encode)(std::string_view);
  };
  auto plain = [](std::string_view s) { return std::string(s); };
  // The unary plus turns the lambda, which captures nothing, into a plain function pointer, the
  // type that the encode field needs.
  const Case cases[] = {
      {"identity", +plain}, {"gzip", &testsupport::GzipEncode}, {"br", &testsupport::BrotliEncode}};
  for (const Case& c : cases) {
    for (int64_t size : {kLimit, kLimit + 1}) {
      HttpPeer peer;
      std::string text(static_cast<size_t>(size), 'z');
      peer.Handle("GET", "/doc", [&](const PeerRequest&, PeerResponse& w) {
        w.SetHeader("Content-Encoding", c.name);
        w.body = c.encode(text);
      });
      peer.Start();
      Request req = Req(peer.URL("/doc"));
      req.headers = {{"Accept-Encoding", "br, gzip"}};
      auto got = client_.Fetch(Bg(), req, kLimit, BodyMode::SourceEncoding);
      if (size == kLimit) {
        ASSERT_TRUE(got) << c.name << ": " << got.error().message();
        EXPECT_EQ(got->body, text) << c.name;
      } else {
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error().message(), "response exceeds 1000 bytes") << c.name;
        // The error must be recognised in both ways a caller may ask: by the specific helper and
        // by the general error kind.
        EXPECT_TRUE(IsResponseTooLarge(got.error())) << c.name;
        EXPECT_TRUE(got.error().Is(base::ErrorKind::TooLarge)) << c.name;
      }
    }
  }
}

TEST_F(BodyEncodingTest, CompressionBombsFailOnTheDecodedLimit) {
  // 100 << 20 is 104,857,600 zero bytes, a hundred times the 1,048,576 that the fetch below
  // allows.
  const uint64_t kBomb = 100ull << 20;
  for (auto [name, body] : {std::pair{"gzip", testsupport::GzipZeros(kBomb)},
                            std::pair{"br", testsupport::BrotliZeros(kBomb)}}) {
    HttpPeer peer;
    peer.Handle("GET", "/doc", [&](const PeerRequest&, PeerResponse& w) {
      w.SetHeader("Content-Encoding", name);
      w.body = body;
    });
    peer.Start();
    Request req = Req(peer.URL("/doc"));
    req.headers = {{"Accept-Encoding", "br, gzip"}};
    auto got = client_.Fetch(Bg(), req, 1 << 20, BodyMode::SourceEncoding);
    ASSERT_FALSE(got) << name;
    EXPECT_TRUE(IsResponseTooLarge(got.error())) << name << ": " << got.error().message();
  }
}

TEST_F(BodyEncodingTest, BrokenGzipHeaderFailsBeforeTheBodyEnds) {
  // The answer never ends: only reading the header at once can fail it.
  peer_.Handle("GET", "/doc", [](const PeerRequest&, PeerResponse& w) {
    w.SetHeader("Content-Encoding", "gzip");
    w.Stream([](testsupport::ChunkWriter& out) {
      out.Write("definitely not gzip");
      out.HoldOpen();
    });
  });
  peer_.Start();
  Request req = Req(peer_.URL("/doc"));
  req.headers = {{"Accept-Encoding", "br, gzip"}};
  // Send hands back the response while its body is still open. Fetch would not do here, since this
  // test needs the step between the head and the reading of the body.
  auto resp = client_.Send(Bg(), req);
  ASSERT_TRUE(resp) << resp.error().message();
  // The gzip header has to be read and checked inside this call, so that a bad one is reported
  // here and not at the first read of the returned reader.
  auto reader = sourceResponseBody(*resp);
  ASSERT_FALSE(reader);
  EXPECT_EQ(reader.error().message(), "gzip: invalid header");
}

// The peer compresses only when the request asks for gzip, so the recorded request and the headers
// of the answer together show who asked and who decoded.
TEST_F(BodyEncodingTest, TransparentGzipOnlyWhenTheCallerDidNotAsk) {
  const std::string text = "plain text body";
  peer_.Handle("GET", "/doc", [&](const PeerRequest& r, PeerResponse& w) {
    w.body = text;
    if (base::Contains(r.Header("Accept-Encoding"), "gzip")) w.Gzip();
  });
  peer_.Start();

  auto decoded = client_.Fetch(Bg(), Req(peer_.URL("/doc")), kLimit);
  ASSERT_TRUE(decoded) << decoded.error().message();
  EXPECT_EQ(decoded->body, text);
  // Both headers describe the compressed bytes. Once the body is decoded they would be wrong for
  // what the caller holds, so the client removes them.
  EXPECT_FALSE(decoded->headers.Has("Content-Encoding"));
  EXPECT_FALSE(decoded->headers.Has("Content-Length"));
  EXPECT_EQ(peer_.Requests().back().Header("Accept-Encoding"), "gzip");

  Request own = Req(peer_.URL("/doc"));
  own.headers = {{"Accept-Encoding", "gzip"}};
  auto raw = client_.Fetch(Bg(), own, kLimit);
  ASSERT_TRUE(raw) << raw.error().message();
  // A caller that asked for gzip itself gets the compressed bytes as sent, with the header that
  // describes them. Comparing bytes relies on the peer's Gzip() and GzipEncode producing the same
  // output for the same text.
  EXPECT_EQ(raw->body, testsupport::GzipEncode(text));
  EXPECT_EQ(raw->headers.Get("content-encoding"), "gzip");
}

TEST_F(BodyEncodingTest, TransparentGzipIsCappedOnDecodedBytes) {
  const std::string bomb = testsupport::GzipZeros(50ull << 20);
  peer_.Handle("GET", "/doc", [&](const PeerRequest&, PeerResponse& w) {
    w.body = bomb;
    // The body is already compressed, so the header is set by hand; calling Gzip() as well would
    // encode it twice.
    w.SetHeader("Content-Encoding", "gzip");
  });
  peer_.Start();
  // With neither a body mode nor an Accept-Encoding header given, this takes the transparent path,
  // where the limit has to hold as well.
  auto got = client_.Fetch(Bg(), Req(peer_.URL("/doc")), 4096);
  ASSERT_FALSE(got);
  EXPECT_TRUE(IsResponseTooLarge(got.error())) << got.error().message();
}

// A status such as 418 is a normal result for Fetch, not an error: the status, headers and body
// all come back. Of two Content-Type lines the first wins, with its surrounding spaces removed,
// and a missing header reads as an empty string.
TEST_F(BodyEncodingTest, FetchedContentTypeIsTheFirstValueTrimmed) {
  peer_.Handle("GET", "/doc", [](const PeerRequest&, PeerResponse& w) {
    w.status = 418;
    w.AddHeader("Content-Type", " text/plain ");
    w.AddHeader("Content-Type", "application/json");
    w.body = "teapot";
  });
  peer_.Handle("GET", "/none", [](const PeerRequest&, PeerResponse& w) { w.body = "{}"; });
  peer_.Start();
  auto got = client_.Fetch(Bg(), Req(peer_.URL("/doc")), kLimit);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->status, 418);
  EXPECT_EQ(got->ContentType(), "text/plain");
  EXPECT_EQ(got->body, "teapot");
  auto none = client_.Fetch(Bg(), Req(peer_.URL("/none")), kLimit);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->ContentType(), "");
}

}  // namespace
}  // namespace httpclient::testing
