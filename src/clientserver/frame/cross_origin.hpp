// Refuses state-changing requests (POST, PUT, PATCH, DELETE) that a browser sends on behalf of
// another site: "Sec-Fetch-Site" decides when present ("same-origin" and "none" pass); without
// it, an "Origin" that is not the origin "Host" names over the Origin's scheme is refused (both
// read by urlcode's origin rule, so "h:08090" is port 8090 and "h" over https is port 443); with
// neither, the request passes (non-browser clients). The platform gateway may rewrite "Host", so
// "Sec-Fetch-Site" comes first.
#pragma once

#include "http/handler.hpp"

namespace clientserver {

bool crossOriginAllowed(const http::Request& r);
// The handler behind the check; a refusal is 403 "FORBIDDEN" "Cross-origin request refused".
http::Handler protectCrossOrigin(http::Handler next);

}  // namespace clientserver
