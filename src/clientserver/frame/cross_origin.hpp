// Refuses state-changing requests (POST, PUT, PATCH, DELETE) that a browser sends on behalf of
// another site: "Sec-Fetch-Site" decides when present ("same-origin" and "none" pass); without
// it, an "Origin" whose host differs from "Host" is refused; with neither, the request passes
// (non-browser clients). The platform gateway may rewrite "Host", so "Sec-Fetch-Site" comes first.
#pragma once

#include "http/handler.hpp"

namespace clientserver {

bool crossOriginAllowed(const http::Request& r);
// The handler behind the check; a refusal is 403 "FORBIDDEN" "Cross-origin request refused".
http::Handler protectCrossOrigin(http::Handler next);

}  // namespace clientserver
