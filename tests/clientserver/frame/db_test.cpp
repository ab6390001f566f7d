#include "clientserver/frame/db.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/try.hpp"
#include "dbpool/connection_string.hpp"
#include "dbpool/dbpool.hpp"
#include "support/special_file.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

namespace clientserver {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using dbpool::sqlitePoolOptions;

const std::string kParams =
    "_pragma=foreign_keys(1)&_pragma=journal_mode(WAL)&_pragma=synchronous(NORMAL)"
    "&_pragma=busy_timeout(10000)";

base::Context Background() {
  return base::Context::Background();
}

using testsupport::TempDir;

mode_t ModeOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

size_t OpenFileDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

Config DBConfig(std::string dsn, int64_t max_open = 1, int64_t max_idle = 1) {
  Config cfg;
  cfg.DBDSN = std::move(dsn);
  cfg.DBMaxOpenConns = max_open;
  cfg.DBMaxIdleConns = max_idle;
  cfg.DBConnMaxLifetime = 30min;
  cfg.DBConnMaxIdleTime = 5min;
  return cfg;
}

// The first column of the first row as text.
std::string QueryText(sqlite::Connection& conn, const std::string& sql) {
  auto stmt = conn.Prepare(sql);
  if (!stmt) return "error: " + stmt.error().message();
  auto row = stmt->Step();
  if (!row) return "error: " + row.error().message();
  if (!*row) return "no row";
  return std::string(stmt->ColumnText(0));
}

TEST(SqliteDSN, Forms) {
  struct Case {
    std::string in, want;
  } cases[] = {
      // Plain paths: a file URI with the pragmas and without the shared cache.
      {"./data/client.db", "file:./data/client.db?" + kParams},
      {"client.db", "file:client.db?" + kParams},
      {"/srv/db/client.db", "file:/srv/db/client.db?" + kParams},
      // Characters that a URI would read otherwise are escaped.
      {"/srv/a#b%c.db", "file:/srv/a%23b%25c.db?" + kParams},
      {"/srv/what?.db", "file:/srv/what%3F.db?" + kParams},
      {"/srv/x.db?", "file:/srv/x.db%3F?" + kParams},
      {"//srv/x.db", "file:////srv/x.db?" + kParams},
      // A "?" that starts no list of known parameters belongs to the name.
      {"/srv/x.db?foo=bar", "file:/srv/x.db%3Ffoo=bar?" + kParams},
      {"/srv/x.db?mode=ro&foo=1", "file:/srv/x.db%3Fmode=ro&foo=1?" + kParams},
      {"/srv/x.db?mode", "file:/srv/x.db%3Fmode?" + kParams},
      {"/srv/x.db?mode=ro&&cache=shared", "file:/srv/x.db%3Fmode=ro&&cache=shared?" + kParams},
      // Connection strings keep their text and gain only the foreign-key pragma.
      {"/srv/x.db?mode=rwc", "/srv/x.db?mode=rwc&_pragma=foreign_keys(1)"},
      {"x.db?cache=shared&_txlock=immediate",
       "x.db?cache=shared&_txlock=immediate&_pragma=foreign_keys(1)"},
      {"file:/srv/x.db?cache=shared", "file:/srv/x.db?cache=shared&_pragma=foreign_keys(1)"},
      {"file:/srv/x.db", "file:/srv/x.db?_pragma=foreign_keys(1)"},
      {"file:/srv/x.db?_pragma=busy_timeout(5)",
       "file:/srv/x.db?_pragma=busy_timeout(5)&_pragma=foreign_keys(1)"},
      {"file:x.db?mode=rwc&", "file:x.db?mode=rwc&_pragma=foreign_keys(1)"},
      {"file:x.db#part", "file:x.db?_pragma=foreign_keys(1)#part"},
      {"file:x.db?mode=rwc#part", "file:x.db?mode=rwc&_pragma=foreign_keys(1)#part"},
      // Foreign keys set by the text itself, whatever the value: unchanged.
      {"file:/srv/x.db?_pragma=foreign_keys(0)", "file:/srv/x.db?_pragma=foreign_keys(0)"},
      {"file:/srv/x.db?_pragma=FOREIGN_KEYS(0)", "file:/srv/x.db?_pragma=FOREIGN_KEYS(0)"},
      {"x.db?_fk=0", "x.db?_fk=0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sqliteDSN(c.in), c.want) << c.in;
  }
}

TEST(SqliteDSN, MemoryIsOneNewSharedDatabase) {
  std::string a = sqliteDSN(":memory:");
  std::string b = sqliteDSN(":memory:");
  EXPECT_NE(a, b);
  for (const std::string& dsn : {a, b}) {
    EXPECT_TRUE(dsn.starts_with("file:/store-client-memory-")) << dsn;
    EXPECT_TRUE(dsn.ends_with("?vfs=memdb&" + kParams)) << dsn;
    auto o = sqlitePoolOptions(dsn);
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->keep_one_open);
  }
}

TEST(EnsureForeignKeysPragma, AddsItWithTheRightSeparator) {
  EXPECT_EQ(ensureForeignKeysPragma("x.db"), "x.db?_pragma=foreign_keys(1)");
  EXPECT_EQ(ensureForeignKeysPragma("x.db?a=b"), "x.db?a=b&_pragma=foreign_keys(1)");
  EXPECT_EQ(ensureForeignKeysPragma("file:x.db?"), "file:x.db?_pragma=foreign_keys(1)");
  // A "?" that ends the parameters belongs to the last one: the pragma still goes after "&".
  EXPECT_EQ(ensureForeignKeysPragma("file:x.db?a=b?"), "file:x.db?a=b?&_pragma=foreign_keys(1)");
  EXPECT_EQ(ensureForeignKeysPragma(ensureForeignKeysPragma("file:x.db?a=b?")),
            "file:x.db?a=b?&_pragma=foreign_keys(1)");
  EXPECT_EQ(ensureForeignKeysPragma("file:x.db?_pragma=foreign_keys(1)"),
            "file:x.db?_pragma=foreign_keys(1)");
}

TEST(SqlitePoolOptions, URIAndPragmas) {
  auto plain = sqlitePoolOptions(sqliteDSN("./data/client.db"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->uri, "file:./data/client.db?" + kParams);
  EXPECT_EQ(plain->pragmas, (std::vector<std::string>{"busy_timeout(10000)", "foreign_keys(1)",
                                                      "journal_mode(WAL)", "synchronous(NORMAL)"}));
  EXPECT_FALSE(plain->keep_one_open);

  // busy_timeout first, then by lower-cased text; SQLite's own parameters stay in the URI.
  auto mixed = sqlitePoolOptions(
      "a#b.db?mode=rwc&_pragma=Zeta(1)&_pragma=alpha(2)&_pragma=BUSY_TIMEOUT(5)&_pragma=Beta(-3)"
      "&_fk=1&_txlock=IMMEDIATE");
  ASSERT_TRUE(mixed) << mixed.error().message();
  // "mode=rwc" goes: only the first connection may create the file.
  EXPECT_EQ(mixed->uri,
            "file:a%23b.db?_pragma=Zeta(1)&_pragma=alpha(2)&_pragma=BUSY_TIMEOUT(5)"
            "&_pragma=Beta(-3)&_fk=1&_txlock=IMMEDIATE");
  EXPECT_EQ(mixed->create, sqlite::CreateFile::FirstOnly);
  EXPECT_EQ(sqlitePoolOptions("file:x.db?mode=rwc#f")->uri, "file:x.db#f");
  EXPECT_EQ(sqlitePoolOptions("file:x.db?mode=ro")->uri, "file:x.db?mode=ro");
  EXPECT_EQ(mixed->pragmas, (std::vector<std::string>{"BUSY_TIMEOUT(5)", "alpha(2)", "Beta(-3)",
                                                      "foreign_keys(1)", "Zeta(1)"}));

  auto encoded = sqlitePoolOptions("file:x.db?_pragma=journal_mode%28WAL%29");
  ASSERT_TRUE(encoded);
  EXPECT_EQ(encoded->pragmas, std::vector<std::string>{"journal_mode(WAL)"});

  for (const char* memory : {"file::memory:?cache=shared", "file:m?mode=memory&cache=shared"}) {
    auto o = sqlitePoolOptions(memory);
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->keep_one_open) << memory;
    EXPECT_EQ(o->create, sqlite::CreateFile::Always) << memory;
  }
}

TEST(SqlitePoolOptions, RefusesWhatIsNotOnePlainPragma) {
  for (const char* param : {
           "_pragma=foreign_keys(1);DROP%20TABLE%20x",
           "_pragma=foreign_keys(1)%3BSELECT%201",
           "_pragma=journal_mode=WAL",
           "_pragma=journal_mode",
           "_pragma=x(1)%20y",
           "_pragma=(1)",
           "_pragma=1x(2)",
           "_pragma=main.journal_mode(WAL)",
           "_pragma=key('s')",
           "_pragma=a()",
           "_pragma=a(1)(2)",
           "_pragma=a(1",
           "_pragma=",
           "_fk=maybe",
           "_txlock=deferred",
       }) {
    auto o = sqlitePoolOptions(std::string("file:x.db?") + param);
    ASSERT_FALSE(o) << param;
    EXPECT_TRUE(o.error().Is(base::ErrorKind::InvalidArgument)) << param;
  }
}

TEST(EnsureSQLiteDir, CreatesTheFilesDirectoryOnly) {
  TempDir t;
  struct Case {
    std::string dsn;
    std::string dir;  // expected to exist afterwards with mode 0700
  } cases[] = {
      {t.Path("a/b/c.db"), t.Path("a/b")},
      {t.Path("n/./m//x.db"), t.Path("n/m")},
      {"file:" + t.Path("u/x.db?mode=rwc"), t.Path("u")},
      {"file://" + t.Path("auth/x.db"), t.Path("auth")},
      {"file://localhost" + t.Path("lh/x.db"), t.Path("lh")},
      {"file:" + t.Path("sp%20ace/x.db"), t.Path("sp ace")},
      {t.Path("q?x/y.db"), t.Path("q?x")},
      {t.Path("h#d/y.db"), t.Path("h#d")},
      {t.Path("p%d/y.db"), t.Path("p%d")},
      {t.Path("k/y.db?mode=rwc"), t.Path("k")},
  };
  for (const auto& c : cases) {
    auto st = ensureSQLiteDir(c.dsn);
    ASSERT_TRUE(st) << c.dsn << ": " << st.error().message();
    EXPECT_TRUE(fs::is_directory(c.dir)) << c.dsn;
    EXPECT_EQ(ModeOf(c.dir), 0700u) << c.dsn;
    EXPECT_FALSE(fs::exists(c.dir + "/x.db")) << "no file is made";
  }
  EXPECT_EQ(ModeOf(t.Path("a")), 0700u);  // the missing parent too

  // An existing directory keeps its mode.
  fs::create_directory(t.Path("open"));
  fs::permissions(t.Path("open"), fs::perms(0755));
  ASSERT_TRUE(ensureSQLiteDir(t.Path("open/x.db")));
  EXPECT_EQ(ModeOf(t.Path("open")), 0755u);

  // In-memory databases and bare names need no directory.
  for (const std::string& dsn :
       {std::string(":memory:"), std::string(), std::string("file::memory:?cache=shared"),
        "file:" + t.Path("memdb/x?vfs=memdb"), "file:" + t.Path("mm/x?mode=memory"),
        std::string("x.db"), std::string("file:x.db?mode=rwc")}) {
    EXPECT_TRUE(ensureSQLiteDir(dsn)) << dsn;
  }
  EXPECT_FALSE(fs::exists(t.Path("memdb")));
  EXPECT_FALSE(fs::exists(t.Path("mm")));

  // A file in the way.
  std::ofstream(t.Path("plain")) << "x";
  auto blocked = ensureSQLiteDir(t.Path("plain/sub/x.db"));
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().Is(base::ErrorKind::Io));
  EXPECT_NE(blocked.error().message().find("mkdir " + t.Path("plain")), std::string::npos)
      << blocked.error().message();
}

