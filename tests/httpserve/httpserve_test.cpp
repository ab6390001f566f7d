#include "httpserve/httpserve.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>

#include "../http/test_client.hpp"
#include "support/wait_until.hpp"

namespace {

using namespace std::chrono_literals;
using httptest::Client;
using httptest::Gate;

struct HookLog {
  std::mutex mu;
  std::vector<std::string> calls;
  std::vector<std::optional<base::Context::TimePoint>> deadlines;

  httpserve::Hook Hook(std::string name, base::Status result = base::Ok(),
                       std::function<void()> during = nullptr) {
    return [this, name, result, during](const base::Context& ctx) {
      if (during) during();
      std::lock_guard lock(mu);
      calls.push_back(name);
      deadlines.push_back(ctx.Deadline());
      return result;
    };
  }
};

std::shared_ptr<http::Router> Routes(Gate* gate = nullptr, Gate* started = nullptr) {
  auto r = std::make_shared<http::Router>();
  r->Handle("GET /healthz", [](http::ResponseWriter& w, http::Request&) { w.Write("ok"); });
  r->Handle("GET /slow", [gate, started](http::ResponseWriter& w, http::Request&) {
    if (started) started->Open();
    if (gate) gate->Wait();
    w.Write("late");
  });
  return r;
}

http::ServerOptions Options(std::string addr, std::shared_ptr<http::Router> r) {
  http::ServerOptions o;
  o.addr = std::move(addr);
  o.handler = std::move(r);
  o.io_threads = 2;
  return o;
}

// The listening IPv4 sockets among the process's descriptors, with their ports.
std::map<int, uint16_t> ListeningSockets() {
  std::map<int, uint16_t> found;
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* e = readdir(dir)) {
    int fd = atoi(e->d_name);
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    int listening = 0;
    socklen_t optlen = sizeof listening;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) continue;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &optlen) != 0) continue;
    if (addr.sin_family == AF_INET && listening) found[fd] = ntohs(addr.sin_port);
  }
  closedir(dir);
  return found;
}

// The listening socket with this port, or -1.
int FindListeningSocket(uint16_t port) {
  for (const auto& [fd, p] : ListeningSockets()) {
    if (p == port) return fd;
  }
  return -1;
}

// The port of a socket that listens now and was not among `before`, or 0.
uint16_t NewListeningPort(const std::map<int, uint16_t>& before) {
  for (const auto& [fd, p] : ListeningSockets()) {
    if (!before.contains(fd) || before.at(fd) != p) return p;
  }
  return 0;
}

// Whether a server on the port answers /healthz: it is accepting and serving.
bool Serves(uint16_t port) {
  Client c(port);
  auto resp = c.Request("GET", "/healthz");
  return resp && resp->body == "ok";
}

bool CanConnect(uint16_t port) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket s(io);
  boost::system::error_code ec;
  s.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
  return !ec;
}

TEST(RunTest, ShutsDownInOrderUnderOneDeadline) {
  auto listener = http::Listener::Listen(base::Context::Background(), "127.0.0.1:0");
  ASSERT_TRUE(listener);
  uint16_t port = listener->Port();
  http::Server server(Options(listener->Address(), Routes()));

  std::optional<Client> idle;
  std::atomic<bool> accepted_during_stop{true};
  std::atomic<bool> idle_alive_during_stop{false};
  HookLog log;
  auto before = log.Hook("stop", base::Ok(), [&] {
    accepted_during_stop = CanConnect(port);  // the listener is closed first
    // Open connections are still served until the graceful shutdown.
    auto resp = idle->Request("GET", "/healthz");
    idle_alive_during_stop = resp && resp->body == "ok";
  });
  auto after = log.Hook("close", base::Ok(), [&] {
    EXPECT_TRUE(idle->WaitClosed());  // shut down before the after hook
  });

  auto [run_ctx, cancel] = base::Context::Background().WithCancel();
  std::promise<base::Status> result;
  std::thread t([&] {
    result.set_value(
        httpserve::RunListener(run_ctx, server, *listener, 5s, std::nullopt, before, after));
  });
  idle.emplace(port);
  auto first = idle->Request("GET", "/healthz");
  ASSERT_TRUE(first);
  cancel();
  auto st = result.get_future().get();
  t.join();
  EXPECT_TRUE(st) << st.error().message();
  EXPECT_FALSE(accepted_during_stop.load());
  EXPECT_TRUE(idle_alive_during_stop.load());
  ASSERT_EQ(log.calls, (std::vector<std::string>{"stop", "close"}));
  ASSERT_TRUE(log.deadlines[0].has_value());
  EXPECT_EQ(log.deadlines[0], log.deadlines[1]);  // one shared deadline
}

// The stop signal fires once the server Run listens on is seen serving.
TEST(RunTest, StopSignalStartsTheShutdown) {
  http::Server server(Options("127.0.0.1:0", Routes()));
  auto [stop, fire] = base::Context::Background().WithCancel();
  HookLog log;
  const auto before = ListeningSockets();
  std::promise<base::Status> result;
  std::thread t([&, stop = stop] {
    result.set_value(httpserve::Run(base::Context::Background(), server, 5s, stop, log.Hook("stop"),
                                    log.Hook("close")));
  });
  uint16_t port = 0;
  EXPECT_TRUE(testsupport::WaitUntil([&] { return (port = NewListeningPort(before)) != 0; }));
  if (port != 0) {
    EXPECT_TRUE(Serves(port));
  }
  fire();
  auto st = result.get_future().get();
  t.join();
  EXPECT_TRUE(st) << st.error().message();
  EXPECT_EQ(log.calls, (std::vector<std::string>{"stop", "close"}));
}

