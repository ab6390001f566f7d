#include "clientserver/sources/source_input.hpp"

#include <boost/url/parse.hpp>

#include "base/strings.hpp"
#include "base/try.hpp"
#include "clientserver/frame/user.hpp"
#include "clientserver/sources/source_groups.hpp"
#include "clientserver/sources/source_policy.hpp"
#include "jsonx/object_reader.hpp"
#include "urlcode/urlcode.hpp"

namespace clientserver {
namespace {

bool IsSchemeChar(char c, bool first) {
  bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Where the part after the authority begins: after "scheme:" and, when "//" follows, after the
// authority (which ends at the first "/", "?" or "#").
size_t AuthorityEnd(std::string_view s) {
  size_t pos = 0;
  size_t colon = s.find(':');
  if (colon != std::string_view::npos && colon > 0) {
    bool scheme = true;
    for (size_t i = 0; i < colon; ++i) scheme = scheme && IsSchemeChar(s[i], i == 0);
    if (scheme) pos = colon + 1;
  }
  if (s.substr(pos).starts_with("//")) {
    size_t end = s.find_first_of("/?#", pos + 2);
    return end == std::string_view::npos ? s.size() : end;
  }
  return pos;
}

bool IsControl(unsigned char c) {
  return c < 0x20 || c == 0x7f;
}

}  // namespace

std::optional<boost::urls::url> parseURLReference(std::string_view text) {
  for (char c : text) {
    if (IsControl(static_cast<unsigned char>(c))) return std::nullopt;
  }
  size_t tail = AuthorityEnd(text);
  std::string escaped(text.substr(0, tail));
  escaped += urlcode::EscapeLenientReference(text.substr(tail));
  auto parsed = boost::urls::parse_uri_reference(escaped);
  if (!parsed) return std::nullopt;
  // After an authority the path is empty or begins with "/". The parser takes "h:p:/x" as the
  // host "h", an empty port and the path "p:/x", which written again names the host "hp".
  if (parsed->has_authority() && !parsed->encoded_path().empty() &&
      parsed->encoded_path().front() != '/') {
    return std::nullopt;
  }
  return boost::urls::url(*parsed);
}

namespace {

bool IsWebScheme(const boost::urls::url& u) {
  std::string scheme = base::ToLowerASCII(u.scheme());
  return scheme == "http" || scheme == "https";
}

// A URL with an authority that names a host (an authority of only a port or user names none).
bool NamesHost(const boost::urls::url& u) {
  return u.has_authority() && !u.encoded_host().empty();
}

// A byte that no host name holds, even percent-encoded: controls, blanks and the characters that
// end or split an authority.
bool ForeignToHost(unsigned char c) {
  return c <= 0x20 || c == 0x7f ||
         std::string_view("/?#[]@:%\\\"<>^`{|}").find(static_cast<char>(c)) !=
             std::string_view::npos;
}

// The host in one spelling: a registered name percent-decoded, lower-cased (ASCII letters) and
// written again with only the escapes it needs, so that "St%6Fre.Example" and "store.example"
// are one host; an IP literal lower-cased. False for a name that decodes to a byte no host holds.
bool NormalizeHost(boost::urls::url& u) {
  if (u.host_type() != boost::urls::host_type::name) {
    u.set_encoded_host(base::ToLowerASCII(u.encoded_host()));
    return true;
  }
  std::string name = base::ToLowerASCII(u.host());
  for (char c : name) {
    if (ForeignToHost(static_cast<unsigned char>(c))) return false;
  }
  u.set_host(name);
  return true;
}

// The port as its decimal number ("080" is 80); false for one outside 1 to 65535.
bool NormalizePort(boost::urls::url& u) {
  if (!u.has_port()) return true;
  std::string_view digits = u.port();
  if (digits.empty()) {
    u.remove_port();
    return true;
  }
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  if (digits.size() > 5) return false;
  auto port = base::ParseInt64(digits);
  if (!port || *port < 1 || *port > 65535) return false;
  u.set_port_number(static_cast<uint16_t>(*port));
  return true;
}

std::string TrimPathSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

std::string normalizeSourceURL(std::string_view text) {
  auto u = parseURLReference(base::TrimSpace(text));
  if (!u) return "";
  u->normalize_scheme();
  if (!IsWebScheme(*u) || !NamesHost(*u)) return "";
  // User information stays as written: sources behind HTTP Basic are reached with it. An empty
  // one ("https://@host") names no user and goes.
  if (u->has_userinfo() && u->encoded_userinfo().empty()) u->remove_userinfo();
  if (!NormalizeHost(*u) || !NormalizePort(*u)) return "";
  u->remove_fragment();
  if (u->has_query() && u->encoded_query().empty()) u->remove_query();
  // The path loses its trailing slashes in the text: setting a path that begins "//" through the
  // URL type would put "/." before it, again on every pass.
  std::string out(u->buffer());
  size_t path_end = std::min(out.find('?'), out.size());
  size_t keep = path_end;
  while (keep > 0 && out[keep - 1] == '/') --keep;
  out.erase(keep, path_end - keep);
  return out;
}

std::string cleanHTTPURL(std::string_view text) {
  std::string_view t = base::TrimSpace(text);
  // Only the path loses its trailing slashes; query and fragment stay as written.
  size_t path_end = t.find_first_of("?#");
  std::string head(t.substr(0, path_end));
  std::string cleaned = TrimPathSlashes(head);
  if (path_end != std::string_view::npos) cleaned.append(t.substr(path_end));
  if (cleaned.empty()) return "";
  auto u = parseURLReference(cleaned);
  if (!u || !IsWebScheme(*u) || !NamesHost(*u)) return "";
  return cleaned;
}

base::Status readSourceInputJSON(const boost::json::value& v, SourceInput& in) {
  jsonx::ObjectReader rd(v);
  rd.Field("name", in.Name)
      .Field("url", in.URL)
      .Field("password", in.Password)
      .Field("defaultDownloadMirrorId", in.DefaultDownloadMirrorID)
      .Field("defaultRawMirrorId", in.DefaultRawMirrorID)
      .Field("groupCodes", in.GroupCodes)
      .Field("chatEnabled", in.ChatEnabled)
      .Field("adsPreference", in.AdsPreference);
  return rd.Finish();
}

apiResult<SourceInput> readSourceInput(const http::Request& r) {
  SourceInput in;
  TRY(readJSONBody(r, [&](const boost::json::value& v) { return readSourceInputJSON(v, in); }));
  in.Name = base::Trim(in.Name);
  in.URL = normalizeSourceURL(in.URL);
  if (in.Password) in.Password = base::Trim(*in.Password);
  in.DefaultDownloadMirrorID = base::Trim(in.DefaultDownloadMirrorID);
  in.DefaultRawMirrorID = base::Trim(in.DefaultRawMirrorID);
  in.GroupCodes = normalizeGroupCodes(in.GroupCodes);
  if (in.AdsPreference) {
    std::string pref = base::ToLowerUnicode(base::TrimSpace(*in.AdsPreference));
    if (pref != "unset" && pref != "enabled" && pref != "disabled") {
      return apiFail(422, "VALIDATION_ERROR", "Ads preference must be unset, enabled, or disabled");
    }
    in.AdsPreference = std::move(pref);
  }
  if (in.Name.empty()) return apiFail(422, "VALIDATION_ERROR", "Source name is required");
  if (in.URL.empty()) return apiFail(422, "VALIDATION_ERROR", "Valid source URL is required");
  // The password travels to the source server in a header line; a line break or NUL would
  // split or cut that line.
  if (in.Password &&
      in.Password->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    return apiFail(422, "VALIDATION_ERROR",
                   "Source password must not contain line breaks or NUL characters");
  }
  return in;
}

apiResult<void> validateSourceURL(const Server& s, const http::Request& r, std::string_view url) {
  auto parsed = boost::urls::parse_uri_reference(url);
  if (!parsed) return apiFail(422, "SOURCE_URL_NOT_ALLOWED", "Source URL is not allowed");
  auto identity = currentClientIdentity(r);
  if (!identity) return apiFail(clientAuthRequired());
  static const allowSourceURLPolicy kAllow;
  const sourceURLPolicy& policy = s.sourcePolicy ? *s.sourcePolicy : kAllow;
  if (auto st = policy.Validate(r.ctx, *identity, &*parsed); !st) {
    return apiFail(422, "SOURCE_URL_NOT_ALLOWED", st.error().message());
  }
  return {};
}

apiResult<int64_t> pathID(const http::Request& r) {
  auto id = base::ParseInt64(r.PathValue("id"));
  if (!id || *id <= 0) return apiFail(400, "INVALID_ID", "Invalid source id");
  return *id;
}

}  // namespace clientserver