TEST(EnsureSQLiteFile, CreatesAMissingFileForTheUserOnly) {
  TempDir t;
  ASSERT_TRUE(ensureSQLiteFile(t.Path("new.db")));
  EXPECT_EQ(ModeOf(t.Path("new.db")), 0600u);
  ASSERT_TRUE(ensureSQLiteFile("file:" + t.Path("u%20ri.db?mode=rwc")));
  EXPECT_EQ(ModeOf(t.Path("u ri.db")), 0600u);

  std::ofstream(t.Path("old.db")) << "";
  fs::permissions(t.Path("old.db"), fs::perms(0600));
  ASSERT_TRUE(ensureSQLiteFile(t.Path("old.db")));
  EXPECT_EQ(ModeOf(t.Path("old.db")), 0600u);

  // Files that SQLite itself would not create, and memory.
  for (const std::string& dsn :
       {"file:" + t.Path("ro.db?mode=ro"), "file:" + t.Path("rw.db?mode=rw"),
        "file:" + t.Path("mo.db?modeof=") + t.Path("old.db"), "file:" + t.Path("mem?vfs=memdb"),
        std::string(":memory:")}) {
    EXPECT_TRUE(ensureSQLiteFile(dsn)) << dsn;
  }
  EXPECT_FALSE(fs::exists(t.Path("ro.db")));
  EXPECT_FALSE(fs::exists(t.Path("rw.db")));
  EXPECT_FALSE(fs::exists(t.Path("mo.db")));
  EXPECT_FALSE(fs::exists(t.Path("mem")));
}

