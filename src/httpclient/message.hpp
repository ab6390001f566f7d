// The request and response values of the outbound clients.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "httpclient/headers.hpp"
#include "httpclient/reader.hpp"

namespace httpclient {

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// An answer whose head has arrived. The body reads the rest while the caller pulls it, within
// the deadlines of the exchange; destroying the response ends the exchange (an unread rest closes
// its connection).
struct Response {
  int status = 0;
  Headers headers;
  std::unique_ptr<Reader> body;  // never null
};

// An answer read whole, its body bounded.
struct FetchedResponse {
  int status = 0;
  Headers headers;
  std::string body;

  // The first "Content-Type" value without surrounding white space ("" when absent).
  std::string ContentType() const;
};

// How Client::Fetch hands over the body.
enum class BodyMode {
  // As the client delivers it: a gzip answer to a request without its own "Accept-Encoding" is
  // decoded, any other body is given as sent.
  Transparent,
  // Decoded per the answer's "Content-Encoding" (sourceResponseBody).
  SourceEncoding,
};

}  // namespace httpclient
