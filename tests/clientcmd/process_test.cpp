// The built program as a user runs it: start-up, health check, signals, bad configuration, a
// database file that is not a file and an address already in use.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/strings.hpp"
#include "httpclient/client.hpp"
#include "sqlite/connection.hpp"
#include "support/body_encoding.hpp"
#include "support/listening.hpp"
#include "support/service.hpp"
#include "support/special_file.hpp"
#include "support/wait_until.hpp"

namespace {

using testsupport::Service;
using testsupport::ServiceOptions;

TEST(Process, ServesHealthAndStopsCleanlyOnSigterm) {
  Service svc;
  ASSERT_TRUE(svc.Start()) << svc.Stderr();
  auto health = svc.Do("GET", "/healthz");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, "{\"ok\":true,\"service\":\"nimbro-private-store-client\"}\n");
  EXPECT_EQ(health.ContentType(), "application/json");
  svc.Signal(SIGTERM);
  auto code = svc.Wait();
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0) << svc.Stderr();
  std::string log = svc.Stderr();
  EXPECT_TRUE(base::Contains(log, "Pindle Private Store client listening on " + svc.Addr())) << log;
  EXPECT_FALSE(base::Contains(log, "Store client stopped")) << log;
}

TEST(Process, SecondSignalDoesNotCutTheShutdownShort) {
  Service svc;
  ASSERT_TRUE(svc.Start()) << svc.Stderr();
  svc.Signal(SIGINT);
  svc.Signal(SIGINT);
  auto code = svc.Wait();
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0) << svc.Stderr();
}

// A raw connection to host:port, or -1.
int Connect(const std::string& addr) {
  auto colon = addr.rfind(':');
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(std::stoi(addr.substr(colon + 1))));
  inet_pton(AF_INET, addr.substr(0, colon).c_str(), &sa.sin_addr);
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(Process, SigtermWithAnUploadInFlightEndsAtTheDeadline) {
  Service svc;
  ASSERT_TRUE(svc.Start()) << svc.Stderr();
  ASSERT_EQ(svc.Do("GET", "/healthz").status, 200);  // keep-alive connections of the client
  // An upload that will not finish: its request stays active through the whole shutdown.
  int fd = Connect(svc.Addr());
  ASSERT_GE(fd, 0);
  // The server's "100 Continue" shows that it has read the head and waits for the body.
  std::string head =
      "POST /api/client/v1/sources HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
      "Expect: 100-continue\r\nContent-Length: 100000\r\n\r\n";
  ASSERT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  timeval tv{.tv_sec = 10, .tv_usec = 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char buf[64] = {};
  ASSERT_GT(read(fd, buf, sizeof buf - 1), 0);
  ASSERT_TRUE(std::string_view(buf).starts_with("HTTP/1.1 100 Continue")) << buf;
  ASSERT_EQ(write(fd, "{", 1), 1);
  svc.Signal(SIGTERM);
  auto code = svc.Wait();
  close(fd);
  ASSERT_TRUE(code.has_value()) << "still running after the shutdown deadline\n" << svc.Stderr();
  EXPECT_EQ(*code, 1) << svc.Stderr();
  EXPECT_TRUE(base::Contains(svc.Stderr(), "Store client stopped: context deadline exceeded"))
      << svc.Stderr();
}

TEST(Process, InvalidConfigurationExitsOne) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string message;
  } cases[] = {
      {{{"CLIENT_SESSION_SECRET", "   "}},
       "Store client stopped: validate client config: CLIENT_SESSION_SECRET is required"},
      {{{"CLIENT_ADDR", "127.0.0.1"}},
       "Store client stopped: validate client config: parse CLIENT_ADDR: "},
      {{{"CLIENT_DB_MAX_IDLE_CONNS", "2"}},
       "Store client stopped: validate client config: DBMaxIdleConns must be between zero and "
       "DBMaxOpenConns"},
  };
  for (auto& c : cases) {
    ServiceOptions opts;
    opts.env = c.env;
    opts.wait_ready = false;
    Service svc(opts);
    ASSERT_TRUE(svc.Start());
    auto code = svc.Wait();
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 1);
    std::string log = svc.Stderr();
    EXPECT_TRUE(base::Contains(log, c.message)) << log;
    EXPECT_FALSE(base::Contains(log, "listening on")) << log;
  }
}