// SQLite blocks for ever on a FIFO or a device where it expects its file (the hot-journal check
// reads the journal), so such a file, or a database link to one, is refused before anything
// opens, whatever the connection string; the error names the file. A link in place of a companion
// is left to SQLite, which never follows it.
TEST(EnsureSQLiteFile, RefusesWhatIsNotAFile) {
  using testsupport::SpecialFile;
  struct Case {
    std::string name;  // where the special file goes, beside the database (empty: none)
    SpecialFile kind = SpecialFile::Fifo;
    bool with_db = true;     // an empty database file is there first
    std::string dsn_suffix;  // appended to the database path
    std::string link;        // "": client.db is a file; else what client.db links to
    std::string refused;     // the error's subject, or "" when the file is accepted
    std::string what;        // how the error names it
  };
  TempDir outside;
  std::ofstream(outside.Path("store.db")) << "";
  ASSERT_TRUE(testsupport::MakeSpecialFile(outside.Path("pipe"), SpecialFile::Fifo));
  ASSERT_TRUE(testsupport::MakeSpecialFile(outside.Path("store.db-journal"), SpecialFile::Fifo));

  std::vector<Case> cases;
  for (SpecialFile kind : {SpecialFile::Fifo, SpecialFile::Directory, SpecialFile::Socket}) {
    std::string what(testsupport::KindText(kind));
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
      std::string name = std::string("client.db") + suffix;
      cases.push_back({name, kind, *suffix != 0, "", "", name, what});
    }
  }
  cases.push_back({"client.db-journal", SpecialFile::Fifo, false, "", "", "client.db-journal",
                   "a FIFO"});  // nothing is created then
  cases.push_back(
      {"client.db-wal", SpecialFile::Fifo, true, "?mode=ro", "", "client.db-wal", "a FIFO"});
  cases.push_back(
      {"client.db-shm", SpecialFile::Fifo, true, "?immutable=1", "", "client.db-shm", "a FIFO"});
  cases.push_back({"", SpecialFile::Fifo, false, "", outside.Path("pipe"), "client.db",
                   "a symbolic link to " + outside.Path("pipe") + ", a FIFO"});
  cases.push_back({"", SpecialFile::Fifo, false, "", "/dev/null", "client.db",
                   "a symbolic link to /dev/null, a character device"});
  // The journal SQLite would use is the one beside the link's target.
  cases.push_back({"", SpecialFile::Fifo, false, "", outside.Path("store.db"),
                   outside.Path("store.db-journal"), "a FIFO"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + std::string(testsupport::KindText(c.kind)) + c.dsn_suffix + " " +
                 c.link);
    TempDir t;
    if (c.with_db) std::ofstream(t.Path("client.db")) << "";
    if (!c.link.empty()) fs::create_symlink(c.link, t.Path("client.db"));
    if (!c.name.empty()) {
      ASSERT_TRUE(testsupport::MakeSpecialFile(t.Path(c.name), c.kind));
    }
    std::string dsn = t.Path("client.db") + c.dsn_suffix;
    if (!c.dsn_suffix.empty()) dsn = "file:" + dsn;
    auto st = ensureSQLiteFile(dsn);
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Is(base::ErrorKind::Io)) << st.error().message();
    std::string subject = c.refused.starts_with("/") ? c.refused : t.Path(c.refused);
    EXPECT_EQ(st.error().message(),
              "database file " + subject + " is " + c.what + ", not a regular file");
    if (!c.with_db && c.link.empty() && !c.name.empty() && c.name != "client.db") {
      EXPECT_FALSE(fs::exists(t.Path("client.db")));
    }
  }

  // A companion that is a link to a FIFO: SQLite opens companions without following links, so it
  // refuses the database itself and never blocks; the link is left as it is.
  TempDir t;
  std::ofstream(t.Path("client.db")) << "";
  fs::create_symlink(outside.Path("pipe"), t.Path("client.db-journal"));
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(ensureSQLiteFile(t.Path("client.db")));
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(fs::is_symlink(t.Path("client.db-journal")));
}

