/*
 * Pins the exact text that Encode and SerializeExactTo write for Boost.JSON values. Encode's tests
 * compare output alone, including the escapes for <, > and & and the null written for an infinity.
 * SerializeExactTo's test goes round: it writes the value, checks the text, parses it with
 * boost::json and compares the result with the start. The two functions format differently, so
 * expectations can't be shared: 1.5 is 1.5 in the first and 1.5E0 in the second.
 */
#include "jsonx/encode.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <limits>

namespace jsonx {
namespace {

TEST(Encode, StringEscapes) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain", R"("plain")"},
      {"<b>a & b</b>", R"("\u003cb\u003ea \u0026 b\u003c/b\u003e")"},
      {"line\u2028para\u2029", R"("line\u2028para\u2029")"},
      {"bad\xff\xfe", R"("bad\ufffd\ufffd")"},
      {"cut \xe4\xb8", R"("cut \ufffd\ufffd")"},          // truncated three-byte sequence
      {"over\xc0\xaf", R"("over\ufffd\ufffd")"},          // overlong encoding
      {"sur\xed\xa0\x80", R"("sur\ufffd\ufffd\ufffd")"},  // encoded surrogate
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\x7f", "\"\x7f\""},
      {"中文 ü \xef\xbf\xbd", "\"中文 ü \xef\xbf\xbd\""},  // valid U+FFFD stays as it is
      {"😀", "\"😀\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encode(boost::json::value(c.in)), c.want) << c.in;
  }
}

// Members come out in insertion order, so z stays ahead of a<.
TEST(Encode, KeysAreEscapedAndOrderIsKept) {
  boost::json::object o;
  o["z"] = 1;
  o["a<"] = true;
  o["m"] = nullptr;
  o["list"] = boost::json::array{1, "x", boost::json::object{}};
  EXPECT_EQ(Encode(o), R"({"z":1,"a\u003c":true,"m":null,"list":[1,"x",{}]})");
  EXPECT_EQ(Encode(boost::json::object{{"ok", true}}), R"({"ok":true})");
  EXPECT_EQ(Encode(boost::json::array{}), "[]");
}

TEST(Encode, SortedObjectOrdersKeys) {
  std::map<std::string, std::string> m{{"zh-CN", "中"}, {"en", "E"}, {"de", "D"}};
  EXPECT_EQ(Encode(SortedObject(m)), R"({"de":"D","en":"E","zh-CN":"中"})");
}

// Doubles switch to exponent form at both ends: 1e20 is still written as digits and 1e21 is not,
// 0.000001 is plain and 1e-7 is not. 100.0 loses its fraction.
TEST(Encode, Numbers) {
  struct Case {
    boost::json::value in;
    std::string want;
  } cases[] = {
      {int64_t{0}, "0"},
      {int64_t{-42}, "-42"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
      {std::numeric_limits<uint64_t>::max(), "18446744073709551615"},
      {1.5, "1.5"},
      {0.1, "0.1"},
      {100.0, "100"},
      {-0.25, "-0.25"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {1.2345e-10, "1.2345e-10"},
      {123456789.125, "123456789.125"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(Encode(c.in), c.want);
}

// Text written to be read again parses back to the value it came from, infinities included,
// and is boost::json's own text otherwise.
TEST(SerializeExact, ReadsBackAsTheValue) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    boost::json::value in;
    std::string want;
  } cases[] = {
      {boost::json::parse(R"({"a":[1,-2,1.5,"x\u0000<",null,true],"b":{}})"),
       R"({"a":[1,-2,1.5E0,"x\u0000<",null,true],"b":{}})"},
      {inf, "1e99999"},
      {-inf, "-1e99999"},
      {boost::json::object{{"k\"", boost::json::array{1.5, -inf, "s"}}, {"n", inf}},
       R"({"k\"":[1.5E0,-1e99999,"s"],"n":1e99999})"},
  };
  for (const auto& c : cases) {
    std::string out;
    SerializeExactTo(out, c.in);
    EXPECT_EQ(out, c.want);
    boost::system::error_code ec;
    boost::json::value back = boost::json::parse(out, ec);
    // Stops before the comparison if the text is not JSON. 1e99999 is valid JSON beyond the double
    // range, so it parses as infinity.
    ASSERT_FALSE(ec) << out << ": " << ec.message();
    EXPECT_EQ(back, c.in) << out;
  }
}

TEST(Encode, DeepNesting) {
  boost::json::value v = boost::json::array{};
  for (int i = 0; i < 2000; ++i) v = boost::json::array{std::move(v)};
  std::string out = Encode(v);
  // The loop wraps the empty array 2000 times, which makes 2001 arrays of two brackets each, 4002
  // characters.
  EXPECT_EQ(out.size(), 2 * 2001u);
  EXPECT_EQ(out.substr(0, 3), "[[[");
}

}  // namespace
}  // namespace jsonx
