// Reading a catalogue document as its body arrives. The text is never held whole, and the apps,
// the bulk of it, are turned into feedApp records one by one as each app's JSON ends, so that no
// parsed form of the whole app list exists at any time: the parsed document keeps an empty list
// in its place.
#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/error.hpp"
#include "catalogmeta/feed_app.hpp"
#include "httpclient/reader.hpp"

namespace clientserver {

// The apps of the document's top-level "apps" array, read as they arrived.
struct feedAppsRead {
  std::vector<catalogmeta::feedApp> apps;
  bool failed = false;  // an app of the wrong shape was met (the rest were not kept)
};

struct feedDocumentRead {
  boost::json::value document;
  // Set when the last top-level "apps" member (exactly that name) holds an array: then the
  // document holds [] under that name and these are its apps.
  std::optional<feedAppsRead> apps;
};

// Reads the decoded body into one JSON value: at most `limit` bytes, exactly one value with only
// white space around it. Errors: TooLarge (a responseTooLargeError) past the limit;
// InvalidArgument for text that is not one JSON value; the body's own read errors unchanged.
base::Result<feedDocumentRead> readFeedJSON(httpclient::Reader& body, int64_t limit);

}  // namespace clientserver
