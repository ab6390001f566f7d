// The source URL normaliser. What it lets through is an http or https URL with a host, a port
// of 1 to 65535 when one is given, user information only when it is not empty (kept as written),
// no fragment and a path without a trailing slash; it is its own normal form; and any other
// spelling of its host (letters in either case, octets percent-encoded) normalises to the same
// text, so that one source is stored once.
#include <boost/url/parse.hpp>
#include <string>

#include "base/strings.hpp"
#include "clientserver/sources/source_input.hpp"
#include "fuzz/check.hpp"

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// The URL with its host spelled otherwise: every letter upper-cased and, where `choice` has a
// set bit, the octet percent-encoded.
std::string Respelled(const boost::urls::url_view& u, std::string_view choice) {
  std::string host(u.encoded_host());
  if (host.empty() || host.front() == '[') return std::string(u.buffer());  // an IP literal
  std::string spelled;
  for (size_t i = 0; i < host.size(); ++i) {
    char c = host[i];
    if (c == '%') {  // an escape stays as it is
      spelled.append(host, i, 3);
      i += 2;
      continue;
    }
    bool encode = !choice.empty() && (static_cast<unsigned char>(choice[i % choice.size()]) & 1);
    if (encode) {
      spelled += '%';
      spelled += kHex[static_cast<unsigned char>(c) >> 4];
      spelled += kHex[static_cast<unsigned char>(c) & 15];
    } else {
      spelled += base::ToUpperASCII(std::string_view(&c, 1));
    }
  }
  std::string text(u.buffer());
  // The host follows the user information, which may hold the same letters.
  size_t from = text.find("//") + 2;
  if (u.has_userinfo()) from += u.encoded_userinfo().size() + 1;
  size_t at = text.find(host, from);
  return text.replace(at, host.size(), spelled);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::Text(data, size);
  std::string url = clientserver::normalizeSourceURL(text);
  if (url.empty()) return 0;
  FUZZ_CHECK(clientserver::normalizeSourceURL(url) == url);
  auto u = boost::urls::parse_uri(url);
  FUZZ_CHECK(u.has_value());
  FUZZ_CHECK(u->scheme() == "http" || u->scheme() == "https");
  FUZZ_CHECK(u->has_authority() && !u->encoded_host().empty());
  FUZZ_CHECK(!u->has_fragment());
  FUZZ_CHECK(!u->has_userinfo() || !u->encoded_userinfo().empty());
  // The path has no trailing slash; the query keeps what it holds.
  std::string_view head = std::string_view(url).substr(0, url.find('?'));
  FUZZ_CHECK(head.back() != '/');
  if (u->has_port()) {
    auto port = base::ParseInt64(u->port());
    FUZZ_CHECK(!u->port().empty() && u->port().front() != '+' && u->port().front() != '-');
    FUZZ_CHECK(port && *port >= 1 && *port <= 65535);
  }
  FUZZ_CHECK(clientserver::normalizeSourceURL(Respelled(*u, text)) == url);
  return 0;
}
