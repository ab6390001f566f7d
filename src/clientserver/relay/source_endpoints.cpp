/*
 * Builds the URLs that relayed requests are sent to. Base reduces the stored subscription URL to
 * an API base and AppID prepares an id as one path segment; the endpoint functions join the two
 * with fixed paths. Failures come back as 422 errors, the URL being checked before the id.
 */
#include "clientserver/relay/source_endpoints.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "base/strings.hpp"
#include "base/try.hpp"
#include "urlcode/redact.hpp"
#include "urlcode/urlcode.hpp"

namespace clientserver {
namespace {

void CutSuffix(std::string& s, std::string_view suffix) {
  if (base::EndsWith(s, suffix)) s.resize(s.size() - suffix.size());
}

apiError SourceURLInvalid() {
  return {422, "SOURCE_URL_INVALID", "Source URL is invalid"};
}

// Replaces the parser's detailed reason with one fixed answer. A relative reference parses too and
// passes here; checkRelayURL refuses it before sending.
apiResult<std::string> Base(std::string_view sourceURL) {
  auto base = sourceAPIBase(sourceURL);
  if (!base) return apiFail(SourceURLInvalid());
  return std::move(*base);
}

// Serves comment ids as well as app ids. Escaping keeps the id in one segment: " a/b " becomes
// "a%2Fb".
apiResult<std::string> AppID(std::string_view id) {
  std::string trimmed = base::Trim(id);
  if (trimmed.empty()) return apiFail(422, "SOURCE_APP_ID_MISSING", "Source app id is missing");
  return escapeSourcePathSegment(trimmed);
}

}  // namespace

base::Result<std::string> sourceAPIBase(std::string_view sourceURL) {
  auto parsed = boost::urls::parse_uri_reference(sourceURL);
  if (!parsed) {
    // User information is redacted because a stored URL may carry a password, which must not end
    // up in an error text.
    return base::Fail(base::ErrorKind::InvalidArgument,
                      "parse source URL " + base::Quote(urlcode::RedactUserinfo(sourceURL)) + ": " +
                          parsed.error().message());
  }
  boost::urls::url u(*parsed);
  u.remove_query();
  u.remove_fragment();
  // A copy is needed, since encoded_path() is a view into u and set_encoded_path below rewrites
  // that buffer.
  std::string path(u.encoded_path());
  CutSuffix(path, "/source/v2/index.json");
  CutSuffix(path, "/source/v1/index.json");
  while (base::EndsWith(path, "/")) path.pop_back();
  u.set_encoded_path(path);
  return base::TrimRight(u.buffer(), '/');
}

std::string escapeSourcePathSegment(std::string_view segment) {
  return urlcode::EncodePathSegment(segment);
}

apiResult<std::string> sourceCommentEndpoint(std::string_view sourceURL, std::string_view id,
                                             std::string_view kind) {
  std::string base = TRY(Base(sourceURL));
  std::string escaped = TRY(AppID(id));
  if (kind == "delete") return base + "/api/v1/comments/" + escaped;
  return base + "/api/v1/apps/" + escaped + "/comments";
}

apiResult<std::string> sourceOutdatedEndpoint(std::string_view sourceURL,
                                              std::string_view externalID) {
  std::string base = TRY(Base(sourceURL));
  std::string escaped = TRY(AppID(externalID));
  return base + "/api/v1/apps/" + escaped + "/outdated-marks";
}

apiResult<std::string> sourceChatEndpoint(std::string_view sourceURL, std::string_view path) {
  std::string base = TRY(Base(sourceURL));
  return base + std::string(path);
}

}  // namespace clientserver
