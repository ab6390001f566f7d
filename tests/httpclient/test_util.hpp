// Helpers shared by the outbound client tests.
#pragma once

#include <chrono>
#include <string>

#include "base/context.hpp"
#include "httpclient/client.hpp"
#include "support/http_peer.hpp"

namespace httpclient::testing {

using namespace std::chrono_literals;
using testsupport::HttpPeer;
using testsupport::PeerRequest;
using testsupport::PeerResponse;

inline base::Context Bg() {
  return base::Context::Background();
}

inline Request Req(std::string url, std::string method = "GET", std::string body = "") {
  Request r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.body = std::move(body);
  return r;
}

// A client whose response header timeout is short enough for tests.
inline ClientOptions QuickOptions() {
  ClientOptions o;
  o.transport.response_header_timeout = 300ms;
  return o;
}

}  // namespace httpclient::testing