// A FIFO, a directory or a socket where SQLite keeps a file of the database: the program ends at
// once, naming the file, instead of blocking for ever on it (SQLite reads a journal it finds
// before any deadline of the ping could end the wait, and no signal would end that).
TEST(Process, ADatabaseFileThatIsNotAFileEndsTheStart) {
  using testsupport::SpecialFile;
  struct Case {
    std::string suffix;
    SpecialFile kind;
  } cases[] = {
      {"-journal", SpecialFile::Fifo},   {"-journal", SpecialFile::Directory},
      {"-journal", SpecialFile::Socket}, {"-wal", SpecialFile::Fifo},
      {"-wal", SpecialFile::Directory},  {"-wal", SpecialFile::Socket},
      {"-shm", SpecialFile::Fifo},       {"-shm", SpecialFile::Directory},
      {"-shm", SpecialFile::Socket},     {"", SpecialFile::Fifo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix + " " + std::string(testsupport::KindText(c.kind)));
    ServiceOptions opts;
    opts.wait_ready = false;
    Service svc(opts);
    const std::string db = svc.DatabasePath();
    if (!c.suffix.empty()) {
      // A database with a table in it: SQLite then looks for a journal left by a crash.
      auto conn = sqlite::Connection::Open(db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
      ASSERT_TRUE(conn) << conn.error().message();
      ASSERT_TRUE((*conn)->ExecScript("CREATE TABLE t(x); INSERT INTO t VALUES (1)"));
    }
    ASSERT_TRUE(testsupport::MakeSpecialFile(db + c.suffix, c.kind)) << std::strerror(errno);
    ASSERT_TRUE(svc.Start());
    auto code = svc.Wait();
    ASSERT_TRUE(code.has_value()) << "still starting, blocked on " << db + c.suffix << "\n"
                                  << svc.Stderr();
    EXPECT_EQ(*code, 1);
    std::string log = svc.Stderr();
    EXPECT_TRUE(base::Contains(
        log, "Store client stopped: create client: database file " + db + c.suffix + " is " +
                 std::string(testsupport::KindText(c.kind)) + ", not a regular file\n"))
        << log;
    EXPECT_FALSE(base::Contains(log, "listening on")) << log;
  }
}

// An address without a port passes the check and listens on a port that the system picks, as
// port 0 does; the listen line names the address as configured, since it is written before the
// listener opens.
TEST(Process, AnAddressWithoutAPortListensOnOneTheSystemPicks) {
  ServiceOptions opts;
  opts.env["CLIENT_ADDR"] = "127.0.0.1:";
  opts.wait_ready = false;
  Service svc(opts);
  ASSERT_TRUE(svc.Start());
  std::vector<uint16_t> ports;
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    ports = testsupport::ListeningPorts(svc.Pid());
    return !ports.empty() || !svc.Running();
  }));
  ASSERT_EQ(ports.size(), 1u) << svc.Stderr();
  httpclient::Client client;
  httpclient::Request req;
  req.method = "GET";
  req.url = "http://127.0.0.1:" + std::to_string(ports[0]) + "/healthz";
  auto health = client.Fetch(base::Context::Background(), req, 1 << 16);
  ASSERT_TRUE(health) << health.error().message();
  EXPECT_EQ(health->status, 200);
  svc.Signal(SIGTERM);
  auto code = svc.Wait();
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0) << svc.Stderr();
  EXPECT_TRUE(base::Contains(svc.Stderr(), "Pindle Private Store client listening on 127.0.0.1:\n"))
      << svc.Stderr();
}

TEST(Process, AddressInUseExitsOneAfterTheListenLine) {
  Service first;
  ASSERT_TRUE(first.Start()) << first.Stderr();
  ServiceOptions opts;
  opts.env["CLIENT_ADDR"] = first.Addr();
  opts.wait_ready = false;
  Service second(opts);
  ASSERT_TRUE(second.Start());
  auto code = second.Wait();
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 1);
  std::string log = second.Stderr();
  EXPECT_TRUE(base::Contains(log, "listening on " + first.Addr())) << log;
  EXPECT_TRUE(base::Contains(log, "Store client stopped: ")) << log;
  EXPECT_TRUE(base::Contains(base::ToLowerASCII(log), "address already in use")) << log;
}

TEST(Process, WebClientAndFallThrough) {
  Service svc;
  ASSERT_TRUE(svc.Start()) << svc.Stderr();
  auto index = svc.Do("GET", "/");
  EXPECT_EQ(index.status, 200);
  EXPECT_TRUE(base::Contains(index.body, "<html")) << index.body;
  auto config = svc.Do("GET", "/app-config.js");
  EXPECT_EQ(config.status, 200);
  EXPECT_TRUE(base::Contains(config.body, "NIMBRO_APPSTORE_CONFIG"));
  EXPECT_EQ(svc.Do("GET", "/api/client/v1/nothing").body, index.body);
  // The page goes out in the encoded form the browser accepts, decoding to the same bytes.
  auto encoded = svc.Do("GET", "/", "", {{"Accept-Encoding", "gzip, deflate, br"}});
  EXPECT_EQ(encoded.status, 200);
  EXPECT_EQ(encoded.headers.Get("Content-Encoding"), "br");
  EXPECT_EQ(encoded.headers.Get("Vary"), "Accept-Encoding");
  EXPECT_EQ(testsupport::DecodeBody("br", encoded.body), index.body);
  auto put = svc.Do("PUT", "/api/client/v1/sources");
  EXPECT_EQ(put.status, 404);
  EXPECT_EQ(put.body, "404 page not found\n");
  auto unclean = svc.Do("GET", "/api/client/v1//apps?x=1");
  EXPECT_EQ(unclean.status, 301);
  EXPECT_EQ(unclean.headers.Get("Location"), "/api/client/v1/apps?x=1");
}

}  // namespace
