/*
 * Manages a list of mirror entries and rewrites URLs to go through one of them. Parse checks lines
 * of text and makes entries of one kind, EncodeEntries and DecodeEntries carry them to JSON text
 * and back, and FindApplicable picks an entry that RewriteGitHub can then apply. Clean and
 * CleanKind bring URLs and kinds to one form first, because an entry's ID is a hash of both. The
 * functions keep no state between calls.
 */
#include "mirror/mirror.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <boost/url/parse.hpp>
#include <cctype>
#include <set>

#include "base/sha256.hpp"
#include "base/strings.hpp"
#include "jsonx/encode.hpp"
#include "jsonx/request_body.hpp"

namespace mirror {
namespace {

base::Error ParseError(std::string message) {
  return base::Error(base::ErrorKind::InvalidArgument, std::move(message));
}

std::string StripTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

// The scheme (lower-cased) and host name (decoded, lower-cased, no port or brackets) of an
// absolute URL "scheme://authority[rest]"; none when it does not read as one. The authority is
// parsed strictly; the rest only has to be free of control characters and broken escapes, so that
// paths with characters such as ">" or spaces still count as URLs.
struct SchemeHost {
  std::string scheme;
  std::string host;
};
std::optional<SchemeHost> ParseSchemeHost(std::string_view url) {
  size_t sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  std::string_view scheme = url.substr(0, sep);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return std::nullopt;
    }
  }
  std::string_view rest = url.substr(sep + 3);
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  for (size_t i = 0; i < tail.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(tail[i]);
    if (c < 0x20 || c == 0x7f) return std::nullopt;
    // The length test comes first so that the digit tests stay in range: in the tail "/%4", i is 1
    // and i + 2 equals the size 3, so the URL is refused.
    if (c == '%' &&
        (i + 2 >= tail.size() || !std::isxdigit(static_cast<unsigned char>(tail[i + 1])) ||
         !std::isxdigit(static_cast<unsigned char>(tail[i + 2])))) {
      return std::nullopt;
    }
  }
  auto a = boost::urls::parse_authority(authority);
  if (!a) return std::nullopt;
  return SchemeHost{base::ToLowerASCII(scheme), base::ToLowerASCII(a->host_address())};
}

bool HTTPScheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https";
}

// The base followed by what comes after `origin` in the URL, when the URL starts with the origin
// (byte for byte) and the base names the origin or its bare host; "" otherwise.
std::string rewriteWithEmbeddedTarget(std::string_view url, std::string_view base,
                                      std::string_view origin) {
  if (!base::StartsWith(url, origin)) return "";
  std::string_view host = origin.substr(std::string_view("https://").size());
  if (!base::Contains(base, origin) && !base::Contains(base, host)) return "";
  return std::string(base) + std::string(url.substr(origin.size()));
}

}  // namespace

boost::json::object Entry::ToJSON() const {
  return boost::json::object{{"id", ID}, {"kind", Kind}, {"name", Name}, {"url", URL}};
}

// Several spellings fold into one kind, so "zip" and "release" lead to the same ID. An unknown
// kind gives "", which Parse reports as missing.
std::string CleanKind(std::string_view kind) {
  std::string k = base::ToLowerASCII(base::TrimSpace(kind));
  if (k == "raw") return std::string(kKindRaw);
  if (k == "download" || k == "release" || k == "zip") return std::string(kKindDownload);
  return "";
}

std::string Clean(std::string_view url) {
  // Blanks and slashes are taken off the end until neither is left ("https://m/ /" included),
  // so that a cleaned URL cleans to itself.
  std::string_view t = base::TrimSpace(url);
  for (std::string_view prev; prev != t;) {
    prev = t;
    while (!t.empty() && t.back() == '/') t.remove_suffix(1);
    t = base::TrimSpace(t);
  }
  std::string text(t);
  if (text.empty()) return "";
  auto sh = ParseSchemeHost(text);
  if (!sh || sh->host.empty() || !HTTPScheme(sh->scheme)) return "";
  return text;
}

// Both parts are normalised before hashing, so the ID does not depend on outer blanks, trailing
// slashes or the kind's spelling. It keeps 12 hex digits of the digest, 16 characters with the
// prefix.
std::string ID(std::string_view kind, std::string_view url) {
  std::string digest = base::Sha256Hex(CleanKind(kind) + ":" + Clean(url));
  return "ghm_" + digest.substr(0, 12);
}

