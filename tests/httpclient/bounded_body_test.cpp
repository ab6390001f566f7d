/*
 * Checks how a body is read under a byte limit, parsed as one JSON value and decompressed, all in
 * memory and without a network. Small Reader classes play the source, a GzipReader or BrotliReader
 * may be stacked on top, and readLimitedBody or decodeLimitedJSON pulls the bytes through. A
 * reader remembers its position, so each read to the end needs a new one. A decoder reads from the
 * source it was given by reference, so the source is declared first and outlives it.
 */
#include "httpclient/bounded_body.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "httpclient/brotli_reader.hpp"
#include "httpclient/errors.hpp"
#include "httpclient/gzip_reader.hpp"
#include "support/body_encoding.hpp"

namespace httpclient {
namespace {

// Hands out its bytes a few at a time and counts what was taken.
class TrickleReader : public Reader {
 public:
  TrickleReader(std::string data, size_t step) : data_(std::move(data)), step_(step) {}
  base::Result<size_t> Read(char* buf, size_t n) override {
    // The smallest of the caller's space, the step and what is left. A 100-byte string with step 7
    // gives fourteen reads of 7, one of 2, and then 0, which is how a Reader reports its end.
    size_t take = std::min({n, step_, data_.size() - pos_});
    std::memcpy(buf, data_.data() + pos_, take);
    pos_ += take;
    return take;
  }
  // Bytes taken so far, which lets a test tell how far a consumer read and not just what it
  // returned.
  size_t consumed() const { return pos_; }

 private:
  std::string data_;
  size_t step_;
  size_t pos_ = 0;
};

// Fails on the first read, before any byte is delivered, to show that a source's error comes
// through with its message unchanged.
class FailingReader : public Reader {
 public:
  base::Result<size_t> Read(char*, size_t) override {
    return base::Fail(base::ErrorKind::Network, "connection reset");
  }
};

TEST(ReadLimitedBody, ExactLimitPassesAndOneMoreFails) {
  std::string data(100, 'x');
  // Exactly at the limit and well under it; 99, just below, is the failing side.
  for (int64_t limit : {100, 1000}) {
    TrickleReader r(data, 7);
    auto got = readLimitedBody(r, limit);
    ASSERT_TRUE(got) << limit;
    EXPECT_EQ(*got, data);
  }
  TrickleReader r(data, 7);
  auto got = readLimitedBody(r, 99);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "response exceeds 99 bytes");
  EXPECT_TRUE(got.error().Is(base::ErrorKind::TooLarge));
  ASSERT_NE(got.error().As<responseTooLargeError>(), nullptr);
  EXPECT_EQ(got.error().As<responseTooLargeError>()->Limit, 99);
  // The kind alone is not enough: IsResponseTooLarge wants the specific error type, so a TooLarge
  // error raised for another reason is not mistaken for a body over its limit.
  EXPECT_FALSE(IsResponseTooLarge(base::Error(base::ErrorKind::TooLarge, "other")));
}

TEST(ReadLimitedBody, ReadsAtMostLimitPlusOne) {
  // The step is far larger than the limit, so the count shows what readLimitedBody asked for: 10
  // bytes and one more. That extra byte is what tells a body of exactly 10 from a longer one, and
  // nothing after it is read.
  TrickleReader r(std::string(10000, 'x'), 4096);
  ASSERT_FALSE(readLimitedBody(r, 10));
  EXPECT_EQ(r.consumed(), 11u);
}

TEST(ReadLimitedBody, EmptyAndZeroLimitAndReadError) {
  // A limit of 0 means no bytes allowed, not unlimited: the empty body passes and a single byte
  // fails.
  EXPECT_EQ(readLimitedBody(std::string_view(), 0).value(), "");
  EXPECT_FALSE(readLimitedBody(std::string_view("a"), 0));
  FailingReader failing;
  auto got = readLimitedBody(failing, 10);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "connection reset");
}

TEST(DecodeLimitedJSON, OneValueWithOptionalWhiteSpace) {
  struct Case {
    std::string body;
    std::string error;  // "" = accepted; ends with "*" = prefix
  };
  // White space may follow the value, nothing else. A second complete value gives the bare
  // message, while trailing text that does not parse gives the same message with the parser's
  // detail after a colon.
  const Case cases[] = {
      {R"({"a":1})", ""},
      {" {\"a\":1} \n\t\r ", ""},
      {"42", ""},
      {"[1,2] ", ""},
      {R"({"a":1} {"b":2})", "response must contain one JSON value"},
      {"42 43", "response must contain one JSON value"},
      {R"({"a":1}x)", "response must contain one JSON value: *"},
      {R"({"a":1}])", "response must contain one JSON value: *"},
      {R"({"a":1} {"b")", "response must contain one JSON value: *"},
  };
  for (const Case& c : cases) {
    auto got = decodeLimitedJSON(std::string_view(c.body), 1000);
    if (c.error.empty()) {
      EXPECT_TRUE(got) << c.body << ": " << got.error().message();
    } else if (c.error.back() == '*') {
      ASSERT_FALSE(got) << c.body;
      std::string prefix = c.error.substr(0, c.error.size() - 1);
      EXPECT_EQ(got.error().message().substr(0, prefix.size()), prefix) << c.body;
      // The prefix must be followed by some detail, whose wording is left open.
      EXPECT_GT(got.error().message().size(), prefix.size()) << c.body;
    } else {
      ASSERT_FALSE(got) << c.body;
      EXPECT_EQ(got.error().message(), c.error) << c.body;
    }
  }
  auto value = decodeLimitedJSON(std::string_view(R"({"apps":[{"id":"x"}]})"), 1000);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->at("apps").at(0).at("id").as_string(), "x");
}

