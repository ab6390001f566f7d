/*
 * Lends SQLite connections to callers, at most max_open at a time, and parks returned ones for
 * reuse. Acquire goes through Take, which uses an idle connection, reserves a slot for a new one,
 * or queues until another thread hands something over or wakes it. The counters, idle_, the waiter
 * queue and closed_ are guarded by mu_, while pooled connections are opened and closed outside
 * that lock. open_ counts idle and lent connections as well as slots still being opened, so a
 * reserved slot has to be given back when its opening fails.
 */
#include "sqlite/pool.hpp"

#include <algorithm>

#include "base/try.hpp"

namespace sqlite {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
constexpr int kOpenExistingFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;

// The tag of WithoutFileMap's value.
constexpr char kWithoutFileMap = 0;

// from + d, or time_point::max() when that would not fit.
Clock::time_point AddSaturated(Clock::time_point from, std::chrono::nanoseconds d) {
  // Comparing with the room left avoids the overflow that from + d would hit for a huge limit; a
  // result of max() then means no expiry.
  auto room = Clock::time_point::max() - from;
  if (std::chrono::duration_cast<std::chrono::nanoseconds>(room) <= d) {
    return Clock::time_point::max();
  }
  return from + std::chrono::duration_cast<Clock::duration>(d);
}

}  // namespace

Lease& Lease::operator=(Lease&& o) noexcept {
  if (this != &o) {
    // The lease being overwritten gives its connection back first, counted against the thread that
    // borrowed it, which need not be the one running here.
    if (conn_ && pool_) pool_->Return(std::move(conn_), false, holder_);
    pool_ = std::move(o.pool_);
    conn_ = std::move(o.conn_);
    holder_ = o.holder_;
  }
  return *this;
}

Lease::~Lease() {
  if (conn_ && pool_) pool_->Return(std::move(conn_), false, holder_);
}

void Lease::Discard() {
  if (conn_ && pool_) pool_->Return(std::move(conn_), true, holder_);
}

std::shared_ptr<Pool> Pool::Create(PoolOptions options) {
  // A max_open of 0 becomes 1, and a max_idle of 20 with max_open 5 becomes 5; a time of 0 or less
  // means no limit.
  if (options.max_open < 1) options.max_open = 1;
  if (options.max_idle > options.max_open) options.max_idle = options.max_open;
  if (options.max_idle < 0) options.max_idle = 0;
  if (options.max_lifetime.count() < 0) options.max_lifetime = {};
  if (options.max_idle_time.count() < 0) options.max_idle_time = {};
  auto pool = std::shared_ptr<Pool>(new Pool(std::move(options)));
  if (pool->options_.max_lifetime.count() > 0 || pool->options_.max_idle_time.count() > 0) {
    // The thread only borrows the pool: ~Pool stops and joins it.
    pool->cleaner_ = std::thread([p = pool.get()] { p->CleanExpired(); });
  }
  return pool;
}

Pool::~Pool() {
  (void)Close();
  if (cleaner_.joinable()) cleaner_.join();
}

base::Error Pool::ClosedError() {
  return base::Error(base::ErrorKind::Closed, "sql: database is closed");
}

base::Error Pool::SelfDeadlockError() {
  return base::Error(base::ErrorKind::Unavailable,
                     "sql: this thread already holds every connection of the pool (a query "
                     "outside its open transaction?); waiting for another would never end");
}

bool Pool::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

Pool::Stats Pool::stats() const {
  std::lock_guard lock(mu_);
  Stats s;
  s.open = open_;
  s.idle = static_cast<int>(idle_.size());
  // Includes slots whose connection is still being opened or handed over.
  s.in_use = open_ - s.idle;
  s.waiting = static_cast<int>(waiters_.size());
  return s;
}

Clock::time_point Pool::ExpiresAt(const Connection& conn) const {
  auto at = Clock::time_point::max();
  if (options_.max_lifetime.count() > 0) {
    at = std::min(at, AddSaturated(conn.created(), options_.max_lifetime));
  }
  if (options_.max_idle_time.count() > 0) {
    at = std::min(at, AddSaturated(conn.last_used, options_.max_idle_time));
  }
  return at;
}

