#include "clientserver/sync/feed_fetch.hpp"

#include <chrono>

#include "base/strings.hpp"
#include "base/try.hpp"
#include "clientserver/sources/source_groups.hpp"
#include "clientserver/sources/source_input.hpp"
#include "clientserver/sync/feed_reader.hpp"
#include "clientserver/sync/feed_spool.hpp"
#include "clientserver/sync/sync_error.hpp"
#include "ent/client.hpp"
#include "httpclient/bounded_body.hpp"
#include "httpclient/errors.hpp"
#include "httpclient/header_check.hpp"

namespace clientserver {
namespace {

constexpr auto kDefaultSyncTimeout = std::chrono::seconds(20);

// Read errors that mean the transfer itself failed (connection, deadline, cancellation), as
// opposed to a body that cannot be decoded.
bool TransportFailure(const base::Error& e) {
  using K = base::ErrorKind;
  return e.Is(K::Network) || e.Is(K::DeadlineExceeded) || e.Is(K::Canceled) ||
         e.Is(K::Unavailable) || e.Is(K::Io);
}

// The stored URL with the password set as its only "password" query parameter (the query
// re-encoded with names in byte order); none when the URL cannot be parsed.
std::optional<std::string> RequestURL(const ent::ClientSource& source) {
  if (!parseURLReference(source.URL)) return std::nullopt;
  if (source.Password.empty()) return source.URL;
  return withQueryValue(source.URL, "password", source.Password);
}

// A failed read of the body: "network" when the transfer broke off, "format" for a body that
// is too long, does not decompress or is not one JSON document. A failure of the spool is the
// service's own and stays as it is.
base::Error BodyReadFailure(const base::Error& e) {
  if (e.As<feedSpoolFailure>()) return e;
  if (TransportFailure(e)) return syncNetworkError("Could not reach source");
  return syncFormatError("Source feed is not valid JSON");
}

}  // namespace

base::Result<sourceFeedFetch> fetchSourceApps(Server& s, const base::Context& ctx,
                                              const ent::ClientSource& source) {
  s.ensureHTTPClients();
  auto timeout = s.cfg.SyncTimeout > std::chrono::nanoseconds::zero()
                     ? s.cfg.SyncTimeout
                     : std::chrono::nanoseconds(kDefaultSyncTimeout);
  auto [fetch_ctx, cancel] = ctx.WithTimeout(timeout);
  struct CancelOnExit {
    base::Context::CancelFunc fn;
    ~CancelOnExit() { fn(); }
  } cancel_on_exit{cancel};

  std::optional<std::string> url = RequestURL(source);
  if (!url) return base::Fail(syncFormatError("Invalid source URL"));
  httpclient::Request req;
  req.method = "GET";
  req.url = std::move(*url);
  req.headers.emplace_back("Accept-Encoding", "br, gzip");
  if (!source.Password.empty()) req.headers.emplace_back("X-Source-Password", source.Password);
  std::vector<std::string> codes = decodeStringSlice(source.GroupCodesJSON);
  if (!codes.empty()) req.headers.emplace_back("X-Group-Codes", base::Join(codes, ","));

  // A stored tag that is no valid header value (one stored before such tags were refused) is
  // not sent: the request goes out unconditionally and its answer replaces the tag.
  bool conditional = false;
  if (!base::TrimSpace(source.LastEtag).empty() && httpclient::ValidHeaderValue(source.LastEtag)) {
    auto count = s.db->ClientSourceApp()
                     .Query()
                     .Where(ent::clientsourceapp::SourceIDEQ(source.ID))
                     .Count(fetch_ctx);
    if (count && *count == source.LastAppCount) {
      req.headers.emplace_back("If-None-Match", source.LastEtag);
      conditional = true;
    }
  }

  auto resp = s.httpClient->Send(fetch_ctx, req);
  if (!resp) return base::Fail(syncNetworkError("Could not reach source"));
  if (resp->status == 401) {
    return base::Fail(newSourceSyncError(kSyncErrorAuth, 401, "Source password is invalid"));
  }
  // A tag that could never be sent back counts as no tag.
  std::string etag = base::Trim(resp->headers.Get("ETag"));
  if (!httpclient::ValidHeaderValue(etag)) etag.clear();
  if (resp->status == 304) {
    if (!conditional) {
      return base::Fail(syncFormatError("Source returned 304 without a conditional request"));
    }
    sourceFeedFetch out;
    out.etag = etag.empty() ? source.LastEtag : std::move(etag);
    out.requestEtag = source.LastEtag;
    out.notModified = true;
    return out;
  }
  if (resp->status < 200 || resp->status > 299) {
    return base::Fail(newSourceSyncError(kSyncErrorHTTP, 502,
                                         "Source returned HTTP " + std::to_string(resp->status)));
  }
  auto body = httpclient::sourceResponseBody(*resp);
  if (!body) return base::Fail(syncFormatError("Source feed uses an unsupported content encoding"));
  // The apps wait in the spool, beside the database, until the save reads them back.
  auto spool = TRY(feedSpool::Create(feedSpoolDir(s.cfg.DBDSN)));
  auto doc = readFeedJSON(**body, kMaxFeedBytes, spool);
  body->reset();
  resp->body.reset();
  if (!doc) return base::Fail(BodyReadFailure(doc.error()));
  sourceFeedFetch fetched = TRY(decodeFeedDocument(std::move(*doc)));
  fetched.etag = std::move(etag);
  if (conditional) fetched.requestEtag = source.LastEtag;
  return fetched;
}

}  // namespace clientserver
