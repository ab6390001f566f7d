// Reading a catalogue document as its body arrives, keeping only what the sync uses. The text is
// never held whole: the members of the document that the sync reads are built, every other
// member is skipped unbuilt as it passes, and the apps, the bulk of it, are checked one by one
// as each app's JSON ends and the kept ones written to the catalogue spool (feed_apps.hpp).
#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <memory>

#include "base/error.hpp"
#include "clientserver/sync/feed_apps.hpp"
#include "clientserver/sync/feed_spool.hpp"
#include "httpclient/reader.hpp"

namespace clientserver {

struct feedDocumentRead {
  boost::json::value document;  // the members the sync reads, "apps" left out
  feedAppsMember apps;          // the apps member the document's reader takes
};

// Reads the decoded body: at most `limit` bytes, exactly one JSON value with only white space
// around it. A lone surrogate escape reads as U+FFFD, as invalid UTF-8 does. Errors: TooLarge (a
// responseTooLargeError) past the limit; InvalidArgument for text that is not one JSON value;
// the spool's errors (feedSpoolFailure); the body's own read errors unchanged.
base::Result<feedDocumentRead> readFeedJSON(httpclient::Reader& body, int64_t limit,
                                            const std::shared_ptr<feedSpool>& spool);

}  // namespace clientserver