TEST(OpenDB, RefusesPoolLimitsAndBadPragmasBeforeTouchingFiles) {
  TempDir t;
  auto limits = openDB(DBConfig(t.Path("d1/x.db"), 0, 0));
  ASSERT_FALSE(limits);
  EXPECT_EQ(limits.error().message(), "max open connections must be positive");
  auto idle = openDB(DBConfig(t.Path("d1/x.db"), 1, 2));
  ASSERT_FALSE(idle);
  EXPECT_EQ(idle.error().message(),
            "max idle connections must be between zero and max open connections");
  auto pragma = openDB(DBConfig("file:" + t.Path("d2/x.db?_pragma=foreign_keys(1);DROP")));
  ASSERT_FALSE(pragma);
  EXPECT_TRUE(pragma.error().Is(base::ErrorKind::InvalidArgument));
  EXPECT_FALSE(fs::exists(t.Path("d2")));
}

class OpenedFile : public ::testing::Test {
 protected:
  void TearDown() override {
    if (db_) {
      EXPECT_TRUE(db_->first.Close());
    }
  }
  void Open(const std::string& dsn, int64_t max_open, int64_t max_idle) {
    auto opened = openDB(DBConfig(dsn, max_open, max_idle));
    ASSERT_TRUE(opened) << opened.error().message();
    db_.emplace(std::move(*opened));
  }
  sqlite::Pool& pool() { return *db_->second; }
  ent::Driver& driver() { return *db_->first.driver(); }

