// RequestParser: parses one request straight into a Request, keeping at most kBodyReadCap body
// bytes. When more arrive it stops with error::body_limit and flags the request.
#pragma once

#include <boost/beast/http/basic_parser.hpp>

#include "http/request.hpp"

namespace http {

class RequestParser : public boost::beast::http::basic_parser<true> {
 public:
  RequestParser(Request& r, size_t header_limit);

 private:
  using error_code = boost::beast::error_code;
  using string_view = boost::beast::string_view;

  void on_request_impl(boost::beast::http::verb, string_view method, string_view target,
                       int version, error_code& ec) override;
  void on_response_impl(int, string_view, int, error_code&) override {}
  void on_field_impl(boost::beast::http::field, string_view name, string_view value,
                     error_code& ec) override;
  void on_header_impl(error_code& ec) override;
  void on_body_init_impl(boost::optional<std::uint64_t> const& length, error_code& ec) override;
  std::size_t on_body_impl(string_view body, error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code& ec) override;
  void on_finish_impl(error_code&) override {}

  std::size_t Append(string_view body, error_code& ec);

  Request& r_;
};

}  // namespace http
