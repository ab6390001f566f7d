// Router: matches requests to handlers by method and path pattern.
//
//   router.Handle("GET /api/client/v1/sources/{id}", handler);
//   router.Handle("/", fallback, {.run_inline = true});
//   router.Handle("GET /api/client/v1/chat/events", events, {.streaming = true});
//
// Patterns are "METHOD /path" or "/path" (every method). A "{name}" segment matches exactly one
// non-empty segment, whose percent-decoded value the handler reads with PathValue("name"); a
// pattern ending in "/" matches every path below it. The most specific pattern wins: a pattern
// naming the request's method beats a GET pattern serving a HEAD request, which beats one
// without a method; within those, a literal segment beats "{name}", which beats a trailing "/".
// A path that is not in clean form is answered 301 with the cleaned path (and the query). A
// request that matches nothing is answered 404 "404 page not found"; never 405.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/handler.hpp"

namespace http {

class Router {
 public:
  Router();
  ~Router();
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // Registers a pattern. A malformed pattern or one that duplicates a registered pattern is a
  // programming error and aborts the process.
  void Handle(std::string_view pattern, Handler handler, RouteOptions options = {});

  struct Match {
    const Handler* handler;
    bool run_inline;
    bool streaming = false;
    const Handler* lane_full = nullptr;     // set for a streaming route with its own answer
    const Handler* inline_first = nullptr;  // set for a route with an answer to try inline
    // Set for an ordinary route that counts its requests in a share of the workers.
    const std::function<std::string(const Request&)>* share = nullptr;
    const Handler* share_full = nullptr;  // set when such a route has its own refusal
  };
  // Picks the handler for the request and sets its path values. Unclean paths get the built-in
  // redirect, unmatched requests the built-in 404 (both inline).
  Match Resolve(Request& r) const;

  // Resolve, then run the handler.
  void ServeHTTP(ResponseWriter& w, Request& r) const;

  struct Node;
  struct Route;

 private:
  std::unique_ptr<Node> any_method_;
  std::map<std::string, std::unique_ptr<Node>, std::less<>> by_method_;
  std::vector<std::unique_ptr<Route>> routes_;
};

}  // namespace http
