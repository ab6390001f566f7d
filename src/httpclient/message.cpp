/*
 * Gives the answer's content type trimmed, with parameters such as a charset left in.
 */
#include "httpclient/message.hpp"

#include "base/strings.hpp"

namespace httpclient {

std::string FetchedResponse::ContentType() const {
  return base::Trim(headers.Get("Content-Type"));
}

}  // namespace httpclient
