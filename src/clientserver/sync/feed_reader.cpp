/*
 * Pulls the body in chunks of up to 64 KiB through the surrogate filter into the parser, which
 * hands apps to the collector and builds the remaining members. Input ends first in the filter,
 * then in the parser, then in the spool.
 */
#include "clientserver/sync/feed_reader.hpp"

#include <string>

#include "base/try.hpp"
#include "clientserver/sync/feed_document.hpp"
#include "httpclient/errors.hpp"
#include "jsonx/lone_surrogates.hpp"
#include "jsonx/request_body.hpp"
#include "jsonx/shaped_parser.hpp"

namespace clientserver {

base::Result<feedDocumentRead> readFeedJSON(httpclient::Reader& body, int64_t limit,
                                            const std::shared_ptr<feedSpool>& spool) {
  feedAppsCollector apps(spool);
  jsonx::ShapedParser::Options opts;
  opts.max_depth = jsonx::kMaxDepth;
  opts.allow_invalid_utf8 = true;  // replaced when the strings are read
  jsonx::ShapedParser parser(feedIndexShape(), &apps, opts);
  jsonx::LoneSurrogateFilter surrogates;
  std::string buf(1 << 16, '\0');
  int64_t total = 0;
  for (;;) {
    size_t n = TRY(body.Read(buf.data(), buf.size()));
    if (n == 0) break;
    total += static_cast<int64_t>(n);
    // Checked before the chunk is parsed: exactly `limit` bytes pass, one more fails.
    if (total > limit) return base::Fail(httpclient::newResponseTooLargeError(limit));
    TRY(parser.Write(surrogates.Feed(std::string_view(buf.data(), n))));
  }
  TRY(parser.Write(surrogates.Finish()));
  TRY(parser.Finish());
  // The spool refuses reads past its flushed end, so the buffered tail must go out first.
  TRY(spool->Flush());
  return feedDocumentRead{parser.Release(), apps.Chosen()};
}

}  // namespace clientserver
