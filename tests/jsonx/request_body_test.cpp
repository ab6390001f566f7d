#include "jsonx/request_body.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

namespace jsonx {
namespace {

// A body of exactly `size` bytes: {"a":"xxx..."} followed by `pad` white space bytes.
std::string BodyOfSize(size_t size, size_t pad = 0) {
  const std::string head = "{\"a\":\"";
  const std::string tail = "\"}";
  std::string body = head + std::string(size - head.size() - tail.size() - pad, 'x') + tail;
  body += std::string(pad, ' ');
  return body;
}

TEST(ParseRequestBody, Accepts) {
  struct Case {
    std::string body, want;
  } cases[] = {
      {R"({"a":1})", R"({"a":1})"},
      {"  {\"a\":1}\n\t ", R"({"a":1})"},
      {"12", "12"},
      {"\"x\"  ", R"("x")"},
      {"null", "null"},
      {"[1,2]\r\n", "[1,2]"},
      // A zero with an exponent past the double range is a zero, not a NaN, at any depth.
      {R"({"a":[0e400,-0E999,0.0e+751615]})", R"({"a":[0E0,0E0,0E0]})"},
  };
  for (const auto& c : cases) {
    auto v = ParseRequestBody(c.body, false);
    ASSERT_TRUE(v) << c.body << ": " << v.error().message();
    EXPECT_EQ(boost::json::serialize(*v), c.want);
  }
}

TEST(ParseRequestBody, Refuses) {
  struct Case {
    std::string body;
    std::string want;  // exact message, or prefix when ending in "*"
  } cases[] = {
      {"", "EOF"},
      {"  \n", "EOF"},
      {"{} {}", "request body must contain a single JSON value"},
      {"{\"a\":1}\n{\"b\":2}", "request body must contain a single JSON value"},
      {"{} 12", "request body must contain a single JSON value"},
      {"{} x", "request body must contain a single JSON value: *"},
      {"{}{", "request body must contain a single JSON value: unexpected EOF"},
      {"{\"a\":", "unexpected EOF"},
      {"[1,", "unexpected EOF"},
      {"{a:1}", "*"},
      {"{\"a\":1,}", "*"},
  };
  for (const auto& c : cases) {
    auto v = ParseRequestBody(c.body, false);
    ASSERT_FALSE(v) << c.body;
    EXPECT_EQ(v.error().kind(), base::ErrorKind::InvalidArgument) << c.body;
    const std::string& msg = v.error().message();
    if (c.want.ends_with("*")) {
      std::string prefix = c.want.substr(0, c.want.size() - 1);
      EXPECT_TRUE(msg.starts_with(prefix)) << c.body << " gave " << msg;
      EXPECT_GT(msg.size(), prefix.size()) << c.body << " gave no reason";
    } else {
      EXPECT_EQ(msg, c.want) << c.body;
    }
  }
}

TEST(ParseRequestBody, SizeLimit) {
  const size_t limit = static_cast<size_t>(kMaxRequestBodyBytes);
  std::string exact = BodyOfSize(limit);
  ASSERT_EQ(exact.size(), limit);
  EXPECT_TRUE(ParseRequestBody(exact, false));

  std::string padded = BodyOfSize(limit, 100);
  ASSERT_EQ(padded.size(), limit);
  EXPECT_TRUE(ParseRequestBody(padded, false));

  // One byte more is refused, even when the value ended early and only white space follows.
  for (const std::string& body : {BodyOfSize(limit + 1), BodyOfSize(limit + 1, 500000),
                                  std::string("{}") + std::string(limit, ' ')}) {
    auto v = ParseRequestBody(body, false);
    ASSERT_FALSE(v);
    EXPECT_TRUE(v.error().Is(base::ErrorKind::TooLarge));
    ASSERT_NE(v.error().As<BodyTooLarge>(), nullptr);
    EXPECT_EQ(v.error().As<BodyTooLarge>()->limit, 1048576);
  }

  // The transport's own verdict counts too.
  auto cut = ParseRequestBody("{}", true);
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().Is(base::ErrorKind::TooLarge));
}

TEST(ParseRequestBody, NestingDepthIsBounded) {
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(ParseRequestBody(nested(kMaxDepth), false));
  auto deep = ParseRequestBody(nested(kMaxDepth + 1), false);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().kind(), base::ErrorKind::InvalidArgument);
  // Far deeper bodies fail the same way instead of exhausting the stack.
  EXPECT_FALSE(ParseRequestBody(nested(200000), false));
}

TEST(ParseValue, ExactlyOneValue) {
  EXPECT_TRUE(ParseValue(" {\"a\":1} "));
  EXPECT_FALSE(ParseValue(""));
  EXPECT_FALSE(ParseValue("{} {}"));
  EXPECT_FALSE(ParseValue("{"));
}

}  // namespace
}  // namespace jsonx