bool Pool::Expired(const Connection& conn, Clock::time_point now) const {
  return now >= ExpiresAt(conn);
}

base::Status Pool::EnsureHolder() {
  std::lock_guard lock(holder_mu_);
  // Once Close has released the holder, a late open must not bring it back.
  if (holder_ || holder_released_) return base::Ok();
  auto conn = TRY(Connection::Open(options_.uri, kOpenFlags));
  holder_ = std::move(conn);
  return base::Ok();
}

base::Result<std::unique_ptr<Connection>> Pool::OpenConnection(const base::Context& ctx) {
  if (options_.keep_one_open) {
    TRY(EnsureHolder());
  }
  // Unless creation is allowed throughout, only opens before the first success may create the
  // file, so a database deleted later gives an error instead of a new empty one.
  const bool may_create = options_.create == CreateFile::Always || !opened_.load();
  auto conn = TRY(Connection::Open(options_.uri, may_create ? kOpenFlags : kOpenExistingFlags));
  opened_.store(true);
  {
    // Setup statements stop when ctx ends; the inner scope unbinds it before the connection
    // leaves, so no pointer to the caller's context stays behind.
    ContextBinding binding(*conn, ctx);
    for (const std::string& pragma : options_.pragmas) TRY(conn->Exec("PRAGMA " + pragma));
    if (options_.on_connect) TRY(options_.on_connect(*conn));
  }
  return conn;
}

base::Context WithoutFileMap(const base::Context& ctx) {
  return ctx.WithValue(&kWithoutFileMap, std::make_shared<const bool>(true));
}

base::Result<Lease> Pool::Acquire(const base::Context& ctx) {
  Lease lease = TRY(Take(ctx));
  // Set on each loan, since a pooled connection keeps the mode of its last borrower.
  bool map = ctx.Value<bool>(&kWithoutFileMap) == nullptr;
  if (auto st = lease->UseFileMap(map); !st) {
    lease.Discard();
    return base::Fail(st.error());
  }
  return lease;
}

base::Result<Lease> Pool::Take(const base::Context& ctx) {
  std::vector<std::unique_ptr<Connection>> expired;  // closed after the lock is released
  base::Context::Registration wake_on_done;
  std::unique_lock lock(mu_);
  if (closed_) return base::Fail(ClosedError());
  if (auto err = ctx.Err()) return base::Fail(*err);
  Waiter self;
  if (!TakeFree(self, expired)) {
    // Waiting is hopeless when this one thread holds all max_open leases; with a limit of 2, a
    // thread holding one still waits.
    if (auto mine = leased_by_.find(std::this_thread::get_id());
        mine != leased_by_.end() && mine->second >= options_.max_open) {
      return base::Fail(SelfDeadlockError());
    }
    // The queue points at a local variable, so self must be off it on each way out: a hand-over or
    // Close does that itself, the other paths erase pos.
    self.pos = waiters_.insert(waiters_.end(), &self);
    // The wake-up for the end of the context is registered without the lock held, since it may
    // run at once; it may also run late, from the thread that ends the context, after this call
    // returned, so it holds no strong reference, checks that the pool still exists and touches
    // only the waiters still queued.
    lock.unlock();
    wake_on_done = ctx.OnDone([weak = weak_from_this()] {
      if (auto pool = weak.lock()) {
        std::lock_guard l(pool->mu_);
        for (Waiter* w : pool->waiters_) w->cv.notify_one();
      }
    });
    lock.lock();
    // The lock was open during registration, so something may have been handed over already; hand
    // is tested before sleeping.
    while (self.hand == Waiter::Hand::Empty) {
      self.cv.wait(lock,
                   [&] { return self.hand != Waiter::Hand::Empty || self.woken || ctx.Done(); });
      if (self.hand != Waiter::Hand::Empty) break;  // handed, and out of the queue
      if (ctx.Done()) {
        // It leaves holding nothing, and a wake-up it did not use goes on.
        waiters_.erase(self.pos);
        WakeFirstWaiter();
        return base::Fail(*ctx.Err());
      }
      self.woken = false;
      if (TakeFree(self, expired)) {
        waiters_.erase(self.pos);
      } else {
        self.missed = true;  // a running caller was faster: what frees next is handed to it
      }
    }
    // More than one may have freed up since its wake-up: the next waiter looks too.
    WakeFirstWaiter();
  }
  switch (self.hand) {
    case Waiter::Hand::Connection:
      return Lend(std::move(self.conn));
    case Waiter::Hand::Slot:
      lock.unlock();
      return OpenInSlot(ctx);
    case Waiter::Hand::Closed:
    case Waiter::Hand::Empty:
      break;
  }
  return base::Fail(ClosedError());
}

