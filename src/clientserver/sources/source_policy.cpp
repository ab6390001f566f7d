/*
 * Accepts a URL whose scheme is http or https and whose host is not empty; a null pointer gets the
 * same error as a refused URL.
 */
#include "clientserver/sources/source_policy.hpp"

namespace clientserver {

base::Status allowSourceURLPolicy::Validate(const base::Context&, const clientIdentity&,
                                            const boost::urls::url_view* url) const {
  // The scheme comparison is case-sensitive, so "HTTPS" passes only once lower-cased, as
  // normalizeSourceURL does.
  if (url && (url->scheme() == "http" || url->scheme() == "https") &&
      !url->encoded_host().empty()) {
    return base::Ok();
  }
  return base::Fail(base::ErrorKind::InvalidArgument, "source URL must use HTTP or HTTPS");
}

}  // namespace clientserver
