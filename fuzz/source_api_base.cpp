// The relay's reading of a stored subscription URL: its API base has no query, no fragment and
// no trailing "/", and parses again; every endpoint built below it parses, with the app id as
// exactly one path segment that decodes back to the id.
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <string>

#include "base/strings.hpp"
#include "clientserver/relay/source_endpoints.hpp"
#include "fuzz/check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::Text(data, size);
  // The input's first line is the stored URL, the rest the app id.
  size_t nl = text.find('\n');
  std::string_view url = text.substr(0, nl);
  std::string_view id = nl == std::string_view::npos ? "" : text.substr(nl + 1);

  std::string path = "x/" + clientserver::escapeSourcePathSegment(id);
  auto decoded = boost::urls::parse_uri_reference(path);
  FUZZ_CHECK(decoded && decoded->segments().size() == 2);
  FUZZ_CHECK(std::string(decoded->segments().back()) == id);

  auto base = clientserver::sourceAPIBase(url);
  if (!base) return 0;
  FUZZ_CHECK(base->find_first_of("?#") == std::string::npos);
  FUZZ_CHECK(base->empty() || base->back() != '/');
  FUZZ_CHECK(boost::urls::parse_uri_reference(*base).has_value());

  auto endpoint = clientserver::sourceOutdatedEndpoint(url, id);
  if (base::TrimSpace(id).empty()) {
    FUZZ_CHECK(!endpoint && endpoint.error().code == "SOURCE_APP_ID_MISSING");
    return 0;
  }
  FUZZ_CHECK(endpoint.has_value());
  FUZZ_CHECK(*endpoint == *base + "/api/v1/apps/" +
                              clientserver::escapeSourcePathSegment(base::Trim(id)) +
                              "/outdated-marks");
  FUZZ_CHECK(boost::urls::parse_uri_reference(*endpoint).has_value());
  return 0;
}