bool Pool::TakeFree(Waiter& w, std::vector<std::unique_ptr<Connection>>& expired) {
  if (auto conn = TakeIdle(expired)) {
    w.hand = Waiter::Hand::Connection;
    w.conn = std::move(conn);
    return true;
  }
  if (open_ < options_.max_open) {
    // Reserved before the opening starts, so callers running meanwhile cannot pass the limit: with
    // max_open 2 and open_ at 1, the next one sees 2.
    ++open_;
    w.hand = Waiter::Hand::Slot;
    return true;
  }
  return false;
}

std::unique_ptr<Connection> Pool::TakeIdle(std::vector<std::unique_ptr<Connection>>& expired) {
  auto now = Clock::now();
  while (!idle_.empty()) {
    // Most recently used first, so that surplus connections stay idle and expire.
    std::unique_ptr<Connection> conn = std::move(idle_.back());
    idle_.pop_back();
    if (!Expired(*conn, now)) return conn;
    expired.push_back(std::move(conn));
    FreeSlot();
  }
  return nullptr;
}

base::Result<Lease> Pool::OpenInSlot(const base::Context& ctx) {
  auto conn = OpenConnection(ctx);  // declared before the lock: a refused one closes without it
  std::lock_guard lock(mu_);
  if (conn && !closed_) return Lend(std::move(*conn));
  // Gives back the slot reserved in TakeFree or passed on by HandToFirstWaiter, both after a
  // failed open and when the pool closed meanwhile.
  FreeSlot();
  if (!conn) return base::Fail(conn.error());
  return base::Fail(ClosedError());
}

// Needs mu_ held. A null conn passes on the bare slot; open_ stays as it is in both cases, because
// the count moves to the waiter.
bool Pool::HandToFirstWaiter(std::unique_ptr<Connection>& conn) {
  if (waiters_.empty()) return false;
  Waiter* first = waiters_.front();
  waiters_.pop_front();
  first->hand = conn ? Waiter::Hand::Connection : Waiter::Hand::Slot;
  first->conn = std::move(conn);
  first->cv.notify_one();
  return true;
}

// Only a hint that reserves nothing: a running caller may still take what is free first. The woken
// flag keeps a waiter from being notified again before it has looked.
void Pool::WakeFirstWaiter() {
  if (waiters_.empty() || (idle_.empty() && open_ >= options_.max_open)) return;
  Waiter* first = waiters_.front();
  if (first->woken) return;
  first->woken = true;
  first->cv.notify_one();
}

bool Pool::FirstWaiterIsOwed() const {
  return !waiters_.empty() && (waiters_.front()->woken || waiters_.front()->missed);
}

void Pool::FreeSlot() {
  // An owed waiter takes over the slot without open_ dropping, so no newcomer can get in between.
  if (FirstWaiterIsOwed()) {
    std::unique_ptr<Connection> none;
    (void)HandToFirstWaiter(none);
    return;
  }
  --open_;
  WakeFirstWaiter();
}

