#include "http/request_parser.hpp"

#include <algorithm>
#include <boost/beast/http/error.hpp>
#include <charconv>

namespace http {

namespace bhttp = boost::beast::http;

RequestParser::RequestParser(Request& r, size_t header_limit) : r_(r) {
  this->header_limit(static_cast<std::uint32_t>(std::min<size_t>(header_limit, UINT32_MAX)));
  this->body_limit(boost::none);  // bounded by Append instead
  this->eager(true);
}

void RequestParser::on_request_impl(bhttp::verb, string_view method, string_view target,
                                    int version, error_code& ec) {
  r_.method.assign(method.data(), method.size());
  r_.version = version;
  std::string_view t(target.data(), target.size());
  // The asterisk form names the server itself and is meant for OPTIONS only.
  if (!r_.SetTarget(t) || (t == "*" && r_.method != "OPTIONS")) ec = bhttp::error::bad_target;
}

void RequestParser::on_field_impl(bhttp::field, string_view name, string_view value, error_code&) {
  r_.headers.Add(std::string_view(name.data(), name.size()),
                 std::string_view(value.data(), value.size()));
}

void RequestParser::on_header_impl(error_code& ec) {
  // A Transfer-Encoding that does not end in chunked leaves the body's end unknown, and one
  // beside a Content-Length makes two readers disagree on it: either way what follows could be
  // read as another request, so the request is refused. (Chunked beside a Content-Length is
  // refused by the base parser already.)
  if (r_.headers.Has("Transfer-Encoding") && (!chunked() || r_.headers.Has("Content-Length"))) {
    ec = bhttp::error::bad_transfer_encoding;
    return;
  }
  // HTTP/1.1 requires exactly one Host field.
  if (r_.version >= 11 && r_.headers.Values("Host").size() != 1) {
    ec = bhttp::error::bad_field;
    return;
  }
  if (r_.host.empty()) r_.host.assign(r_.headers.Get("Host"));
  // A request with neither Content-Length nor Transfer-Encoding has no body (HTTP/1.1 message
  // framing): its length is 0, as it is for a declared length of 0.
  if (!r_.headers.Has("Content-Length") && !r_.headers.Has("Transfer-Encoding")) {
    r_.content_length = 0;
    return;
  }
  // A declared length of 0 has no body, so on_body_init never tells of it. The base parser has
  // checked the field already.
  if (std::string_view length = r_.headers.Get("Content-Length"); !length.empty()) {
    uint64_t n = 0;
    if (std::from_chars(length.data(), length.data() + length.size(), n).ec == std::errc()) {
      r_.content_length = static_cast<int64_t>(std::min<std::uint64_t>(n, INT64_MAX));
    }
  }
}

void RequestParser::on_body_init_impl(boost::optional<std::uint64_t> const& length, error_code&) {
  if (!length) return;
  r_.content_length = static_cast<int64_t>(std::min<std::uint64_t>(*length, INT64_MAX));
  if (*length > kMaxBodyBytes) r_.body_too_large = true;
  r_.body.reserve(static_cast<size_t>(std::min<std::uint64_t>(*length, kBodyReadCap)));
}

std::size_t RequestParser::on_body_impl(string_view body, error_code& ec) {
  return Append(body, ec);
}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, string_view body, error_code& ec) {
  return Append(body, ec);
}

std::size_t RequestParser::Append(string_view body, error_code& ec) {
  size_t room = kBodyReadCap - r_.body.size();
  if (body.size() <= room) {
    r_.body.append(body.data(), body.size());
    if (r_.body.size() > kMaxBodyBytes) r_.body_too_large = true;
    return body.size();
  }
  r_.body.append(body.data(), room);
  r_.body_too_large = true;
  ec = bhttp::error::body_limit;
  return room;
}

}  // namespace http