  TempDir t_;
  std::optional<OpenedDB> db_;
};

TEST_F(OpenedFile, EveryConnectionHasThePragmasAndTheFilesAreTheUsersOnly) {
  Open(t_.Path("data/client.db"), 4, 2);
  EXPECT_EQ(ModeOf(t_.Path("data")), 0700u);
  EXPECT_EQ(ModeOf(t_.Path("data/client.db")), 0600u);

  std::vector<sqlite::Lease> leases;
  for (int i = 0; i < 3; ++i) {
    auto lease = pool().Acquire(Background());
    ASSERT_TRUE(lease) << lease.error().message();
    leases.push_back(std::move(*lease));
  }
  for (auto& lease : leases) {
    EXPECT_EQ(QueryText(*lease, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(QueryText(*lease, "PRAGMA foreign_keys"), "1");
    EXPECT_EQ(QueryText(*lease, "PRAGMA busy_timeout"), "10000");
    EXPECT_EQ(QueryText(*lease, "PRAGMA synchronous"), "1");  // NORMAL
  }
  ASSERT_TRUE(leases[0]->ExecScript("CREATE TABLE t(x); INSERT INTO t VALUES (1)"));
  EXPECT_EQ(QueryText(*leases[1], "SELECT count(*) FROM t"), "1");
  // SQLite gives the log files the database file's mode.
  EXPECT_EQ(ModeOf(t_.Path("data/client.db-wal")), 0600u);
  EXPECT_EQ(ModeOf(t_.Path("data/client.db-shm")), 0600u);
}

// An existing file that other users may read holds source passwords as well: it and the files
// SQLite keeps beside it are narrowed to the user at start (new -wal and -shm files take the
// file's mode), and the log says so once.
TEST_F(OpenedFile, AnExistingFileOthersCanReadIsNarrowedToTheUser) {
  std::ofstream(t_.Path("shared.db")) << "";
  std::ofstream(t_.Path("shared.db-wal")) << "";
  fs::permissions(t_.Path("shared.db"), fs::perms(0644));
  fs::permissions(t_.Path("shared.db-wal"), fs::perms(0640));
  ::testing::internal::CaptureStderr();
  Open(t_.Path("shared.db"), 1, 1);
  std::string log = ::testing::internal::GetCapturedStderr();
  for (const char* name : {"shared.db", "shared.db-wal", "shared.db-shm"}) {
    EXPECT_EQ(ModeOf(t_.Path(name)), 0600u) << name;
  }
  EXPECT_NE(log.find("database files were readable by other users, now by the service's user "
                     "only: " +
                     t_.Path("shared.db") + ", " + t_.Path("shared.db-wal") + "\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;

  // Once narrowed, a later start has nothing to say.
  ASSERT_TRUE(db_->first.Close());
  db_.reset();
  ::testing::internal::CaptureStderr();
  Open(t_.Path("shared.db"), 1, 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// A symbolic link in the place of a database file is never followed: what it points to (here a
// database outside the data folder, readable by everyone) keeps its mode, the link stays, and the
// log names it once. The database file itself may be such a link, and then opens; SQLite never
// opens a journal through a link, so a database with one is refused by SQLite whatever the mode.
TEST(DatabaseFileLinks, AreLeftAsTheyAre) {
  struct Case {
    std::string link;  // in the data folder
    bool opens;        // the database opens
    size_t log_lines;  // of the start, the real file narrowed beside a link included
  } cases[] = {{"client.db", true, 1}, {"client.db-journal", false, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    TempDir data, outside;
    const std::string target = outside.Path("store.db");
    for (const std::string& path : {target, data.Path("client.db")}) {
      if (path == data.Path(c.link)) continue;
      auto made = openDB(DBConfig(path));
      ASSERT_TRUE(made) << made.error().message();
      ASSERT_TRUE(made->first.ClientSource().Create().SetUserID("u").SetName("S").SetURL("x").Save(
          Background()));
      ASSERT_TRUE(made->first.Close());
      fs::permissions(path, fs::perms(0644));
    }
    fs::create_symlink(target, data.Path(c.link));

    ::testing::internal::CaptureStderr();
    auto opened = openDB(DBConfig(data.Path("client.db")));
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ModeOf(target), 0644u);
    EXPECT_TRUE(fs::is_symlink(data.Path(c.link)));
    EXPECT_NE(log.find("database files that are symbolic links were left as they are: " +
                       data.Path(c.link) + "\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(static_cast<size_t>(std::count(log.begin(), log.end(), '\n')), c.log_lines) << log;
    EXPECT_EQ(opened.has_value(), c.opens) << (opened ? "" : opened.error().message());
    if (!opened) continue;
    auto count = opened->first.ClientSource().Query().Count(Background());
    EXPECT_EQ(count.value_or(-1), 1);
    EXPECT_TRUE(opened->first.Close());
  }
}

// Seen once: the file removed while the service ran, and a new connection made a new, empty
// database readable by everyone in its place.
TEST_F(OpenedFile, AVanishedFileIsNeverCreatedAgain) {
  for (std::string dsn : {t_.Path("gone.db"), "file:" + t_.Path("gone.db?mode=rwc")}) {
    SCOPED_TRACE(dsn);
    Open(dsn, 2, 0);  // no idle connection: every call opens a new one
    auto count = [&] { return db_->first.ClientSource().Query().Count(Background()); };
    ASSERT_TRUE(count()) << count().error().message();
    ASSERT_TRUE(db_->first.Close());
    db_.reset();
    Open(dsn, 2, 0);  // a later start with the file in place opens it as usual
    ASSERT_TRUE(count()) << count().error().message();

    for (const char* name : {"gone.db", "gone.db-wal", "gone.db-shm"}) fs::remove(t_.Path(name));
    auto after = count();
    ASSERT_FALSE(after);
    EXPECT_TRUE(after.error().Is(base::ErrorKind::Database)) << after.error().message();
    EXPECT_FALSE(fs::exists(t_.Path("gone.db")));
    ASSERT_TRUE(db_->first.Close());
    db_.reset();
  }
}

TEST_F(OpenedFile, DefaultPathRelativeToTheWorkingDirectory) {
  auto cwd = fs::current_path();
  fs::current_path(t_.path());
  auto opened = openDB(DBConfig("./data/client.db"));
  auto bare = openDB(DBConfig("bare.db"));
  fs::current_path(cwd);
  ASSERT_TRUE(opened) << opened.error().message();
  ASSERT_TRUE(bare) << bare.error().message();
  EXPECT_EQ(ModeOf(t_.Path("data")), 0700u);
  EXPECT_EQ(ModeOf(t_.Path("data/client.db")), 0600u);
  EXPECT_EQ(ModeOf(t_.Path("bare.db")), 0600u);
  EXPECT_TRUE(opened->first.Close());
  EXPECT_TRUE(bare->first.Close());
  EXPECT_TRUE(opened->second->closed());
}

TEST_F(OpenedFile, PathsWithURICharactersOpenTheNamedFile) {
  // A "?" that starts no list of known parameters is part of the name.
  for (const std::string& path :
       {t_.Path("dir#%/we#ird%25 na?me.db"), t_.Path("dir#%/q?cache=shared&x"),
        t_.Path("dir#%/a?mode=ro&foo=1"), t_.Path("what?/x.db")}) {
    SCOPED_TRACE(path);
    auto opened = openDB(DBConfig(path));
    ASSERT_TRUE(opened) << opened.error().message();
    auto st = opened->first.driver()->Run(Background(), [](sqlite::Connection& c) {
      return c.ExecScript("CREATE TABLE t(x); INSERT INTO t VALUES ('here')");
    });
    ASSERT_TRUE(st) << st.error().message();
    ASSERT_TRUE(opened->first.Close());

    // The file of exactly that name holds the row.
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(ModeOf(path), 0600u);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT x FROM t", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "here");
    sqlite3_finalize(stmt);
    sqlite3_close(raw);
  }
}

TEST_F(OpenedFile, CreatesEveryTable) {
  Open(t_.Path("schema.db"), 2, 2);
  auto lease = pool().Acquire(Background());
  ASSERT_TRUE(lease);
  EXPECT_EQ(QueryText(**lease,
                      "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                      "'sqlite_%'"),
            "43");
  EXPECT_EQ(QueryText(**lease, "SELECT count(*) FROM client_sources"), "0");
}

TEST_F(OpenedFile, ForeignKeysOffThroughTheConnectionStringStayOff) {
  std::string dsn = "file:" + t_.Path("fk.db?_pragma=foreign_keys(0)");
  auto pool = dbpool::Open(Background(), "sqlite3", sqliteDSN(dsn), 2, 2, 0ns, 0ns);
  ASSERT_TRUE(pool) << pool.error().message();
  {
    auto lease = pool->pool->Acquire(Background());
    ASSERT_TRUE(lease);
    EXPECT_EQ(QueryText(**lease, "PRAGMA foreign_keys"), "0");
  }
  ASSERT_TRUE(pool->pool->Close());

  // The schema step then refuses, and the client with its pool is closed.
  size_t fds = OpenFileDescriptors();
  auto opened = openDB(DBConfig(dsn, 2, 2));
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().message().find("foreign_keys pragma is off"), std::string::npos)
      << opened.error().message();
  EXPECT_EQ(OpenFileDescriptors(), fds);
}

TEST_F(OpenedFile, UnopenablePathFailsAndLeavesNothingOpen) {
  size_t fds = OpenFileDescriptors();
  fs::create_directory(t_.Path("is-a-dir"));
  struct Case {
    std::string dsn;
    base::ErrorKind kind;  // a directory is refused before SQLite sees it
  } cases[] = {{t_.Path("is-a-dir"), base::ErrorKind::Io},
               {"file:" + t_.Path("missing.db?mode=ro"), base::ErrorKind::Database}};
  for (const Case& c : cases) {
    auto opened = openDB(DBConfig(c.dsn, 2, 2));
    ASSERT_FALSE(opened) << c.dsn;
    EXPECT_TRUE(opened.error().Is(c.kind)) << opened.error().message();
  }
  EXPECT_FALSE(fs::exists(t_.Path("missing.db")));
  EXPECT_EQ(OpenFileDescriptors(), fds);
}

TEST(OpenedMemory, SurvivesIdleTimeWithSeveralConnections) {
  Config cfg = DBConfig(":memory:", 3, 1);
  cfg.DBConnMaxLifetime = 60ms;
  cfg.DBConnMaxIdleTime = 20ms;
  auto opened = openDB(cfg);
  ASSERT_TRUE(opened) << opened.error().message();
  auto& pool = *opened->second;
  {
    auto a = pool.Acquire(Background());
    auto b = pool.Acquire(Background());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(QueryText(**a, "PRAGMA foreign_keys"), "1");
    ASSERT_TRUE((*a)->ExecScript("CREATE TABLE t(x); INSERT INTO t VALUES (7)"));
    EXPECT_EQ(QueryText(**b, "SELECT x FROM t"), "7");  // one database for all connections
  }
  // Every pooled connection expires and closes; the database stays.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return pool.stats().open == 0; }));
  std::this_thread::sleep_for(80ms);
  auto c = pool.Acquire(Background());
  ASSERT_TRUE(c);
  EXPECT_EQ(QueryText(**c, "SELECT x FROM t"), "7");
  *c = sqlite::Lease();
  EXPECT_TRUE(opened->first.Close());

  // A second ":memory:" is a database of its own.
  auto other = openDB(DBConfig(":memory:"));
  ASSERT_TRUE(other);
  auto d = other->second->Acquire(Background());
  ASSERT_TRUE(d);
  EXPECT_NE(QueryText(**d, "SELECT x FROM t"), "7");
}

// Several threads write and read through a pool of 4 for a while; no statement fails, in
// particular none with a table lock of a shared cache.
void RunConcurrentLoad(const std::string& dsn) {
  auto opened = openDB(DBConfig(dsn, 4, 4));
  ASSERT_TRUE(opened) << opened.error().message();
  ent::Driver& drv = *opened->first.driver();
  ASSERT_TRUE(drv.Run(Background(), [](sqlite::Connection& c) {
    return c.ExecScript(
        "CREATE TABLE items(id INTEGER PRIMARY KEY, worker INTEGER, body TEXT);"
        "CREATE TABLE counts(worker INTEGER PRIMARY KEY, n INTEGER)");
  }));

  std::mutex mu;
  std::vector<std::string> errors;
  std::atomic<int64_t> writes{0}, reads{0};
  auto record = [&](const base::Status& st) {
    if (st) return;
    std::lock_guard lock(mu);
    if (errors.size() < 10) errors.push_back(st.error().message());
  };
  auto until = std::chrono::steady_clock::now() + 2s;
  std::vector<std::thread> threads;
  for (int w = 0; w < 3; ++w) {
    threads.emplace_back([&, w] {
      while (std::chrono::steady_clock::now() < until) {
        // A transaction of several statements, then a statement on its own.
        record(drv.RunInTx(Background(), [&](sqlite::Connection& c) -> base::Status {
          auto ins = TRY(c.Prepare("INSERT INTO items(worker, body) VALUES (?, 'x')"));
          ins.BindInt(1, w);
          TRY(ins.Exec());
          auto up =
              TRY(c.Prepare("INSERT INTO counts(worker, n) VALUES (?, 1) "
                            "ON CONFLICT(worker) DO UPDATE SET n = n + 1"));
          up.BindInt(1, w);
          TRY(up.Exec());
          return base::Ok();
        }));
        record(drv.Run(Background(), [&](sqlite::Connection& c) {
          return c.Exec("UPDATE items SET body = body WHERE id % 7 = 0 AND id > 0");
        }));
        ++writes;
      }
    });
  }
  for (int r = 0; r < 3; ++r) {
    threads.emplace_back([&] {
      while (std::chrono::steady_clock::now() < until) {
        record(drv.Run(Background(), [&](sqlite::Connection& c) -> base::Status {
          auto q = TRY(
              c.Prepare("SELECT count(*), (SELECT sum(n) FROM counts) FROM items JOIN counts USING "
                        "(worker)"));
          for (;;) {
            auto row = TRY(q.Step());
            if (!row) break;
          }
          return base::Ok();
        }));
        ++reads;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_TRUE(errors.empty()) << errors.size() << " failures, first: " << errors.front();
  EXPECT_GT(writes.load(), 0);
  EXPECT_GT(reads.load(), 0);
  {
    // Every committed transaction counted its row.
    auto lease = opened->second->Acquire(Background());
    ASSERT_TRUE(lease);
    EXPECT_EQ(
        QueryText(**lease, "SELECT (SELECT count(*) FROM items) = (SELECT sum(n) FROM counts)"),
        "1");
  }
  EXPECT_TRUE(opened->first.Close());
}

TEST(ConcurrentLoad, FileThroughAPoolOfFour) {
  TempDir t;
  RunConcurrentLoad(t.Path("load.db"));
}

TEST(ConcurrentLoad, MemoryThroughAPoolOfFour) {
  RunConcurrentLoad(":memory:");
}

}  // namespace
}  // namespace clientserver
