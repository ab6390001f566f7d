#include "clientserver/frame/db.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "base/strings.hpp"
#include "base/try.hpp"
#include "dbpool/dbpool.hpp"
#include "ent/migrate/migrate.hpp"
#include "urlcode/urlcode.hpp"

namespace clientserver {
namespace {

constexpr std::string_view kURIPrefix = "file:";
// Parameters of a plain path: foreign keys, the write-ahead log, synchronous NORMAL and a busy
// timeout. No shared cache: its table locks fail concurrent statements at once instead of
// waiting, where the write-ahead log with a busy timeout lets readers and one writer proceed.
constexpr std::string_view kPlainPathParams =
    "_pragma=foreign_keys(1)&_pragma=journal_mode(WAL)&_pragma=synchronous(NORMAL)"
    "&_pragma=busy_timeout(10000)";
constexpr std::string_view kForeignKeysParam = "_pragma=foreign_keys(1)";
constexpr std::string_view kKnownKeys[] = {"cache", "mode",   "vfs",     "immutable", "nolock",
                                           "psow",  "modeof", "_pragma", "_txlock",   "_fk"};

struct Param {
  std::string key;
  std::string value;  // percent-decoded
};

// A connection string as SQLite reads it.
struct DSNParts {
  std::string path;                        // the file it names (decoded in a URI)
  size_t query_start = std::string::npos;  // position of the "?" that starts the parameters
  size_t end = 0;                          // where the fragment ("#...") begins, else the size
  std::vector<Param> params;
};

// SQLite reads URI parameters leniently: a "%" that starts no escape stays as it is.
std::string PercentDecode(std::string_view s) {
  return urlcode::DecodeLenient(s);
}

// A file path as the path of a file URI: the characters that a URI reads as escapes, the query
// or the fragment are escaped, and a path beginning "//" is not taken for an authority.
std::string EscapePath(std::string_view path) {
  std::string out = base::StartsWith(path, "//") ? "//" : "";
  return out + urlcode::EscapeBytes(
                   path, [](unsigned char c) { return c == '%' || c == '?' || c == '#'; });
}

std::vector<Param> ParseParams(std::string_view query) {
  std::vector<Param> params;
  for (const urlcode::QueryItem& item : urlcode::SplitQuery(query)) {
    params.push_back({PercentDecode(item.key), PercentDecode(item.value)});
  }
  return params;
}

// Splits a connection string: a "file:" URI into its decoded path (the authority dropped) and
// parameters; any other text at its first "?".
DSNParts ParseDSN(std::string_view dsn) {
  DSNParts p;
  p.end = dsn.size();
  if (base::StartsWith(dsn, kURIPrefix)) {
    size_t start = kURIPrefix.size();
    size_t path_end = std::min(dsn.find_first_of("?#", start), dsn.size());
    std::string_view raw = dsn.substr(start, path_end - start);
    if (base::StartsWith(raw, "//")) {
      size_t slash = raw.find('/', 2);
      raw = slash == std::string_view::npos ? std::string_view() : raw.substr(slash);
    }
    p.path = PercentDecode(raw);
    if (path_end < dsn.size() && dsn[path_end] == '?') p.query_start = path_end;
    p.end = std::min(dsn.find('#', start), dsn.size());
  } else {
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

const Param* FindParam(const DSNParts& p, std::string_view key) {
  for (const Param& param : p.params) {
    if (param.key == key) return &param;
  }
  return nullptr;
}

bool IsMemory(const DSNParts& p) {
  const Param* mode = FindParam(p, "mode");
  const Param* vfs = FindParam(p, "vfs");
  return p.path == ":memory:" || (mode && mode->value == "memory") ||
         (vfs && vfs->value == "memdb");
}

// The parts as the database layer reads the configured text: a plain path names its file
// whatever characters it holds.
DSNParts ConfiguredParts(std::string_view dsn) {
  if (isSQLiteConnectionString(dsn)) return ParseDSN(dsn);
  DSNParts p;
  p.path = std::string(dsn);
  p.end = dsn.size();
  return p;
}

// The database file the configured text names; none for an in-memory database.
std::optional<std::string> DatabaseFile(const DSNParts& p) {
  if (p.path.empty() || IsMemory(p)) return std::nullopt;
  return p.path;
}

// The leading identifier of a pragma body ("foreign_keys" of "foreign_keys(0)").
std::string_view PragmaName(std::string_view body) {
  size_t n = 0;
  while (n < body.size() && (std::isalnum(static_cast<unsigned char>(body[n])) || body[n] == '_')) {
    ++n;
  }
  return body.substr(0, n);
}

bool IsIdentStart(char c) {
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
  size_t value_start = i;
  while (i < body.size() && IsWordChar(body[i])) ++i;
  if (i == value_start || i + 1 != body.size() || body[i] != ')') return bad();
  return base::Ok();
}

std::optional<bool> ParseBool(std::string_view s) {
  std::string v = base::ToLowerASCII(s);
  if (v == "1" || v == "true" || v == "on" || v == "yes") return true;
  if (v == "0" || v == "false" || v == "off" || v == "no") return false;
  return std::nullopt;
}

std::string NewMemoryName() {
  static std::atomic<uint64_t> next{0};
  return "/store-client-memory-" + std::to_string(++next);
}

// Everything before the last "/", cleaned lexically (no empty or "." parts, ".." resolved where
// it can, no trailing "/"); "." for a bare name.
std::filesystem::path ParentDir(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  std::string dir = std::filesystem::path(path.substr(0, slash + 1)).lexically_normal().string();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir.empty() ? "." : dir;
}

base::Error FileSystemError(std::string_view op, const std::string& path, int err) {
  return base::Error(base::ErrorKind::Io, std::string(op) + " " + path + ": " + std::strerror(err));
}

// The directory with every missing parent. Each is made by mkdir(2) with the mode at once:
// std::filesystem creates with the umask's mode, which would leave it open until changed.
base::Status MkdirAll(const std::filesystem::path& dir, mode_t mode) {
  std::error_code ec;
  auto status = std::filesystem::status(dir, ec);
  if (std::filesystem::is_directory(status)) return base::Ok();
  if (std::filesystem::exists(status)) {
    return base::Fail(FileSystemError("mkdir", dir.string(), ENOTDIR));
  }
  if (std::filesystem::path parent = dir.parent_path(); !parent.empty() && parent != dir) {
    TRY(MkdirAll(parent, mode));
  }
  if (::mkdir(dir.c_str(), mode) != 0) {
    int err = errno;
    if (err == EEXIST && std::filesystem::is_directory(dir, ec)) return base::Ok();
    return base::Fail(FileSystemError("mkdir", dir.string(), err));
  }
  return base::Ok();
}

// The URI without its "mode=rwc" parameters: the pool's create flag stands for them on its first
// connection, and SQLite refuses "rwc" on the later ones, which may not create the file.
std::string WithoutCreateMode(const std::string& uri) {
  size_t q = uri.find('?');
  if (q == std::string::npos) return uri;
  size_t end = std::min(uri.find('#', q), uri.size());
  std::vector<std::string> kept;
  // Every item is kept as written, empty ones too: only the "mode=rwc" items go.
  for (const std::string& item :
       base::Split(std::string_view(uri).substr(q + 1, end - q - 1), '&')) {
    size_t eq = item.find('=');
    if (eq != std::string::npos && PercentDecode(item.substr(0, eq)) == "mode" &&
        PercentDecode(item.substr(eq + 1)) == "rwc") {
      continue;
    }
    kept.push_back(item);
  }
  std::string out = uri.substr(0, q);
  if (!kept.empty()) out += "?" + base::Join(kept, "&");
  return out + uri.substr(end);
}

}  // namespace

bool isSQLiteConnectionString(std::string_view dsn) {
  if (base::StartsWith(dsn, kURIPrefix)) return true;
  size_t q = dsn.find('?');
  if (q == std::string_view::npos || q + 1 == dsn.size()) return false;
  for (const std::string& item : base::Split(dsn.substr(q + 1), '&')) {
    size_t eq = item.find('=');
    if (eq == std::string::npos) return false;
    std::string_view key(item.data(), eq);
    if (std::find(std::begin(kKnownKeys), std::end(kKnownKeys), key) == std::end(kKnownKeys)) {
      return false;
    }
  }
  return true;
}

std::string ensureForeignKeysPragma(std::string_view dsn) {
  DSNParts p = ParseDSN(dsn);
  for (const Param& param : p.params) {
    if (param.key == "_fk") return std::string(dsn);
    if (param.key == "_pragma" && base::ToLowerASCII(PragmaName(param.value)) == "foreign_keys") {
      return std::string(dsn);
    }
  }
  std::string out(dsn.substr(0, p.end));
  if (p.query_start == std::string::npos) {
    out += '?';
  } else if (p.query_start + 1 != out.size() && out.back() != '&') {
    // After the parameters, unless there are none yet; a "?" that ends them is a parameter's.
    out += '&';
  }
  out += kForeignKeysParam;
  out += dsn.substr(p.end);
  return out;
}

std::string sqliteDSN(std::string_view dsn) {
  if (isSQLiteConnectionString(dsn)) return ensureForeignKeysPragma(dsn);
  if (dsn == ":memory:") {
    // One database in memory, shared by the pool's connections without the shared cache.
    return std::string(kURIPrefix) + NewMemoryName() + "?vfs=memdb&" +
           std::string(kPlainPathParams);
  }
  return std::string(kURIPrefix) + EscapePath(dsn) + "?" + std::string(kPlainPathParams);
}

base::Status ensureSQLiteDir(std::string_view dsn) {
  auto file = DatabaseFile(ConfiguredParts(dsn));
  if (!file) return base::Ok();
  std::filesystem::path dir = ParentDir(*file);
  if (dir == ".") return base::Ok();
  return MkdirAll(dir, 0700);
}

std::optional<std::string> sqliteDataDir(std::string_view dsn) {
  auto file = DatabaseFile(ConfiguredParts(dsn));
  if (!file) return std::nullopt;
  return ParentDir(*file).string();
}

base::Status ensureSQLiteFile(std::string_view dsn) {
  DSNParts p = ConfiguredParts(dsn);
  auto file = DatabaseFile(p);
  if (!file) return base::Ok();
  // SQLite would not create it (read-only or read-write without create), or takes the mode of
  // another file on purpose.
  if (const Param* mode = FindParam(p, "mode"); mode && mode->value != "rwc") return base::Ok();
  if (FindParam(p, "modeof")) return base::Ok();
  if (const Param* imm = FindParam(p, "immutable"); imm && ParseBool(imm->value).value_or(false)) {
    return base::Ok();
  }
  struct stat st;
  if (::stat(file->c_str(), &st) == 0) return base::Ok();
  int fd = ::open(file->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    int err = errno;
    if (err == EEXIST) return base::Ok();
    return base::Fail(FileSystemError("create database file", *file, err));
  }
  ::close(fd);
  return base::Ok();
}

base::Result<sqlite::PoolOptions> sqlitePoolOptions(std::string_view dsn) {
  DSNParts p = ParseDSN(dsn);
  sqlite::PoolOptions o;
  if (base::StartsWith(dsn, kURIPrefix)) {
    o.uri = std::string(dsn);
  } else {
    o.uri = std::string(kURIPrefix) + EscapePath(p.path);
    if (p.query_start != std::string::npos) o.uri += dsn.substr(p.query_start);
  }

  std::vector<std::string> busy, others;
  for (const Param& param : p.params) {
    if (param.key == "_pragma") {
      TRY(CheckPragma(param.value));
      bool is_busy = base::ToLowerASCII(PragmaName(param.value)) == "busy_timeout";
      (is_busy ? busy : others).push_back(param.value);
    } else if (param.key == "_fk") {
      auto on = ParseBool(param.value);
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
  std::stable_sort(others.begin(), others.end(), [](const std::string& a, const std::string& b) {
    return base::ToLowerASCII(a) < base::ToLowerASCII(b);
  });
  o.pragmas = std::move(busy);
  o.pragmas.insert(o.pragmas.end(), others.begin(), others.end());
  o.keep_one_open = IsMemory(p);
  if (!o.keep_one_open) {
    // The file is made at start; a file removed later makes calls fail instead of being
    // replaced by a new, empty database.
    o.create = sqlite::CreateFile::FirstOnly;
    o.uri = WithoutCreateMode(o.uri);
  }
  return o;
}

void registerSQLiteDriver() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The one name the registry takes: it cannot fail.
    (void)dbpool::Register(dbpool::kSQLiteDriver,
                           [](std::string_view dsn) { return sqlitePoolOptions(dsn); });
  });
}

base::Result<OpenedDB> openDB(const base::Context& ctx, const Config& cfg) {
  std::string dsn = sqliteDSN(cfg.DBDSN);
  // A malformed connection string is refused before anything is created on disk.
  TRY(sqlitePoolOptions(dsn));
  TRY(ensureSQLiteDir(cfg.DBDSN));
  TRY(ensureSQLiteFile(cfg.DBDSN));
  registerSQLiteDriver();
  auto opened = TRY(dbpool::Open(ctx, "sqlite3", dsn, cfg.DBMaxOpenConns, cfg.DBMaxIdleConns,
                                 cfg.DBConnMaxLifetime, cfg.DBConnMaxIdleTime));
  ent::Client client(opened.driver.driver);
  if (auto st = ent::migrate::CreateAll(ctx, client); !st) {
    (void)client.Close();
    return base::Fail(st.error());
  }
  return OpenedDB{std::move(client), std::move(opened.pool)};
}

base::Result<OpenedDB> openDB(const Config& cfg) {
  return openDB(base::Context::Background(), cfg);
}

}  // namespace clientserver
