// Cookies: reading a request's Cookie header and writing Set-Cookie lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/headers.hpp"

namespace http {

enum class SameSite { Default, Lax, Strict, None };

struct Cookie {
  std::string name;
  std::string value;
  std::string path;
  // <0: "Max-Age=0" (delete now); 0: no Max-Age attribute; >0: that many seconds.
  int max_age = 0;
  bool http_only = false;
  bool secure = false;
  SameSite same_site = SameSite::Default;
};

// The Set-Cookie line of the cookie ("name=value; Path=/; Max-Age=600; HttpOnly; SameSite=Lax").
// Bytes that a cookie value or path may not hold are dropped; "" for an invalid name.
std::string FormatSetCookie(const Cookie& c);

// The value of the first cookie with this name in the Cookie header fields, if any.
std::optional<std::string> FindCookie(const Headers& headers, std::string_view name);

}  // namespace http