// When the first value is empty, cut off or malformed, the complaint must be about that value. The
// message about one JSON value is kept for what comes after a good one.
TEST(DecodeLimitedJSON, BrokenFirstValueIsItsOwnError) {
  for (std::string body : {"", "[1,2", "{\"a\":}", "nul"}) {
    auto got = decodeLimitedJSON(std::string_view(body), 1000);
    ASSERT_FALSE(got) << body;
    EXPECT_EQ(got.error().message().find("response must contain"), std::string::npos) << body;
  }
}

// The body is 18 bytes long, so a limit of 18 parses and 17 fails. The failure must be the size
// error, not the syntax error that parsing the first 17 bytes would give.
TEST(DecodeLimitedJSON, LimitComesFirst) {
  std::string body = R"({"a":"0123456789"})";
  TrickleReader exact(body, 5);
  EXPECT_TRUE(decodeLimitedJSON(exact, static_cast<int64_t>(body.size())));
  TrickleReader over(body, 5);
  auto got = decodeLimitedJSON(over, static_cast<int64_t>(body.size()) - 1);
  ASSERT_FALSE(got);
  EXPECT_TRUE(IsResponseTooLarge(got.error()));
}

TEST(Decoders, CompressionBombStopsAfterTheLimit) {
  const uint64_t kBomb = 100ull << 20;
  struct Case {
    const char* name;
    std::string encoded;
  };
  const Case cases[] = {{"gzip", testsupport::GzipZeros(kBomb)},
                        {"br", testsupport::BrotliZeros(kBomb)}};
  for (const Case& c : cases) {
    TrickleReader src(c.encoded, 1024);
    std::unique_ptr<Reader> decoder;
    if (std::string(c.name) == "gzip") {
      // The false means that an empty source is an error and not an empty body.
      decoder = std::make_unique<GzipReader>(src, false);
    } else {
      decoder = std::make_unique<BrotliReader>(src);
    }
    auto got = readLimitedBody(*decoder, 1 << 20);
    ASSERT_FALSE(got) << c.name;
    EXPECT_TRUE(IsResponseTooLarge(got.error())) << c.name;
    // Decoding stopped at the limit: the decoder still has output to give, and (for gzip,
    // whose bomb is large enough to tell) most of the input was never read.
    char more[16];
    // Reading on past the limit must still succeed and give bytes, which proves that the decoder
    // was not run to its end.
    auto next = decoder->Read(more, sizeof more);
    ASSERT_TRUE(next) << c.name;
    EXPECT_GT(*next, 0u) << c.name;
    if (std::string(c.name) == "gzip") {
      EXPECT_LT(src.consumed(), c.encoded.size() / 4);
    }
  }
}

TEST(Decoders, GzipMembersTruncationAndCorruption) {
  // Two gzip members back to back decode as one text. Steps of 3 bytes split the 10-byte member
  // header over several reads, so the reader has to carry its state across them.
  std::string two = testsupport::GzipEncode("hello ") + testsupport::GzipEncode("world");
  TrickleReader src(two, 3);
  GzipReader gz(src, false);
  EXPECT_EQ(readLimitedBody(gz, 100).value(), "hello world");

  std::string whole = testsupport::GzipEncode(std::string(5000, 'a'));
  // A gzip member ends with 8 bytes, a checksum and a length. Dropping 6 leaves the compressed
  // data whole but the trailer incomplete, so returning the 5000 letters without an error would be
  // wrong.
  TrickleReader cut(whole.substr(0, whole.size() - 6), 100);
  GzipReader truncated(cut, false);
  auto got = readLimitedBody(truncated, 10000);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "gzip: unexpected EOF");

  std::string bad = whole;
  // The fifth byte from the end is the last one of the checksum, just before the 4-byte length.
  bad[bad.size() - 5] ^= 0x55;  // inside the length/checksum trailer
  TrickleReader corrupt(bad, 100);
  GzipReader checked(corrupt, false);
  got = readLimitedBody(checked, 10000);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message().rfind("gzip: ", 0), 0u);

  // An empty source depends on the flag: with true it reads as an empty body, with false even
  // ReadHeader fails.
  TrickleReader empty("", 1);
  GzipReader empty_ok(empty, true);
  EXPECT_EQ(readLimitedBody(empty_ok, 10).value(), "");
  TrickleReader empty2("", 1);
  GzipReader empty_bad(empty2, false);
  EXPECT_FALSE(empty_bad.ReadHeader());
}

TEST(Decoders, BrotliRoundTripAndTruncation) {
  std::string text(70000, 'q');
  // Every seventh letter is changed, which breaks up the single run of one letter.
  for (size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>('a' + i % 26);
  std::string encoded = testsupport::BrotliEncode(text);
  TrickleReader src(encoded, 10);
  BrotliReader br(src);
  EXPECT_EQ(readLimitedBody(br, 100000).value(), text);

  // Half a stream lacks its final block, so the decoder must report the early end and not return
  // the part it could decode.
  TrickleReader cut(encoded.substr(0, encoded.size() / 2), 10);
  BrotliReader truncated(cut);
  auto got = readLimitedBody(truncated, 100000);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "brotli: unexpected EOF");
}

}  // namespace
}  // namespace httpclient
