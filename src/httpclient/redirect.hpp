// The redirect rules of the outbound clients: which answers are followed, where they lead, and
// what of the request goes along.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "httpclient/message.hpp"

namespace httpclient {

// 301, 302, 303, 307 and 308.
bool IsFollowedRedirect(int status);

// The Location reference resolved against the URL of the request that got it (without fragment).
base::Result<std::string> ResolveRedirect(std::string_view from_url, std::string_view location);

// Secret and identity headers that never leave the origin they were set for: "Authorization",
// "Cookie", "X-Source-Password" and every "X-Nimbro-Client-*". The group codes ("X-Group-Codes")
// are no secret and go along on every hop: a catalogue served elsewhere still needs them.
bool IsOriginBoundHeader(std::string_view name);

// The request for the next hop after an answer with this status: 301/302 turn POST into GET and
// 303 any method but GET and HEAD (dropping the body and its describing headers), 307/308 keep
// method and body; the origin-bound headers are dropped when to_url leaves original_url's origin
// (urlcode::SameOrigin). The user information of the previous URL (HTTP Basic) goes along to a
// to_url without its own when both are on original_url's origin, so that once the chain has left
// the origin no credentials come back.
Request RedirectedRequest(const Request& previous, int status, std::string to_url,
                          std::string_view original_url);

}  // namespace httpclient
