// Content coding negotiation: which encoded form of an answer a request's "Accept-Encoding"
// asks for, with its q-values.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace http {

// Picks the coding of the answer from the request's "Accept-Encoding" field values (every line,
// in order) among the codings the server has, given in its order of preference (for example
// {"br", "gzip"}). Coding names compare without regard to case; "x-gzip" is "gzip". A coding
// counts with its own q-value, else with that of "*", else not at all; q=0 or a malformed
// q-value makes it unacceptable. The acceptable coding with the highest q wins, ties going to
// the server's order. Returns "" for the identity bytes: when no header was sent, when no coding
// the server has is acceptable, or when "identity" is listed with a higher q than the winner.
std::string_view NegotiateEncoding(std::span<const std::string> accept_encoding,
                                   std::span<const std::string_view> available);

}  // namespace http
