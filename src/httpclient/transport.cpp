/*
 * Sends one request and returns once the answer's head is in, leaving the body for the caller to
 * pull. The request parts and URL are checked before a curl handle is taken; the headers then
 * become a curl list that passes to a Transfer on the shared pool. That Transfer ends up as the
 * response body, directly or behind a gzip decoder, so the exchange lives as long as the body
 * does.
 */
#include "httpclient/transport.hpp"

#include <boost/url/parse.hpp>

#include "base/strings.hpp"
#include "base/try.hpp"
#include "httpclient/curl_load.hpp"
#include "httpclient/curl_pool.hpp"
#include "httpclient/errors.hpp"
#include "httpclient/gzip_reader.hpp"
#include "httpclient/header_check.hpp"
#include "httpclient/transfer.hpp"

namespace httpclient {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

bool Has(const Fields& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (base::EqualFoldASCII(k, name)) return true;
  }
  return false;
}

// Fields the transport writes itself from the request.
bool IsTransportField(std::string_view name) {
  for (std::string_view h : {"Host", "Content-Length", "Transfer-Encoding", "Trailer"}) {
    if (base::EqualFoldASCII(name, h)) return true;
  }
  return false;
}

// Owns the list until Release, so an early return frees it.
struct HeaderLines {
  curl_slist* list = nullptr;
  ~HeaderLines() { curl_slist_free_all(list); }
  bool Append(const std::string& line) {
    // On failure curl_slist_append returns null and leaves the old list intact, so list is
    // replaced only on success.
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) return false;
    list = next;
    return true;
  }
  // Transfer::Start takes the list over even when it fails; keeping it here too would free it
  // twice.
  curl_slist* Release() { return std::exchange(list, nullptr); }
};

// Judges the host as written, without a DNS lookup; a true result makes the transfer bypass any
// proxy from the environment.
bool IsLoopbackHost(const boost::urls::url_view& u) {
  switch (u.host_type()) {
    case boost::urls::host_type::ipv4:
      return u.host_ipv4_address().to_bytes()[0] == 127;
    case boost::urls::host_type::ipv6:
      return u.host_ipv6_address().is_loopback();
    case boost::urls::host_type::name:
      return base::EqualFoldASCII(u.encoded_host(), "localhost");
    default:
      return false;
  }
}

}  // namespace

// The pool's second argument is an integer quotient of at least 1: 100 in total with 8 per host
// gives 12, while 5 with 8 gives 0, raised to 1. The inner max also prevents division by zero.
Transport::Transport(TransportOptions options)
    : options_(options),
      pool_(std::make_shared<CurlPool>(
          static_cast<size_t>(std::max(1, options.max_idle_conns_per_host)),
          std::max(1L, static_cast<long>(options.max_idle_conns) /
                           std::max(1L, static_cast<long>(options.max_idle_conns_per_host))),
          options.idle_conn_timeout)) {}

Transport::~Transport() = default;

base::Result<Response> Transport::RoundTrip(const base::Context& ctx, const Request& req,
                                            std::optional<TimePoint> deadline) {
  std::string prefix = RequestErrorPrefix(req.method, req.url);
  if (auto st = CheckRequestParts(req.method, req.headers); !st) {
    return base::Fail(base::Error::Wrap(prefix, st.error()));
  }
  auto url = boost::urls::parse_uri(req.url);
  if (!url) {
    return base::Fail(base::ErrorKind::InvalidArgument,
                      prefix + "invalid URL: " + url.error().message());
  }
  std::string scheme = base::ToLowerASCII(url->scheme());
  if (scheme != "http" && scheme != "https") {
    return base::Fail(base::ErrorKind::InvalidArgument,
                      prefix + "unsupported protocol scheme " + base::Quote(url->scheme()));
  }
  if (url->encoded_host().empty()) {
    return base::Fail(base::ErrorKind::InvalidArgument, prefix + "no host in request URL");
  }

  if (auto loaded = curlLoaded(); !loaded) {
    return base::Fail(base::Error::Wrap(prefix, loaded.error()));
  }

  // With Range, the offsets would count bytes of the compressed form, and HEAD has no body to
  // decode.
  bool ask_gzip =
      !Has(req.headers, "Accept-Encoding") && !Has(req.headers, "Range") && req.method != "HEAD";
  HeaderLines lines;
  bool ok = true;
  for (const auto& [name, value] : req.headers) {
    if (IsTransportField(name)) continue;
    // "Name;" is libcurl's form of a field with an empty value ("Name:" would remove it).
    ok &= lines.Append(value.empty() ? name + ";" : name + ": " + value);
  }
  if (ask_gzip) ok &= lines.Append("Accept-Encoding: gzip");
  // Fields libcurl would add on its own.
  if (!Has(req.headers, "Accept")) ok &= lines.Append("Accept:");
  // A name with a bare colon makes libcurl leave the field out; for a POST it would otherwise add
  // a form content type.
  if (!Has(req.headers, "Content-Type")) ok &= lines.Append("Content-Type:");
  // One failed append refuses the whole request, rather than sending it with a header missing.
  if (!ok) return base::Fail(base::ErrorKind::Unavailable, prefix + "out of memory");

  auto transfer = std::make_unique<Transfer>(pool_, options_, ctx, deadline);
  TRY(transfer->Start(req, lines.Release(), IsLoopbackHost(*url)));
  Response resp;
  resp.status = transfer->status();
  resp.headers = transfer->TakeHeaders();
  // A caller who set Accept-Encoding gets the body as sent, with these headers intact.
  if (ask_gzip && base::EqualFoldASCII(resp.headers.Get("Content-Encoding"), "gzip")) {
    // Both fields describe the compressed bytes, not what the reader will deliver.
    resp.headers.Del("Content-Encoding");
    resp.headers.Del("Content-Length");
    resp.body = std::make_unique<GzipReader>(std::move(transfer), /*empty_ok=*/true);
  } else {
    resp.body = std::move(transfer);
  }
  return resp;
}

}  // namespace httpclient