base::Result<std::vector<Entry>> Parse(std::string_view lines, std::string_view kind) {
  std::string k = CleanKind(kind);
  if (k.empty()) return base::Fail(ParseError("mirror kind is required"));
  std::vector<Entry> out;
  std::set<std::string> names;
  std::set<std::string> urls;
  size_t pos = 0;
  // pos may equal the size, so empty text gets one pass over an empty line and yields an empty
  // list. After the last line pos is size + 1, which ends the loop.
  while (pos <= lines.size()) {
    size_t end = lines.find('\n', pos);
    if (end == std::string_view::npos) end = lines.size();
    std::string_view line = lines.substr(pos, end - pos);
    pos = end + 1;
    // A carriage return before the line feed belongs to the line break.
    if (!line.empty() && line.back() == '\r' && end < lines.size()) line.remove_suffix(1);
    line = base::TrimSpace(line);
    if (line.empty()) continue;
    // The first arrow splits the line, so a later "=>" stays in the URL.
    size_t arrow = line.find("=>");
    if (arrow == std::string_view::npos) {
      return base::Fail(ParseError("mirror entries must use name=>url"));
    }
    std::string name = base::Trim(line.substr(0, arrow));
    std::string url = Clean(line.substr(arrow + 2));
    if (name.empty()) return base::Fail(ParseError("mirror name is required"));
    if (url.empty()) {
      return base::Fail(
          ParseError("mirror " + base::Quote(name) + " must use an http or https URL"));
    }
    // Names that differ in letter case alone count as duplicates, yet the entry keeps the name as
    // written. URLs are compared in cleaned form, so a trailing slash does not make a second one.
    if (!names.insert(base::ToLowerUnicode(name)).second) {
      return base::Fail(ParseError("mirror name " + base::Quote(name) + " is duplicated"));
    }
    if (!urls.insert(url).second) {
      return base::Fail(ParseError("mirror URL " + base::Quote(url) + " is duplicated"));
    }
    // Braced initialisers are evaluated left to right, so ID reads url before the last one moves
    // it away.
    out.push_back(Entry{ID(k, url), k, std::move(name), std::move(url)});
  }
  return out;
}

std::optional<Entry> Find(const std::vector<Entry>& entries, std::string_view id) {
  std::string_view want = base::TrimSpace(id);
  // Without this, a blank id would match a decoded entry whose ID is missing.
  if (want.empty()) return std::nullopt;
  for (const Entry& e : entries) {
    if (e.ID == want) return e;
  }
  return std::nullopt;
}

std::optional<Entry> FindApplicable(const std::vector<Entry>& entries, std::string_view id,
                                    std::string_view target_url) {
  auto e = Find(entries, id);
  if (!e || e->Kind != KindForURL(target_url)) return std::nullopt;
  return e;
}

// The host must be equal, so a subdomain gives "", while the port and letter case do not matter.
std::string KindForURL(std::string_view url) {
  auto sh = ParseSchemeHost(base::TrimSpace(url));
  if (!sh || !HTTPScheme(sh->scheme)) return "";
  if (sh->host == kWebHost) return std::string(kKindDownload);
  if (sh->host == kRawHost) return std::string(kKindRaw);
  return "";
}

bool IsGitHubURL(std::string_view url) {
  return !KindForURL(url).empty();
}

std::string RewriteGitHub(std::string_view url, const Entry& entry) {
  if (KindForURL(url).empty() || entry.URL.empty()) return std::string(url);
  std::string base = StripTrailingSlashes(entry.URL);
  for (std::string_view host : {kWebHost, kRawHost}) {
    std::string rewritten = rewriteWithEmbeddedTarget(url, base, "https://" + std::string(host));
    if (!rewritten.empty()) return rewritten;
  }
  return base + "/" + std::string(url);
}

// Reads leniently: malformed text gives an empty list, an element that is no object is dropped,
// and a member that is no string leaves its field at its default. The fields are taken as stored,
// without Clean or a new ID.
std::vector<Entry> DecodeEntries(std::string_view text) {
  std::vector<Entry> out;
  if (base::TrimSpace(text).empty()) return out;
  auto v = jsonx::ParseValue(text);
  if (!v || !v->is_array()) return out;
  for (const auto& e : v->get_array()) {
    if (!e.is_object()) continue;
    Entry m;
    for (const auto& member : e.get_object()) {
      if (!member.value().is_string()) continue;
      std::string_view key(member.key().data(), member.key().size());
      const auto& s = member.value().get_string();
      std::string value(s.data(), s.size());
      if (base::EqualFoldASCII(key, "id"))
        m.ID = std::move(value);
      else if (base::EqualFoldASCII(key, "kind"))
        m.Kind = std::move(value);
      else if (base::EqualFoldASCII(key, "name"))
        m.Name = std::move(value);
      else if (base::EqualFoldASCII(key, "url"))
        m.URL = std::move(value);
    }
    out.push_back(std::move(m));
  }
  return out;
}

std::string EncodeEntries(const std::vector<Entry>& entries) {
  // An empty list is written as "", not "[]"; DecodeEntries turns both into an empty list.
  if (entries.empty()) return "";
  boost::json::array a;
  a.reserve(entries.size());
  for (const Entry& e : entries) a.emplace_back(e.ToJSON());
  return jsonx::Encode(a);
}

}  // namespace mirror
