// Mirrors for packages hosted on the public code-hosting service: release downloads on its web
// host ("download") and files on its raw-content host ("raw"). A mirror entry has a stable id
// derived from its kind and URL; download URLs on either host are rewritten through a chosen
// mirror. Pure functions without state; only Parse fails.
#pragma once

#include <boost/json/fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace mirror {

inline constexpr std::string_view kKindDownload = "download";
inline constexpr std::string_view kKindRaw = "raw";

// The two hosts of the code-hosting service.
inline constexpr std::string_view kWebHost = "github.com";
inline constexpr std::string_view kRawHost = "raw.githubusercontent.com";

struct Entry {
  std::string ID;    // "ghm_" and 12 lower-case hex digits
  std::string Kind;  // "download" or "raw"
  std::string Name;  // trimmed, not empty
  std::string URL;   // http or https with a host, no trailing "/"

  // {"id", "kind", "name", "url"}, every key always written.
  boost::json::object ToJSON() const;
};

// "raw" for raw; "download" for download, release and zip (trimmed, any letter case); "" else.
std::string CleanKind(std::string_view kind);
// The text trimmed and stripped of every trailing "/", when it is an http or https URL with a
// host; "" otherwise. The text itself is returned, not a re-serialised URL.
std::string Clean(std::string_view url);
// "ghm_" and the first 12 hex digits of SHA-256 over CleanKind(kind) + ":" + Clean(url).
std::string ID(std::string_view kind, std::string_view url);

// Parses mirror lines "name=>url" of one kind (CR LF or LF separated, blank lines skipped).
// Errors, per line in this order: "mirror entries must use name=>url", "mirror name is
// required", "mirror %q must use an http or https URL", "mirror name %q is duplicated" (names
// compared lower-cased), "mirror URL %q is duplicated"; "mirror kind is required" before any
// line when the kind is not one.
base::Result<std::vector<Entry>> Parse(std::string_view lines, std::string_view kind);

// The first entry whose id equals the trimmed id exactly; a blank id finds nothing.
std::optional<Entry> Find(const std::vector<Entry>& entries, std::string_view id);
// Find, provided the entry's kind is the one the target URL calls for (KindForURL).
std::optional<Entry> FindApplicable(const std::vector<Entry>& entries, std::string_view id,
                                    std::string_view target_url);

// "download" for an http(s) URL on the web host, "raw" on the raw-content host (host compared
// lower-cased, without port; sub-domains do not match); "" for anything else.
std::string KindForURL(std::string_view url);
bool IsGitHubURL(std::string_view url);

// The URL to download from through the mirror: unchanged when the URL is on neither host or the
// mirror has no URL; the mirror base followed by the rest of the URL after "https://<host>" when
// the base embeds that origin or host name; else the base, "/" and the whole URL.
std::string RewriteGitHub(std::string_view url, const Entry& entry);

// The stored list of a source (column mirrors_json): "" gives none; keys matched without regard
// to letter case; an element that is not an object is skipped, and unreadable text gives what
// was read before it.
std::vector<Entry> DecodeEntries(std::string_view text);
// The stored text of a list: "" when empty, else the compact JSON array.
std::string EncodeEntries(const std::vector<Entry>& entries);

}  // namespace mirror