TEST(RunTest, ListenFailureRunsBothHooksAndJoinsErrors) {
  auto taken = http::Listener::Listen(base::Context::Background(), "127.0.0.1:0");
  ASSERT_TRUE(taken);
  http::Server server(Options(taken->Address(), Routes()));
  HookLog log;
  auto st = httpserve::Run(base::Context::Background(), server, 5s, std::nullopt,
                           log.Hook("stop", base::Fail(base::ErrorKind::Unknown, "stop failed")),
                           log.Hook("close", base::Fail(base::ErrorKind::Unknown, "close failed")));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "listen tcp " + taken->Address() +
                                      ": bind: address already in use\nstop failed\nclose failed");
  EXPECT_EQ(log.calls, (std::vector<std::string>{"stop", "close"}));
  ASSERT_TRUE(log.deadlines[0].has_value());
  EXPECT_EQ(log.deadlines[0], log.deadlines[1]);
}

TEST(RunTest, ShutdownTimeoutMustBePositive) {
  http::Server server(Options("127.0.0.1:0", Routes()));
  HookLog log;
  auto st = httpserve::Run(base::Context::Background(), server, 0s, std::nullopt, log.Hook("stop"),
                           log.Hook("close"));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "ShutdownTimeout must be positive");
  EXPECT_TRUE(log.calls.empty());

  auto listener = http::Listener::Listen(base::Context::Background(), "127.0.0.1:0");
  ASSERT_TRUE(listener);
  uint16_t port = listener->Port();
  st = httpserve::RunListener(base::Context::Background(), server, *listener, -1s, std::nullopt,
                              log.Hook("stop"), log.Hook("close"));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "ShutdownTimeout must be positive");
  EXPECT_FALSE(CanConnect(port));  // the listener was closed
  EXPECT_TRUE(log.calls.empty());
}

TEST(RunTest, ServeErrorComesFirst) {
  auto listener = http::Listener::Listen(base::Context::Background(), "127.0.0.1:0");
  ASSERT_TRUE(listener);
  int fd = FindListeningSocket(listener->Port());
  ASSERT_GE(fd, 0);
  http::Server server(Options(listener->Address(), Routes()));
  HookLog log;
  std::promise<base::Status> result;
  std::thread t([&] {
    result.set_value(httpserve::RunListener(
        base::Context::Background(), server, *listener, 5s, std::nullopt,
        log.Hook("stop", base::Fail(base::ErrorKind::Unknown, "stop failed")), log.Hook("close")));
  });
  // Broken once the server is seen serving, so that serving fails while Run waits on it.
  EXPECT_TRUE(Serves(listener->Port()));
  ::shutdown(fd, SHUT_RDWR);  // accept now fails with a real error
  auto st = result.get_future().get();
  t.join();
  ASSERT_FALSE(st);
  ASSERT_EQ(st.error().joined().size(), 2u) << st.error().message();
  EXPECT_TRUE(st.error().joined()[0].message().starts_with("accept tcp " + listener->Address()))
      << st.error().message();
  EXPECT_EQ(st.error().joined()[1].message(), "stop failed");
  EXPECT_EQ(log.calls, (std::vector<std::string>{"stop", "close"}));
}

TEST(RunTest, RequestOutlivingTheDeadlineGivesTheDeadlineError) {
  Gate gate;
  Gate started;
  auto listener = http::Listener::Listen(base::Context::Background(), "127.0.0.1:0");
  ASSERT_TRUE(listener);
  http::Server server(Options(listener->Address(), Routes(&gate, &started)));
  HookLog log;
  std::atomic<bool> after_saw_expired{false};
  auto after = [&](const base::Context& ctx) {
    after_saw_expired = ctx.Done();
    return base::Status(base::Ok());
  };

  auto [run_ctx, cancel] = base::Context::Background().WithCancel();
  std::promise<base::Status> result;
  std::thread t([&] {
    result.set_value(httpserve::RunListener(run_ctx, server, *listener, 300ms, std::nullopt,
                                            log.Hook("stop"), after));
  });
  Client busy(listener->Port());
  busy.Send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(started.Wait());
  cancel();
  auto st = result.get_future().get();
  t.join();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "context deadline exceeded");
  EXPECT_TRUE(after_saw_expired.load());
  EXPECT_TRUE(busy.WaitClosed());  // the hard close cut the request
  gate.Open();
}

TEST(NormalizeTest, ClosedResultsCountAsSuccess) {
  EXPECT_TRUE(httpserve::normalizeServeError(base::Fail(http::ServerClosedError())));
  EXPECT_TRUE(httpserve::normalizeCloseError(base::Fail(http::NetClosedError("close tcp"))));
  EXPECT_TRUE(httpserve::normalizeServeError(
      base::Fail(base::Error::Wrap("serve: ", http::ServerClosedError()))));
  EXPECT_TRUE(httpserve::normalizeCloseError(base::Ok()));
  auto other = httpserve::normalizeCloseError(base::Fail(base::ErrorKind::Closed, "pool closed"));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message(), "pool closed");
}

}  // namespace
