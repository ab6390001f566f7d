#include "sqlite/pool.hpp"

namespace sqlite {

Lease& Lease::operator=(Lease&& o) noexcept {
  if (this != &o) {
    if (conn_ && pool_) pool_->Return(std::move(conn_), false);
    pool_ = std::move(o.pool_);
    conn_ = std::move(o.conn_);
  }
  return *this;
}

Lease::~Lease() {
  if (conn_ && pool_) pool_->Return(std::move(conn_), false);
}

void Lease::Discard() {
  if (conn_ && pool_) pool_->Return(std::move(conn_), true);
}

std::shared_ptr<Pool> Pool::Create(PoolOptions options) {
  if (options.max_open < 1) options.max_open = 1;
  if (options.max_idle > options.max_open) options.max_idle = options.max_open;
  if (options.max_idle < 0) options.max_idle = 0;
  return std::shared_ptr<Pool>(new Pool(std::move(options)));
}

Pool::~Pool() {
  (void)Close();
}

base::Error Pool::ClosedError() {
  return base::Error(base::ErrorKind::Closed, "sql: database is closed");
}

bool Pool::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

Pool::Stats Pool::stats() const {
  std::lock_guard lock(mu_);
  Stats s;
  s.open = open_;
  s.idle = static_cast<int>(idle_.size()) + (keeper_ ? 1 : 0);
  s.in_use = open_ - s.idle;
  return s;
}

bool Pool::Expired(const Connection& conn, std::chrono::steady_clock::time_point now) const {
  if (options_.max_lifetime.count() > 0 && now - conn.created() >= options_.max_lifetime) {
    return true;
  }
  if (options_.max_idle_time.count() > 0 && now - conn.last_used >= options_.max_idle_time) {
    return true;
  }
  return false;
}

base::Result<std::unique_ptr<Connection>> Pool::OpenConnection() {
  auto conn = Connection::Open(options_.uri,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
  if (!conn) return base::Fail(conn.error());
  for (const std::string& pragma : options_.pragmas) {
    auto st = (*conn)->Exec("PRAGMA " + pragma);
    if (!st) return base::Fail(st.error());
  }
  if (options_.on_connect) {
    auto st = options_.on_connect(**conn);
    if (!st) return base::Fail(st.error());
  }
  return std::move(*conn);
}

base::Result<Lease> Pool::Acquire(const base::Context& ctx) {
  std::unique_lock lock(mu_);
  for (;;) {
    if (closed_) return base::Fail(ClosedError());
    if (auto err = ctx.Err()) return base::Fail(*err);
    auto now = std::chrono::steady_clock::now();
    if (keeper_ && idle_.empty()) {
      // The kept connection serves like any other while it is free.
      return Lease(shared_from_this(), std::move(keeper_));
    }
    while (!idle_.empty()) {
      std::unique_ptr<Connection> conn = std::move(idle_.front());
      idle_.pop_front();
      if (Expired(*conn, now) && !(options_.keep_one_open && open_ == 1)) {
        --open_;
        lock.unlock();
        conn.reset();
        lock.lock();
        continue;
      }
      return Lease(shared_from_this(), std::move(conn));
    }
    if (open_ < options_.max_open) {
      ++open_;
      lock.unlock();
      auto conn = OpenConnection();
      lock.lock();
      if (!conn) {
        --open_;
        ++returns_;
        cv_.notify_all();
        return base::Fail(conn.error());
      }
      if (closed_) {
        --open_;
        lock.unlock();
        conn->reset();
        return base::Fail(ClosedError());
      }
      return Lease(shared_from_this(), std::move(*conn));
    }
    // Wait for a connection to come back, waking up when the context ends. The wake-up is
    // registered without the lock held, since it may run at once.
    uint64_t gen = returns_;
    lock.unlock();
    auto reg = ctx.OnDone([this] {
      std::lock_guard l(mu_);
      cv_.notify_all();
    });
    lock.lock();
    cv_.wait(lock, [&] { return closed_ || returns_ != gen || ctx.Done(); });
  }
}

void Pool::Return(std::unique_ptr<Connection> conn, bool discard) {
  conn->BindContext(nullptr);
  auto now = std::chrono::steady_clock::now();
  conn->last_used = now;
  std::unique_ptr<Connection> drop;
  {
    std::lock_guard lock(mu_);
    if (closed_ || discard) {
      --open_;
      drop = std::move(conn);
    } else if (options_.keep_one_open && !keeper_ && idle_.empty()) {
      keeper_ = std::move(conn);
    } else if (static_cast<int>(idle_.size()) < options_.max_idle && !Expired(*conn, now)) {
      idle_.push_back(std::move(conn));
    } else {
      --open_;
      drop = std::move(conn);
    }
    ++returns_;
    cv_.notify_all();
  }
  drop.reset();  // closes outside the lock
}

base::Status Pool::Ping(const base::Context& ctx) {
  auto lease = Acquire(ctx);
  if (!lease) return base::Fail(lease.error());
  (*lease)->BindContext(&ctx);
  auto st = (*lease)->Exec("SELECT 1");
  (*lease)->BindContext(nullptr);
  return st;
}

base::Status Pool::Close() {
  std::deque<std::unique_ptr<Connection>> idle;
  std::unique_ptr<Connection> keeper;
  {
    std::lock_guard lock(mu_);
    if (closed_) return base::Ok();
    closed_ = true;
    idle.swap(idle_);
    keeper = std::move(keeper_);
    open_ -= static_cast<int>(idle.size()) + (keeper ? 1 : 0);
    cv_.notify_all();
  }
  return base::Ok();
}

}  // namespace sqlite
