// The header fields of an outbound answer: the server's header map (names compared without
// regard to case and kept in canonical form, several values per name, in arrival order).
#pragma once

#include "http/headers.hpp"

namespace httpclient {

using Headers = http::Headers;

}  // namespace httpclient
