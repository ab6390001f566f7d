// Where relayed requests go: the source's API base, derived from the stored subscription URL,
// and the comment, outdated-mark and chat URLs below it.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "clientserver/frame/respond.hpp"

namespace clientserver {

// The subscription URL without query and fragment, without a trailing "/source/v2/index.json"
// and then "/source/v1/index.json" in its path, and without trailing "/" (in the path, then in
// the rendered text). Scheme, user information, host and port stay as stored. A URL that does
// not parse is the error.
base::Result<std::string> sourceAPIBase(std::string_view sourceURL);

// One path segment escaped: letters, digits and "-._~$&+:=@" stay, every other byte becomes
// "%XX" with upper-case hex digits.
std::string escapeSourcePathSegment(std::string_view segment);

// base + "/api/v1/apps/<id>/comments", or with kind "delete" base + "/api/v1/comments/<id>"; the
// id trimmed and escaped. 422 "SOURCE_URL_INVALID" without an API base, 422
// "SOURCE_APP_ID_MISSING" for a blank id.
apiResult<std::string> sourceCommentEndpoint(std::string_view sourceURL, std::string_view id,
                                             std::string_view kind);
// base + "/api/v1/apps/<externalID>/outdated-marks", with the errors above.
apiResult<std::string> sourceOutdatedEndpoint(std::string_view sourceURL,
                                              std::string_view externalID);
// base + path (built and escaped by the caller); 422 "SOURCE_URL_INVALID" without an API base.
apiResult<std::string> sourceChatEndpoint(std::string_view sourceURL, std::string_view path);

}  // namespace clientserver
