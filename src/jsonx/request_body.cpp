#include "jsonx/request_body.hpp"

#include <boost/json/stream_parser.hpp>
#include <cmath>
#include <string>

#include "base/try.hpp"

namespace jsonx {
namespace {

boost::json::parse_options Options() {
  boost::json::parse_options o;
  // Far deeper than any request record, yet shallow enough that destroying the value (which
  // recurses) stays well within a worker thread's stack.
  o.max_depth = kMaxDepth;
  // Invalid UTF-8 inside strings is accepted here and replaced when a string is read.
  o.allow_invalid_utf8 = true;
  return o;
}

bool IsJSONSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool AllSpace(std::string_view s) {
  for (char c : s) {
    if (!IsJSONSpace(c)) return false;
  }
  return true;
}

base::Error SyntaxError(const boost::system::error_code& ec, bool at_end) {
  if (at_end && ec == boost::json::error::incomplete) {
    return base::Error(base::ErrorKind::InvalidArgument, "unexpected EOF");
  }
  return base::Error(base::ErrorKind::InvalidArgument, ec.message());
}

// The parser computes a zero with a large exponent ("0e400") as 0 times infinity, a NaN. No JSON
// number text means NaN, and every such one is a zero: write it as one.
void MendZeros(boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::double_:
      if (std::isnan(v.get_double())) v = 0.0;
      break;
    case boost::json::kind::array:
      for (auto& e : v.get_array()) MendZeros(e);
      break;
    case boost::json::kind::object:
      for (auto& m : v.get_object()) MendZeros(m.value());
      break;
    default:
      break;
  }
}

struct Parsed {
  boost::json::value value;
  size_t used = 0;  // bytes of the input taken by the value and the white space after it
};

// Parses the first JSON value of text and reports where it ended.
base::Result<Parsed> ParseFirst(std::string_view text, boost::json::storage_ptr sp = {}) {
  // The parser's own working space is on the stack while the value is small.
  unsigned char scratch[2048];
  boost::json::stream_parser p({}, Options(), scratch);
  p.reset(std::move(sp));
  boost::system::error_code ec;
  size_t used = p.write_some(text.data(), text.size(), ec);
  if (ec) return base::Fail(SyntaxError(ec, false));
  if (!p.done()) {
    // A number at the very end of the input is complete only once the input ends.
    p.finish(ec);
    if (ec) return base::Fail(SyntaxError(ec, true));
  }
  boost::json::value v = p.release();
  MendZeros(v);
  return Parsed{std::move(v), used};
}

}  // namespace

base::Result<boost::json::value> ParseRequestBody(std::string_view body, bool body_too_large) {
  if (body_too_large || body.size() > static_cast<size_t>(kMaxRequestBodyBytes)) {
    return base::Fail(base::Error::WithDetail(base::ErrorKind::TooLarge,
                                              "http: request body too large", BodyTooLarge{}));
  }
  if (AllSpace(body)) return base::Fail(base::ErrorKind::InvalidArgument, "EOF");
  auto first = TRY(ParseFirst(body));
  std::string_view rest = body.substr(first.used);
  if (AllSpace(rest)) return std::move(first.value);
  const std::string single = "request body must contain a single JSON value";
  auto second = ParseFirst(rest);
  if (second) return base::Fail(base::ErrorKind::InvalidArgument, single);
  return base::Fail(
      base::Error::Wrap(base::ErrorKind::InvalidArgument, single + ": ", second.error()));
}

base::Result<boost::json::value> ParseValue(std::string_view text, boost::json::storage_ptr sp) {
  if (AllSpace(text))
    return base::Fail(base::ErrorKind::InvalidArgument, "unexpected end of JSON input");
  auto first = TRY(ParseFirst(text, std::move(sp)));
  if (!AllSpace(text.substr(first.used))) {
    return base::Fail(base::ErrorKind::InvalidArgument, "invalid character after top-level value");
  }
  return std::move(first.value);
}

}  // namespace jsonx
