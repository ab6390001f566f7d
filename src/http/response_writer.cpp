/*
 * Turns common answers into calls on a ResponseWriter: cookies, plain-text errors and redirects,
 * plus the standard status phrases. The functions keep no state of their own; they edit the
 * writer's headers first, then call WriteHeader and last Write, because a Write before WriteHeader
 * would fix the status at 200. Redirect does the most work: it makes a relative url absolute and
 * clean, escapes it for the Location field and escapes it again for the HTML body.
 */
#include "http/response_writer.hpp"

#include "base/strings.hpp"
#include "http/clean_path.hpp"
#include "http/request.hpp"
#include "urlcode/urlcode.hpp"

namespace http {
namespace {

std::string HtmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// Escapes bytes outside printable ASCII so the Location field stays a valid header value, and
// backslashes, which browsers read as slashes: "/\host" would name another host.
std::string HexEscapeNonASCII(std::string_view s) {
  return urlcode::EscapeBytes(
      s, [](unsigned char c) { return c >= 0x80 || c < 0x20 || c == 0x7f || c == '\\'; });
}

// A scheme is a letter followed by letters, digits, "+", "-" or ".", up to the first colon.
// "mailto:x" has one; "a/b:c" has none, since a slash comes before the colon, so Redirect treats
// it as a path.
bool HasScheme(std::string_view url) {
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    char c = url[i];
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!alpha && !(i > 0 && other)) return false;
  }
  return true;
}

}  // namespace

void SetCookie(ResponseWriter& w, const Cookie& cookie) {
  std::string line = FormatSetCookie(cookie);
  if (!line.empty()) w.Header().Add("Set-Cookie", line);
}

void Error(ResponseWriter& w, std::string_view text, int status) {
  Headers& h = w.Header();
  // A length set earlier for another body would not fit the text written below.
  h.Del("Content-Length");
  h.Set("Content-Type", "text/plain; charset=utf-8");
  h.Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(status);
  std::string body(text);
  body.push_back('\n');
  w.Write(body);
}

void NotFound(ResponseWriter& w) {
  Error(w, "404 page not found", 404);
}

void Redirect(ResponseWriter& w, const Request& r, std::string_view url_in, int status) {
  std::string url(url_in);
  if (!HasScheme(url) && !base::StartsWith(url, "//")) {
    // Relative to the request's folder; cleaned, keeping a trailing slash and the query.
    std::string old = r.path.empty() ? "/" : r.path;
    // For the path "/a/b" and the url "c?x=1" the last slash is at 2, so "/a/" is kept and the url
    // becomes "/a/c?x=1". A path without a slash gives npos + 1, which is 0, and adds nothing.
    if (url.empty() || url.front() != '/') {
      url = old.substr(0, old.rfind('/') + 1) + url;
    }
    std::string query;
    // The query is set aside so that cleaning cannot touch dots or double slashes in it, as in
    // "?next=//b".
    if (size_t q = url.find('?'); q != std::string::npos) {
      query = url.substr(q);
      url.resize(q);
    }
    bool trailing = base::EndsWith(url, "/");
    url = CleanPath(url);
    if (trailing && !base::EndsWith(url, "/")) url.push_back('/');
    url += query;
  }
  url = HexEscapeNonASCII(url);
  Headers& h = w.Header();
  // Read before Content-Type is set below: a type chosen by the handler means that it writes its
  // own body, so neither the type nor the link is added.
  bool had_type = h.Has("Content-Type");
  h.Set("Location", url);
  if (!had_type && (r.method == "GET" || r.method == "HEAD")) {
    h.Set("Content-Type", "text/html; charset=utf-8");
  }
  w.WriteHeader(status);
  if (!had_type && r.method == "GET") {
    // The byte escaping above does not select quotes or "<", which would end the attribute or open
    // a tag here.
    std::string body = "<a href=\"" + HtmlEscape(url) + "\">";
    body += StatusText(status);
    body += "</a>.\n\n";
    w.Write(body);
  }
}

// The views point at string literals, so they stay valid for the life of the program. An unlisted
// code such as 418 gives "", which leaves Redirect's link without text.
std::string_view StatusText(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 422:
      return "Unprocessable Entity";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "";
  }
}

}  // namespace http
