// A bounded pool of SQLite connections with open and idle limits, lifetimes and a ping.
// Safe for concurrent use; Close() may run while statements are in flight: leased connections
// are closed when they come back, and every later call fails with a "database is closed" error.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "sqlite/connection.hpp"

namespace sqlite {

// Which connections may create a missing database file.
enum class CreateFile {
  Always,     // SQLite's default: any connection creates the file when it is missing
  FirstOnly,  // only the pool's first connection (the start-up ping's): when the file is
              // removed later, new connections fail instead of starting a new empty database
};

struct PoolOptions {
  std::string uri;  // file name or "file:" URI passed to sqlite3_open_v2; with FirstOnly it
                    // must not ask for "mode=rwc", which SQLite refuses without the create flag
  CreateFile create = CreateFile::Always;
  int max_open = 1;
  int max_idle = 1;
  std::chrono::nanoseconds max_lifetime{0};   // 0: no limit
  std::chrono::nanoseconds max_idle_time{0};  // 0: no limit
  // PRAGMA bodies run on every new connection before first use, in order.
  std::vector<std::string> pragmas;
  // Keeps the database open for the pool's life, whatever the limits do to the pooled
  // connections: a shared in-memory database lives only as long as some connection to it. An
  // extra connection, never lent out and not counted in the limits, holds it.
  bool keep_one_open = false;
  // Runs on every new connection after the pragmas (for example to register SQL functions).
  std::function<base::Status(Connection&)> on_connect;
};

class Pool;

// A child of the context under which the pool lends connections that read the database file
// without its memory map (Connection::UseFileMap), for work that reads much of the file once:
// the pages it reads then stay in the page cache of the system, not in the process's resident
// memory for as long as the map lasts. Under any other context the map is as opened.
base::Context WithoutFileMap(const base::Context& ctx);

// A connection lent by the pool; returned when the lease goes away. It counts as held by the
// thread that acquired it, wherever it goes afterwards.
class Lease {
 public:
  Lease() = default;
  Lease(Lease&& o) noexcept
      : pool_(std::move(o.pool_)), conn_(std::move(o.conn_)), holder_(o.holder_) {}
  Lease& operator=(Lease&& o) noexcept;
  ~Lease();
  Connection* operator->() const { return conn_.get(); }
  Connection& operator*() const { return *conn_; }
  explicit operator bool() const { return conn_ != nullptr; }
  // Drops the connection instead of returning it (after an error that may leave it broken).
  void Discard();

 private:
  friend class Pool;
  Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn, std::thread::id holder)
      : pool_(std::move(pool)), conn_(std::move(conn)), holder_(holder) {}
  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Connection> conn_;
  std::thread::id holder_;
};

// Who holds what, all under mu_:
// - Every connection counted in open_ is in exactly one place: idle_ (the pool's), a Lease, a
//   waiter's hand, or being opened by the caller that counted it (a slot). Connections open and
//   close outside the lock.
// - A caller waits only when nothing is free, in one queue, first come first served. Whatever
//   frees up (a returned connection, or the slot of one that closed or failed to open) is for
//   the first waiter, in one of two ways:
//   - Woken: it goes to idle_ (or the slot is freed) and the first waiter is woken to take it.
//     A caller that is already running may take it first, which spares the pool a thread switch
//     per hand-over while it is busy; the waiter that wakes to nothing has then missed.
//   - Handed: when the first waiter is already woken (what freed up before may be gone by the
//     time it looks) or has missed, or when idle_ has no room. Its hand holds the connection or
//     the slot, set once under the lock, and nobody else can take it.
//   So a waiter is overtaken at most once, only the first waiter is ever woken, and a wake-up
//   promises only that something may be free: the waiter looks at its hand, idle_, the free
//   slots and its context.
// - A waiter leaves the queue exactly once: handed a connection, a slot or the pool's closing by
//   whoever took it out; or on its own, holding nothing, after taking what its wake-up found or
//   when its context ends. It then passes a wake-up on when something is still free.
class Pool : public std::enable_shared_from_this<Pool> {
 public:
  static std::shared_ptr<Pool> Create(PoolOptions options);
  ~Pool();

