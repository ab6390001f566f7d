// The rules every source request passes before anything is stored: the request body, the
// canonical source URL, web URLs inside source metadata and the numeric id of a request path.
// The request readers (readSourceInput, validateSourceURL, pathID) return the apiError to answer
// when they refuse.
#pragma once

#include <boost/url/url.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "clientserver/frame/respond.hpp"
#include "clientserver/server.hpp"
#include "http/request.hpp"

namespace clientserver {

// The body of source creation and update.
struct SourceInput {
  std::string Name;
  std::string URL;
  // None when the body leaves the member out or sends null: a create stores no password, an
  // update keeps the stored one. An empty text clears it.
  std::optional<std::string> Password;
  std::string DefaultDownloadMirrorID;
  std::string DefaultRawMirrorID;
  std::vector<std::string> GroupCodes;
  std::optional<bool> ChatEnabled;
  std::optional<std::string> AdsPreference;
};

// Reads the members of a source body strictly (the eight keys only, exact JSON types).
base::Status readSourceInputJSON(const boost::json::value& v, SourceInput& in);

// Decodes and cleans the body: name, password and mirror ids trimmed, URL normalised, group
// codes cleaned, ads preference trimmed and lower-cased. Refusals, in this order: 400
// "INVALID_JSON"; 422 "VALIDATION_ERROR" for the ads preference, an empty name, an unusable URL
// and a password holding a line break or NUL.
apiResult<SourceInput> readSourceInput(const http::Request& r);

// Asks the service's source URL policy about a normalised URL for the request's identity:
// 422 "SOURCE_URL_NOT_ALLOWED" when the URL does not parse or the policy refuses it (with the
// policy's text), 401 "CLIENT_AUTH_REQUIRED" without an identity.
apiResult<void> validateSourceURL(const Server& s, const http::Request& r, std::string_view url);

// Parses a URL reference leniently: characters that may not stand unescaped after the authority
// (blanks, quotes, non-ASCII bytes and the like) are percent-encoded first. Control characters,
// malformed percent-escapes and invalid authorities refuse the text.
std::optional<boost::urls::url> parseURLReference(std::string_view text);

// The canonical source URL: scheme http or https (lower-cased), any user information as written,
// a host name (lower-cased), no fragment, no empty user information, port or query marker, no
// trailing "/" on the path. Empty when the text is no usable source URL.
std::string normalizeSourceURL(std::string_view text);

// A web link of source metadata: trimmed, trailing "/" of the path removed, kept (letters as
// written) only when it is an http or https URL naming a host; else empty.
std::string cleanHTTPURL(std::string_view text);

// The positive 64-bit id in the path value "id"; 400 "INVALID_ID" otherwise.
apiResult<int64_t> pathID(const http::Request& r);

}  // namespace clientserver