// Needs mu_ held. The per-thread count feeds the self-deadlock check in Take, and the shared
// pointer keeps the pool alive while the lease holds it.
Lease Pool::Lend(std::unique_ptr<Connection> conn) {
  auto holder = std::this_thread::get_id();
  ++leased_by_[holder];
  return Lease(shared_from_this(), std::move(conn), holder);
}

void Pool::Return(std::unique_ptr<Connection> conn, bool discard, std::thread::id holder) {
  conn->BindContext(nullptr);
  // A connection is never handed on inside a transaction someone left open.
  if (conn->InTransaction()) discard = true;
  auto now = Clock::now();
  // Set before the expiry test below, so idle time counts from this return and in effect only
  // max_lifetime can have run out.
  conn->last_used = now;
  std::unique_ptr<Connection> drop;  // declared before the lock: closes without it
  std::lock_guard lock(mu_);
  if (auto it = leased_by_.find(holder); it != leased_by_.end() && --it->second <= 0) {
    leased_by_.erase(it);
  }
  if (closed_ || discard || Expired(*conn, now)) {
    drop = std::move(conn);
    FreeSlot();
  } else if (FirstWaiterIsOwed() ||
             (!waiters_.empty() && static_cast<int>(idle_.size()) >= options_.max_idle)) {
    (void)HandToFirstWaiter(conn);
  } else if (static_cast<int>(idle_.size()) >= options_.max_idle) {
    --open_;
    drop = std::move(conn);
  } else {
    // The cleaner looks again only when this connection expires before it planned to.
    if (cleaner_.joinable() && ExpiresAt(*conn) < clean_at_) clean_cv_.notify_all();
    idle_.push_back(std::move(conn));
    WakeFirstWaiter();
  }
}

void Pool::CleanExpired() {
  std::unique_lock lock(mu_);
  while (!closed_) {
    auto now = Clock::now();
    auto next = Clock::time_point::max();
    std::vector<std::unique_ptr<Connection>> drop;
    for (auto it = idle_.begin(); it != idle_.end();) {
      if (Expired(**it, now)) {
        drop.push_back(std::move(*it));
        it = idle_.erase(it);
      } else {
        next = std::min(next, ExpiresAt(**it));
        ++it;
      }
    }
    if (!drop.empty()) {
      // Slots are freed under the lock, the connections closed without it; idle_ may change
      // meanwhile, hence the fresh scan.
      for (size_t i = 0; i < drop.size(); ++i) FreeSlot();
      lock.unlock();
      drop.clear();
      lock.lock();
      continue;
    }
    // Lets Return see how long the cleaner plans to sleep, so that it is woken only for an earlier
    // expiry.
    clean_at_ = next;
    if (next == Clock::time_point::max()) {
      clean_cv_.wait(lock);
    } else {
      clean_cv_.wait_until(lock, next);
    }
    clean_at_ = Clock::time_point::max();
  }
}

base::Status Pool::Ping(const base::Context& ctx) {
  auto lease = TRY(Acquire(ctx));
  ContextBinding binding(*lease, ctx);
  return lease->Exec("SELECT 1");
}

base::Status Pool::Close() {
  std::deque<std::unique_ptr<Connection>> idle;
  {
    std::lock_guard lock(mu_);
    if (closed_) return base::Ok();
    closed_ = true;
    idle.swap(idle_);
    // Lent connections stay counted until Return, which closes them because closed_ is set.
    open_ -= static_cast<int>(idle.size());
    for (Waiter* w : waiters_) {
      w->hand = Waiter::Hand::Closed;
      w->cv.notify_one();
    }
    waiters_.clear();
    clean_cv_.notify_all();
  }
  idle.clear();
  // Joined without mu_, which the cleaner needs in order to see closed_ and end; the id check
  // keeps a thread from joining itself.
  if (cleaner_.joinable() && cleaner_.get_id() != std::this_thread::get_id()) cleaner_.join();
  std::unique_ptr<Connection> holder;
  {
    std::lock_guard lock(holder_mu_);
    holder = std::move(holder_);
    holder_released_ = true;
  }
  return base::Ok();
}

}  // namespace sqlite
