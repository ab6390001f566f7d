// Mirror lines and download-URL rewriting. The input is a download URL, a line feed, a mirror
// base URL, a line feed and mirror lines. Parsed entries are clean and found again by their ids;
// a rewritten URL is the mirror base followed by either the whole URL or the part after the
// code-hosting origin, and anything else is returned unchanged.
#include <set>

#include "base/strings.hpp"
#include "fuzz/check.hpp"
#include "mirror/mirror.hpp"

namespace {

std::string_view NextLine(std::string_view& rest) {
  size_t nl = rest.find('\n');
  std::string_view line = rest.substr(0, nl);
  rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  return line;
}

std::string StripSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest = fuzz::Text(data, size);
  std::string url(NextLine(rest));
  std::string base_url(NextLine(rest));

  std::string clean = mirror::Clean(base_url);
  FUZZ_CHECK(mirror::Clean(clean) == clean);
  FUZZ_CHECK(mirror::ID("zip", base_url) == mirror::ID("download", clean));

  std::string kind = mirror::KindForURL(url);
  FUZZ_CHECK(kind.empty() || kind == "download" || kind == "raw");
  FUZZ_CHECK(mirror::IsGitHubURL(url) == !kind.empty());

  mirror::Entry entry{"ghm_x", "download", "M", base_url};
  std::string out = mirror::RewriteGitHub(url, entry);
  if (kind.empty() || base_url.empty()) {
    FUZZ_CHECK(out == url);
  } else {
    std::string base = StripSlashes(base_url);
    FUZZ_CHECK(base::StartsWith(out, base));
    bool whole = out == base + "/" + url;
    bool rest_of_url = false;
    for (std::string_view host : {mirror::kWebHost, mirror::kRawHost}) {
      std::string origin = "https://" + std::string(host);
      if (base::StartsWith(url, origin) && out == base + url.substr(origin.size())) {
        rest_of_url = true;
      }
    }
    FUZZ_CHECK(whole || rest_of_url);
  }

  for (std::string_view k : {"download", "raw"}) {
    auto parsed = mirror::Parse(rest, k);
    if (!parsed) {
      FUZZ_CHECK(!parsed.error().message().empty());
      continue;
    }
    std::set<std::string> names, urls;
    for (const mirror::Entry& e : *parsed) {
      FUZZ_CHECK(e.Kind == k);
      FUZZ_CHECK(!e.Name.empty() && base::Trim(e.Name) == e.Name);
      FUZZ_CHECK(mirror::Clean(e.URL) == e.URL && !e.URL.empty());
      FUZZ_CHECK(e.ID == mirror::ID(e.Kind, e.URL) && e.ID.size() == 16);
      FUZZ_CHECK(names.insert(base::ToLowerUnicode(e.Name)).second);
      FUZZ_CHECK(urls.insert(e.URL).second);
      auto found = mirror::Find(*parsed, " " + e.ID + " ");
      FUZZ_CHECK(found && found->URL == e.URL);
      auto applicable = mirror::FindApplicable(*parsed, e.ID, url);
      FUZZ_CHECK(applicable.has_value() == (kind == k));
    }
  }
  return 0;
}
