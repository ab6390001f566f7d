/*
 * Accepts TCP connections, spreads them over a few single-threaded I/O loops and takes the whole
 * arrangement down in steps. Serve starts the loops on first use, hands a listener's socket to
 * loop 0 and blocks until accepting on it has finished; accepted sockets go to the loops in turn.
 * Connections, timers and acceptors are worked on by their loop's thread, while the connection
 * count and the acceptor set are guarded by the Core's mu, with cv waking those who wait. Shutdown
 * and Close set their flags first, then close the acceptors, then visit the connections.
 */
#include "http/server.hpp"

#include <boost/asio/post.hpp>
#include <latch>

#include "base/log.hpp"
#include "http/connection.hpp"

namespace http {
namespace {

constexpr auto kWatchdogTick = std::chrono::milliseconds(100);
// Once its connections are done, a loop has only their last completions left to run.
constexpr auto kLoopStopGrace = std::chrono::seconds(2);
// Handlers are told to stop when their connections close; this is how long they get.
constexpr auto kHandlerGrace = std::chrono::seconds(5);

size_t DefaultIoThreads() {
  size_t hw = std::thread::hardware_concurrency();
  if (hw == 0) hw = 1;
  return std::min<size_t>(4, hw);
}

// Errors that concern one connection or a passing shortage; the listening socket stays usable, so
// Accept tries again instead of giving up.
bool IsTransientAcceptError(const boost::system::error_code& ec) {
  namespace e = asio::error;
  return ec == e::no_descriptors || ec == e::no_buffer_space || ec == e::no_memory ||
         ec == e::connection_aborted || ec == e::connection_reset || ec.value() == ENFILE ||
         ec.value() == EPROTO || ec.value() == EPERM;
}

}  // namespace

Server::Core::Core(ServerOptions o)
    : opts(std::move(o)),
      pool(opts.max_workers, opts.worker_idle_timeout, opts.share),
      streams(opts.max_streams, opts.worker_idle_timeout) {
  // DefaultIoThreads gives at least 1, so loops is not empty, which Accept's modulo and the uses
  // of loops[0] rely on.
  size_t n = opts.io_threads == 0 ? DefaultIoThreads() : opts.io_threads;
  for (size_t i = 0; i < n; ++i) loops.push_back(std::make_unique<IoLoop>());
}

void Server::Core::StartLoops() {
  for (auto& loop : loops) {
    loop->guard.emplace(loop->io.get_executor());
    Watch(*loop);
    loop->thread = std::jthread([l = loop.get()] {
      for (;;) {
        // An exception thrown by a completion handler leaves run(), which may simply be called
        // again; the thread goes on serving its other connections.
        try {
          l->io.run();
          break;
        } catch (const std::exception& e) {
          base::LogLine(std::string("http: I/O loop: ") + e.what());
        }
      }
      l->ended.release();
    });
  }
}

void Server::Core::StopLoops() {
  for (auto& loop : loops) {
    if (!loop->thread.joinable()) continue;
    asio::post(loop->io, [l = loop.get()] {
      l->stopping = true;
      l->watchdog.cancel();
      l->guard.reset();
    });
  }
  // One deadline for all loops together, so the wait is about two seconds in total rather than per
  // loop.
  auto until = std::chrono::steady_clock::now() + kLoopStopGrace;
  for (auto& loop : loops) {
    if (!loop->thread.joinable()) continue;
    if (!loop->ended.try_acquire_until(until)) {
      base::LogLine("http: I/O loop still busy after close; stopped");
      loop->io.stop();
    }
    loop->thread.join();
  }
}

void Server::Core::Watch(IoLoop& loop) {
  loop.watchdog.expires_after(kWatchdogTick);
  loop.watchdog.async_wait([this, &loop](const boost::system::error_code& ec) {
    // A cancel cannot take back an expiry whose completion is already queued: the flag ends
    // the round instead.
    if (ec || loop.stopping) return;
    auto now = Connection::Clock::now();
    for (auto it = loop.conns.begin(); it != loop.conns.end();) {
      Connection* c = *it++;  // c may leave the list
      c->OnWatchdog(now);
    }
    Watch(loop);
  });
}

// Keeps one accept pending per listener. The callback runs on the acceptor's loop while the new
// socket belongs to target, so Start is posted there.
void Server::Core::Accept(const std::shared_ptr<AcceptState>& a) {
  IoLoop& target = *loops[next_loop.fetch_add(1, std::memory_order_relaxed) % loops.size()];
  a->acceptor.async_accept(target.io, [this, a, &target](const boost::system::error_code& ec,
                                                         tcp::socket socket) {
    if (!ec) {
      a->backoff = std::chrono::milliseconds(0);
      {
        std::lock_guard lock(mu);
        // Counted before the connection exists, so that a waiter for active == 0 does not overlook
        // it; ConnectionDone takes it back.
        ++active;
      }
      auto conn = std::make_shared<Connection>(*this, target, std::move(socket));
      asio::post(target.io, [conn] { conn->Start(); });
      Accept(a);
      return;
    }
    if (ec == asio::error::operation_aborted || !a->acceptor.is_open() || shutting_down.load()) {
      FinishAccept(a, std::nullopt);
      return;
    }
    if (IsTransientAcceptError(ec)) {
      // Out of descriptors or a connection that died in the queue: wait a little.
      a->backoff = a->backoff.count() == 0
                       ? std::chrono::milliseconds(5)
                       : std::min(a->backoff * 2, std::chrono::milliseconds(1000));
      a->retry.expires_after(a->backoff);
      a->retry.async_wait([this, a](const boost::system::error_code& e) {
        if (e || !a->acceptor.is_open()) {
          FinishAccept(a, std::nullopt);
          return;
        }
        Accept(a);
      });
      return;
    }
    FinishAccept(
        a, base::Error(base::ErrorKind::Network, "accept tcp " + a->address + ": " + ec.message()));
  });
}

void Server::Core::FinishAccept(const std::shared_ptr<AcceptState>& a,
                                std::optional<base::Error> error) {
  boost::system::error_code ignored;
  a->acceptor.close(ignored);
  a->retry.cancel();
  {
    // a->mu is released before mu is taken: Serve locks mu first and a->mu inside it, so nesting
    // them the other way round here could deadlock.
    std::lock_guard lock(a->mu);
    a->finished = true;
    a->error = std::move(error);
  }
  // Taking mu keeps the notify from falling between Serve's test of finished and its sleep.
  std::lock_guard lock(mu);
  cv.notify_all();
}

// Closes on loop 0, where the acceptors run. A pending accept or retry timer then completes with
// an error, which leads to FinishAccept and ends Serve's wait.
void Server::Core::CloseAcceptors() {
  std::vector<std::shared_ptr<AcceptState>> list;
  {
    std::lock_guard lock(mu);
    list.assign(acceptors.begin(), acceptors.end());
  }
  for (auto& a : list) {
    asio::post(loops[0]->io, [a] {
      boost::system::error_code ignored;
      a->acceptor.close(ignored);
      a->retry.cancel();
    });
  }
}

// Runs fn on each loop's own thread and waits for all of them. A call from a loop thread would
// deadlock, as that loop could not reach its task; before the loops are started no task would run
// at all.
void Server::Core::ForEachConnection(void (*fn)(Connection&)) {
  {
    std::lock_guard lock(mu);
    if (!started) return;
  }
  std::latch done(static_cast<std::ptrdiff_t>(loops.size()));
  for (auto& loop : loops) {
    asio::post(loop->io, [l = loop.get(), fn, &done] {
      for (auto it = l->conns.begin(); it != l->conns.end();) {
        Connection* c = *it++;
        fn(*c);
      }
      done.count_down();
    });
  }
  done.wait();
}

// Notifies with mu held, so that ~Server cannot see the count at 0 and free the Core while
// notify_all is still using cv.
void Server::Core::ConnectionDone() {
  std::lock_guard lock(mu);
  --active;
  cv.notify_all();
}

Server::Server(ServerOptions options) : core_(std::make_unique<Core>(std::move(options))) {}

Server::~Server() {
  (void)Close();
  bool returned;
  {
    // Handlers still running hold their connections; their contexts are cancelled.
    std::unique_lock lock(core_->mu);
    returned = core_->cv.wait_for(lock, kHandlerGrace, [&] { return core_->active == 0; });
  }
  if (!returned) {
    // A handler that ignores its cancelled context must not keep the process from ending. What
    // it still uses stays alive, with the loops and workers, until the process ends.
    base::LogLine("http: handlers still running after close; left behind");
    (void)core_.release();
    return;
  }
  core_->StopLoops();
}

const std::string& Server::Addr() const {
  return core_->opts.addr;
}

const ServerOptions& Server::Options() const {
  return core_->opts;
}

// Blocks until accepting ends, and the result is a failure even then: the server-closed error
// after Shutdown or Close, the accept error if there was one, otherwise a closed-listener error.
base::Status Server::Serve(Listener listener) {
  Core& c = *core_;
  if (c.shutting_down.load()) {
    (void)listener.Close();
    return base::Fail(ServerClosedError());
  }
  {
    std::lock_guard lock(c.mu);
    if (!c.started) {
      c.started = true;
      c.StartLoops();
    }
  }
  auto a = std::make_shared<AcceptState>(c.loops[0]->io);
  a->address = listener.Address();
  std::weak_ptr<AcceptState> weak = a;
  asio::io_context* io0 = &c.loops[0]->io;
  int fd = listener.Adopt([weak, io0] {
    auto state = weak.lock();
    if (!state) return;
    {
      std::lock_guard lock(state->mu);
      if (state->finished) return;  // the acceptor is closed already
    }
    auto close = [state] {
      boost::system::error_code ignored;
      state->acceptor.close(ignored);
      state->retry.cancel();
    };
    // On loop 0 itself the post and wait below would block the very thread that has to run the
    // task.
    if (io0->get_executor().running_in_this_thread()) {
      close();
      return;
    }
    // Closed on its loop; waits so that no connection is accepted once Close returned.
    std::latch done(1);
    asio::post(*io0, [&] {
      close();
      done.count_down();
    });
    done.wait();
  });
  if (fd < 0) return base::Fail(NetClosedError("accept tcp " + a->address));
  boost::system::error_code ec;
  a->acceptor.assign(a->address.starts_with('[') ? tcp::v6() : tcp::v4(), fd, ec);
  if (ec) return base::Fail(base::ErrorKind::Network, "serve: " + ec.message());
  {
    std::lock_guard lock(c.mu);
    c.acceptors.insert(a);
  }
  // Shutdown may have begun before the acceptor was registered.
  if (c.shutting_down.load()) c.CloseAcceptors();
  // If the acceptor is closed before this runs, async_accept fails and Accept goes to
  // FinishAccept, so the wait below still ends.
  asio::post(*io0, [&c, a] { c.Accept(a); });

  std::unique_lock lock(c.mu);
  c.cv.wait(lock, [&] {
    std::lock_guard alock(a->mu);
    return a->finished;
  });
  c.acceptors.erase(a);
  lock.unlock();
  if (c.shutting_down.load()) return base::Fail(ServerClosedError());
  std::lock_guard alock(a->mu);
  if (a->error) return base::Fail(*a->error);
  return base::Fail(NetClosedError("accept tcp " + a->address));
}

// Waits until the connections are done or ctx ends; in the second case it returns ctx's error and
// does not force the remaining connections closed.
base::Status Server::Shutdown(const base::Context& ctx) {
  Core& c = *core_;
  // Set before the acceptors are closed. Serve inserts its acceptor and then reads the flag, so at
  // least one side closes an acceptor that is registered at the same moment.
  c.shutting_down.store(true);
  c.CloseAcceptors();
  c.ForEachConnection([](Connection& conn) { conn.OnShutdown(); });

  // Registered before taking the lock: an expired ctx runs the callback at once.
  auto wake = ctx.OnDone([&c] {
    std::lock_guard l(c.mu);
    c.cv.notify_all();
  });
  std::unique_lock lock(c.mu);
  c.cv.wait(lock, [&] { return c.active == 0 || ctx.Done(); });
  if (c.active == 0) return base::Ok();
  lock.unlock();
  return base::Fail(ctx.Err().value_or(base::Error(base::ErrorKind::Canceled, "context canceled")));
}

// Hard-closes the connections but does not wait for running handlers; ~Server does that waiting,
// after calling Close once more itself.
base::Status Server::Close() {
  Core& c = *core_;
  c.closed.store(true);
  c.shutting_down.store(true);
  c.CloseAcceptors();
  c.ForEachConnection([](Connection& conn) { conn.HardClose(); });
  return base::Ok();
}

}  // namespace http
