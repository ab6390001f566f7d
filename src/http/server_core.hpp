// Internal state of a Server, shared by its I/O loops and connections.
#pragma once

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <set>
#include <thread>
#include <vector>

#include "http/server.hpp"
#include "http/worker_pool.hpp"

namespace http {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

class Connection;

// One I/O thread with its own io_context; its connections are touched only on that thread.
struct IoLoop {
  asio::io_context io{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
  asio::steady_timer watchdog{io};
  // Set on the loop thread when the server stops: the watchdog no longer re-arms, even when its
  // expiry was already queued as the stop came.
  bool stopping = false;
  std::list<Connection*> conns;
  std::binary_semaphore ended{0};  // released when the thread leaves run()
  std::jthread thread;
};

// One Serve call: its acceptor, on loop 0.
struct AcceptState {
  explicit AcceptState(asio::io_context& io) : acceptor(io), retry(io) {}
  tcp::acceptor acceptor;
  asio::steady_timer retry;
  std::chrono::milliseconds backoff{0};
  std::string address;
  std::mutex mu;  // guards the members below
  bool finished = false;
  std::optional<base::Error> error;  // why accepting ended, when not by shutdown or close
};

struct Server::Core {
  explicit Core(ServerOptions o);

  void StartLoops();  // once, on the first Serve
  // Lets every loop run out of work, then joins its thread; a loop that still has work after a
  // short grace is stopped, so this always returns.
  void StopLoops();
  void Watch(IoLoop& loop);
  void Accept(const std::shared_ptr<AcceptState>& a);
  void FinishAccept(const std::shared_ptr<AcceptState>& a, std::optional<base::Error> error);
  // Closes every acceptor (on its loop).
  void CloseAcceptors();
  // Runs fn on every loop's thread with each of its connections and waits until done.
  void ForEachConnection(void (*fn)(Connection&));

  void ConnectionDone();

  ServerOptions opts;
  std::vector<std::unique_ptr<IoLoop>> loops;
  std::atomic<size_t> next_loop{0};
  WorkerPool pool;
  WorkerPool streams;  // the stream lane
  std::atomic<bool> shutting_down{false};
  std::atomic<bool> closed{false};

  std::mutex mu;
  std::condition_variable cv;  // a connection ended or an acceptor finished
  bool started = false;
  size_t active = 0;  // connections accepted and not yet done
  std::set<std::shared_ptr<AcceptState>> acceptors;
};

}  // namespace http