  // Waits for a free connection (or opens one) until the context is done. A thread that already
  // holds every connection the pool may open fails at once (SelfDeadlockError) instead of
  // waiting for one only it could return: a pool query inside its own open transaction. The
  // connection reads the file through its memory map unless the context says otherwise
  // (WithoutFileMap).
  base::Result<Lease> Acquire(const base::Context& ctx);
  // Opens (or reuses) a connection and checks it answers.
  base::Status Ping(const base::Context& ctx);
  // Closes idle connections now and leased ones when they come back. Idempotent.
  base::Status Close();
  bool closed() const;

  // Counts of pooled connections (the keep_one_open holder is not among them).
  struct Stats {
    int open = 0;
    int idle = 0;
    int in_use = 0;
    int waiting = 0;  // callers of Acquire queued for a connection
  };
  Stats stats() const;
  const PoolOptions& options() const { return options_; }

  static base::Error ClosedError();
  static base::Error SelfDeadlockError();

 private:
  friend class Lease;
  explicit Pool(PoolOptions options) : options_(std::move(options)) {}
  // A caller of Acquire: what it gets, and its place in the queue while it waits.
  struct Waiter {
    enum class Hand { Empty, Connection, Slot, Closed };
    std::condition_variable cv;
    Hand hand = Hand::Empty;           // set once: by whoever takes the waiter out of the queue,
                                       // or by its caller from what is free (TakeFree)
    bool woken = false;                // something freed up since it last looked
    bool missed = false;               // woken to nothing: what frees next is handed to it
    std::unique_ptr<Connection> conn;  // with Hand::Connection
    std::list<Waiter*>::iterator pos;
  };
  // Acquire's wait for a connection, which Acquire then sets up for the context.
  base::Result<Lease> Take(const base::Context& ctx);
  // Under mu_: puts what is free in w's hand, an idle connection or else a slot counted in
  // open_; false when nothing is.
  bool TakeFree(Waiter& w, std::vector<std::unique_ptr<Connection>>& expired);
  // The most recently used idle connection that has not expired, or null; expired ones move to
  // expired, to be closed outside the lock. Under mu_.
  std::unique_ptr<Connection> TakeIdle(std::vector<std::unique_ptr<Connection>>& expired);
  // Opens a connection in a slot already counted in open_ for the caller; without mu_ held.
  base::Result<Lease> OpenInSlot(const base::Context& ctx);
  // A lease of conn held by the calling thread (under mu_).
  Lease Lend(std::unique_ptr<Connection> conn);
  void Return(std::unique_ptr<Connection> conn, bool discard, std::thread::id holder);
  // Under mu_: puts conn (or, when null, the slot of a connection that went away) in the first
  // waiter's hand; false when nobody waits.
  bool HandToFirstWaiter(std::unique_ptr<Connection>& conn);
  // Under mu_: what frees up now must be handed to the first waiter (it was woken or missed).
  bool FirstWaiterIsOwed() const;
  // Under mu_: wakes the first waiter when something is free for it and it is not awake yet.
  void WakeFirstWaiter();
  // Under mu_: the slot of a connection that went away is handed to a first waiter that missed,
  // or is freed for whoever comes first.
  void FreeSlot();
  bool Expired(const Connection& conn, std::chrono::steady_clock::time_point now) const;
  // When the connection expires; time_point::max() without limits.
  std::chrono::steady_clock::time_point ExpiresAt(const Connection& conn) const;
  // A new connection, set up under the context.
  base::Result<std::unique_ptr<Connection>> OpenConnection(const base::Context& ctx);
  base::Status EnsureHolder();
  // Closes idle connections as they expire, until the pool closes.
  void CleanExpired();

  const PoolOptions options_;
  mutable std::mutex mu_;
  std::list<Waiter*> waiters_;        // first come, first served
  std::condition_variable clean_cv_;  // an idle connection expires earlier than the cleaner
                                      // planned, or closed
  // When the cleaner looks next; time_point::max() while it waits without a deadline.
  std::chrono::steady_clock::time_point clean_at_ = std::chrono::steady_clock::time_point::max();
  std::deque<std::unique_ptr<Connection>> idle_;
  int open_ = 0;
  // Leased connections per acquiring thread, to refuse a wait that thread itself would block.
  std::unordered_map<std::thread::id, int> leased_by_;
  bool closed_ = false;
  std::atomic<bool> opened_ = false;  // a connection was opened once
  std::thread cleaner_;               // runs only when a lifetime or idle time is set

  std::mutex holder_mu_;  // guards holder_ and holder_released_; never held with mu_
  std::unique_ptr<Connection> holder_;
  bool holder_released_ = false;
};

}  // namespace sqlite
