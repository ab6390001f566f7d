// The rules every source request passes before anything is stored: the request body, the
// canonical source URL, web URLs inside source metadata and the numeric id of a request path.
//
// The request readers (readSourceInput, pathID and Server::validateSourceURL) write the error
// answer themselves when they refuse; the handler then returns at once.
#pragma once

#include <boost/url/url.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "http/request.hpp"
#include "http/response_writer.hpp"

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
// and a password holding a line break or NUL. None when refused (the answer is written).
std::optional<SourceInput> readSourceInput(http::ResponseWriter& w, const http::Request& r);

// Parses a URL reference leniently: characters that may not stand unescaped after the authority
// (blanks, quotes, non-ASCII bytes and the like) are percent-encoded first. Control characters,
// malformed percent-escapes and invalid authorities refuse the text.
std::optional<boost::urls::url> parseURLReference(std::string_view text);

// The canonical source URL: scheme http or https (lower-cased), a host name (lower-cased), no
// user information, no fragment, no empty port or query marker, no trailing "/" on the path.
// Empty when the text is no usable source URL.
std::string normalizeSourceURL(std::string_view text);

// A web link of source metadata: trimmed, trailing "/" of the path removed, kept (letters as
// written) only when it is an http or https URL naming a host; else empty.
std::string cleanHTTPURL(std::string_view text);

// The positive 64-bit id in the path value "id"; none after answering 400 "INVALID_ID".
std::optional<int64_t> pathID(http::ResponseWriter& w, const http::Request& r);

}  // namespace clientserver
