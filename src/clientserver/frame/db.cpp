#include "clientserver/frame/db.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "base/log.hpp"
#include "base/strings.hpp"
#include "base/try.hpp"
#include "dbpool/connection_string.hpp"
#include "dbpool/dbpool.hpp"
#include "ent/migrate/migrate.hpp"

namespace clientserver {
namespace {

using dbpool::ConnectionString;
using dbpool::kURIPrefix;

// Parameters of a plain path: foreign keys, the write-ahead log, synchronous NORMAL and a busy
// timeout. No shared cache: its table locks fail concurrent statements at once instead of
// waiting, where the write-ahead log with a busy timeout lets readers and one writer proceed.
constexpr std::string_view kPlainPathParams =
    "_pragma=foreign_keys(1)&_pragma=journal_mode(WAL)&_pragma=synchronous(NORMAL)"
    "&_pragma=busy_timeout(10000)";
constexpr std::string_view kForeignKeysParam = "_pragma=foreign_keys(1)";
constexpr std::string_view kKnownKeys[] = {"cache", "mode",   "vfs",     "immutable", "nolock",
                                           "psow",  "modeof", "_pragma", "_txlock",   "_fk"};

// The parts as the database layer reads the configured text: a plain path names its file
// whatever characters it holds.
ConnectionString ConfiguredParts(std::string_view dsn) {
  if (isSQLiteConnectionString(dsn)) return dbpool::ParseConnectionString(dsn);
  ConnectionString p;
  p.path = std::string(dsn);
  p.end = dsn.size();
  return p;
}

// The database file the configured text names; none for an in-memory database.
std::optional<std::string> DatabaseFile(const ConnectionString& p) {
  if (p.path.empty() || p.IsMemory()) return std::nullopt;
  return p.path;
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

// Narrows an existing database file, and the companions SQLite keeps beside it, that other users
// may read to the service's user: the file holds source passwords, and SQLite gives each new -wal
// or -shm file the mode of the database file. Says so in the log once; a file whose mode cannot
// be changed (another user's) is named in the log and left as it is. Only regular files are
// changed, never through a symbolic link (which may point outside the data folder): a link is
// left as it is and named in the log.
void TightenDatabaseFiles(const std::string& file) {
  std::vector<std::string> tightened, refused, links;
  for (std::string_view suffix : {"", "-wal", "-shm", "-journal"}) {
    std::string path = file + std::string(suffix);
    // A descriptor of the name itself, a link not followed, so that the file checked is the one
    // changed even if the name is replaced meanwhile. O_PATH needs no read permission, never
    // blocks (a FIFO), and its close leaves alone any lock this process holds on the file.
    int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    bool known = ::fstat(fd, &st) == 0;
    if (known && S_ISLNK(st.st_mode)) {
      links.push_back(path);
    } else if (known && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) {
      // fchmod takes no O_PATH descriptor; the descriptor's entry in /proc names the same file.
      std::string same = "/proc/self/fd/" + std::to_string(fd);
      if (::chmod(same.c_str(), st.st_mode & 0700) == 0) {
        tightened.push_back(path);
      } else {
        int err = errno;
        refused.push_back(path + " (" + std::strerror(err) + ")");
      }
    }
    ::close(fd);
  }
  if (!tightened.empty()) {
    base::LogLine("database files were readable by other users, now by the service's user only: " +
                  base::Join(tightened, ", "));
  }
  if (!refused.empty()) {
    base::LogLine("database files are readable by other users and could not be changed: " +
                  base::Join(refused, ", "));
  }
  if (!links.empty()) {
    base::LogLine("database files that are symbolic links were left as they are: " +
                  base::Join(links, ", "));
  }
}

// What a file that is not a regular one is, for the error that refuses it.
std::string_view FileKind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISDIR(mode)) return "a directory";
  return "not a regular file";
}

base::Error NotARegularFile(const std::string& path, std::string_view what) {
  return base::Error(base::ErrorKind::Io,
                     "database file " + path + " is " + std::string(what) + ", not a regular file");
}

// Refuses a database file, or a companion SQLite keeps beside it, that is neither absent, a
// regular file nor a symbolic link: SQLite would open it and wait for ever, reading a FIFO or a
// device, before any deadline of its caller could end the wait. SQLite follows a link in place of
// the database file and keeps the companions beside its target, so those are the ones looked at;
// a link in place of a companion it never opens (it refuses the database instead), and such a
// link is left as it is. lstat and stat only look, and never block on what they find.
base::Status RefuseSpecialFiles(const std::string& file) {
  std::string beside = file;
  struct stat st;
  if (::lstat(file.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      struct stat target;
      if (::stat(file.c_str(), &target) == 0) {
        std::error_code ec;
        std::string real = std::filesystem::canonical(file, ec).string();
        if (!S_ISREG(target.st_mode)) {
          std::string to = ec ? std::string() : real + ", ";
          return base::Fail(NotARegularFile(
              file, "a symbolic link to " + to + std::string(FileKind(target.st_mode))));
        }
        if (!ec) beside = real;
      }
    } else if (!S_ISREG(st.st_mode)) {
      return base::Fail(NotARegularFile(file, FileKind(st.st_mode)));
    }
  }
  for (std::string_view suffix : {"-journal", "-wal", "-shm"}) {
    std::string path = beside + std::string(suffix);
    if (::lstat(path.c_str(), &st) != 0) continue;  // absent; anything else SQLite reports itself
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      return base::Fail(NotARegularFile(path, FileKind(st.st_mode)));
    }
  }
  return base::Ok();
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
  ConnectionString p = dbpool::ParseConnectionString(dsn);
  for (const auto& param : p.params) {
    if (param.key == "_fk") return std::string(dsn);
    if (param.key == "_pragma" &&
        base::ToLowerASCII(dbpool::PragmaName(param.value)) == "foreign_keys") {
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
  return std::string(kURIPrefix) + dbpool::EscapeURIPath(dsn) + "?" + std::string(kPlainPathParams);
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
  ConnectionString p = ConfiguredParts(dsn);
  auto file = DatabaseFile(p);
  if (!file) return base::Ok();
  TRY(RefuseSpecialFiles(*file));
  // SQLite would not create it (read-only or read-write without create), or takes the mode of
  // another file on purpose.
  if (const auto* mode = p.Find("mode"); mode && mode->value != "rwc") return base::Ok();
  if (p.Find("modeof")) return base::Ok();
  if (const auto* imm = p.Find("immutable");
      imm && dbpool::ParseBoolParam(imm->value).value_or(false)) {
    return base::Ok();
  }
  struct stat st;
  if (::stat(file->c_str(), &st) == 0) {
    TightenDatabaseFiles(*file);
    return base::Ok();
  }
  int fd = ::open(file->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    int err = errno;
    if (err == EEXIST) return base::Ok();
    return base::Fail(FileSystemError("create database file", *file, err));
  }
  ::close(fd);
  return base::Ok();
}

base::Result<OpenedDB> openDB(const base::Context& ctx, const Config& cfg) {
  std::string dsn = sqliteDSN(cfg.DBDSN);
  // A malformed connection string is refused before anything is created on disk.
  TRY(dbpool::sqlitePoolOptions(dsn));
  TRY(ensureSQLiteDir(cfg.DBDSN));
  TRY(ensureSQLiteFile(cfg.DBDSN));
  auto opened = TRY(dbpool::Open(ctx, dbpool::kSQLiteDriver, dsn, cfg.DBMaxOpenConns,
                                 cfg.DBMaxIdleConns, cfg.DBConnMaxLifetime, cfg.DBConnMaxIdleTime));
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
