#include "dbpool/connection_string.hpp"

#include <algorithm>
#include <cctype>

#include "base/strings.hpp"
#include "base/try.hpp"
#include "urlcode/urlcode.hpp"

namespace dbpool {
namespace {

using Param = ConnectionString::Param;

// SQLite reads URI parameters leniently: a "%" that starts no escape stays as it is.
std::string PercentDecode(std::string_view s) {
  return urlcode::DecodeLenient(s);
}

std::vector<Param> ParseParams(std::string_view query) {
  std::vector<Param> params;
  for (const urlcode::QueryItem& item : urlcode::SplitQuery(query)) {
    // Decoding comes after the split, so an escaped "&" ("%26") stays inside its value instead of
    // starting another parameter.
    params.push_back({PercentDecode(item.key), PercentDecode(item.value)});
  }
  return params;
}

bool IsIdentStart(char c) {
  // The cast matters: the character functions are undefined for a negative char, which a UTF-8
  // byte can be.
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// name(value) with a plain identifier name and a simple value, else an error: the body becomes
// "PRAGMA <body>", so nothing else may get through.
base::Status CheckPragma(std::string_view body) {
  auto bad = [&] {
    return base::Fail(base::ErrorKind::InvalidArgument,
                      "sqlite: invalid _pragma " + base::Quote(body) +
                          ": want name(value) with a plain name and value");
  };
  size_t i = 0;
  if (body.empty() || !IsIdentStart(body[0])) return bad();
  while (i < body.size() && IsWordChar(body[i])) ++i;
  if (i == body.size() || body[i] != '(') return bad();
  ++i;
  if (i < body.size() && (body[i] == '-' || body[i] == '+')) ++i;
  // Taken after the optional sign, so that a sign alone, as in "name(-)", still counts as an empty
  // value.
  size_t value_start = i;
  while (i < body.size() && IsWordChar(body[i])) ++i;
  // The ")" must be the last character, which keeps a second statement out. For
  // "busy_timeout(5000)" the value runs from 13 to 17 and 17 + 1 is the size, 18. The size test
  // also guards the read of body[i].
  if (i == value_start || i + 1 != body.size() || body[i] != ')') return bad();
  return base::Ok();
}

// The URI without its "mode=rwc" parameters: the pool's create flag stands for them on its first
// connection, and SQLite refuses "rwc" on the later ones, which may not create the file.
std::string WithoutCreateMode(const std::string& uri) {
  size_t q = uri.find('?');
  if (q == std::string::npos) return uri;
  // Without a fragment, find gives npos and min turns it into the size.
  size_t end = std::min(uri.find('#', q), uri.size());
  std::vector<std::string> kept;
  // Every item is kept as written, empty ones too: only the "mode=rwc" items go.
  for (const std::string& item :
       base::Split(std::string_view(uri).substr(q + 1, end - q - 1), '&')) {
    size_t eq = item.find('=');
    // Compared in decoded form, so "mod%65=rwc" is dropped as well.
    if (eq != std::string::npos && PercentDecode(item.substr(0, eq)) == "mode" &&
        PercentDecode(item.substr(eq + 1)) == "rwc") {
      continue;
    }
    kept.push_back(item);
  }
  std::string out = uri.substr(0, q);
  // The "?" goes with the last item: "file:a.db?mode=rwc#x" becomes "file:a.db#x", while
  // "file:a.db?mode=rwc&_fk=1" becomes "file:a.db?_fk=1".
  if (!kept.empty()) out += "?" + base::Join(kept, "&");
  return out + uri.substr(end);
}

}  // namespace

// The pointer leads into params, so it holds only while this object lives and its params stay
// unchanged. Of duplicate keys, the earliest wins.
const Param* ConnectionString::Find(std::string_view key) const {
  for (const Param& param : params) {
    if (param.key == key) return &param;
  }
  return nullptr;
}

bool ConnectionString::IsMemory() const {
  const Param* mode = Find("mode");
  const Param* vfs = Find("vfs");
  return path == ":memory:" || (mode && mode->value == "memory") || (vfs && vfs->value == "memdb");
}

ConnectionString ParseConnectionString(std::string_view dsn) {
  ConnectionString p;
  p.end = dsn.size();
  if (base::StartsWith(dsn, kURIPrefix)) {
    size_t start = kURIPrefix.size();
    // If a "#" comes first, the path ends there and a later "?" belongs to the fragment, so
    // query_start stays npos.
    size_t path_end = std::min(dsn.find_first_of("?#", start), dsn.size());
    std::string_view raw = dsn.substr(start, path_end - start);
    if (base::StartsWith(raw, "//")) {
      // Searching from 2 skips the slashes that open the authority: "//localhost/a.db" finds the
      // slash at 11 and leaves "/a.db". An authority with no slash after it leaves an empty path.
      size_t slash = raw.find('/', 2);
      raw = slash == std::string_view::npos ? std::string_view() : raw.substr(slash);
    }
    p.path = PercentDecode(raw);
    if (path_end < dsn.size() && dsn[path_end] == '?') p.query_start = path_end;
    p.end = std::min(dsn.find('#', start), dsn.size());
  } else {
    // In a plain path "%" is literal and a "#" before the "?" is part of the name, so nothing is
    // decoded and the fragment is looked for only after the "?".
    p.query_start = dsn.find('?');
    p.path = std::string(dsn.substr(0, p.query_start));
    if (p.query_start != std::string_view::npos) {
      p.end = std::min(dsn.find('#', p.query_start), dsn.size());
    }
  }
  if (p.query_start != std::string::npos) {
    p.params = ParseParams(dsn.substr(p.query_start + 1, p.end - p.query_start - 1));
  }
  return p;
}

std::string EscapeURIPath(std::string_view path) {
  // The added "//" is an empty authority: "//srv/a.db" becomes "////srv/a.db", which
  // ParseConnectionString reads back as "//srv/a.db".
  std::string out = base::StartsWith(path, "//") ? "//" : "";
  return out + urlcode::EscapeBytes(
                   path, [](unsigned char c) { return c == '%' || c == '?' || c == '#'; });
}

std::string_view PragmaName(std::string_view body) {
  size_t n = 0;
  while (n < body.size() && (std::isalnum(static_cast<unsigned char>(body[n])) || body[n] == '_')) {
    ++n;
  }
  return body.substr(0, n);
}

std::optional<bool> ParseBoolParam(std::string_view s) {
  std::string v = base::ToLowerASCII(s);
  if (v == "1" || v == "true" || v == "on" || v == "yes") return true;
  if (v == "0" || v == "false" || v == "off" || v == "no") return false;
  return std::nullopt;
}

base::Result<sqlite::PoolOptions> sqlitePoolOptions(std::string_view dsn) {
  ConnectionString p = ParseConnectionString(dsn);
  sqlite::PoolOptions o;
  if (base::StartsWith(dsn, kURIPrefix)) {
    o.uri = std::string(dsn);
  } else {
    // Only the path is escaped, as the rest is already in URI form: "50%.db?_fk=1" becomes
    // "file:50%25.db?_fk=1".
    o.uri = std::string(kURIPrefix) + EscapeURIPath(p.path);
    if (p.query_start != std::string::npos) o.uri += dsn.substr(p.query_start);
  }

  std::vector<std::string> busy, others;
  for (const Param& param : p.params) {
    if (param.key == "_pragma") {
      TRY(CheckPragma(param.value));
      bool is_busy = base::ToLowerASCII(PragmaName(param.value)) == "busy_timeout";
      (is_busy ? busy : others).push_back(param.value);
    } else if (param.key == "_fk") {
      auto on = ParseBoolParam(param.value);
      if (!on) {
        return base::Fail(base::ErrorKind::InvalidArgument,
                          "sqlite: invalid _fk " + base::Quote(param.value) + ": want a boolean");
      }
      others.push_back(*on ? "foreign_keys(1)" : "foreign_keys(0)");
    } else if (param.key == "_txlock" && base::ToLowerASCII(param.value) != "immediate") {
      return base::Fail(base::ErrorKind::InvalidArgument,
                        "sqlite: _txlock " + base::Quote(param.value) +
                            " is not supported: transactions always begin immediate");
    }
  }
  // Makes the order independent of how the string lists them: "_pragma=synchronous(1)&_fk=1" gives
  // foreign_keys(1), then synchronous(1). Entries that differ only in case keep their written
  // order.
  std::stable_sort(others.begin(), others.end(), [](const std::string& a, const std::string& b) {
    return base::ToLowerASCII(a) < base::ToLowerASCII(b);
  });
  o.pragmas = std::move(busy);
  o.pragmas.insert(o.pragmas.end(), others.begin(), others.end());
  // An in-memory database vanishes with its last connection, so one has to stay open.
  o.keep_one_open = p.IsMemory();
  if (!o.keep_one_open) {
    // The file is made at start; a file removed later makes calls fail instead of being
    // replaced by a new, empty database.
    o.create = sqlite::CreateFile::FirstOnly;
    o.uri = WithoutCreateMode(o.uri);
  }
  return o;
}

}  // namespace dbpool
