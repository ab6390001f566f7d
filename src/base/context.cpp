#include "base/context.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>
#include <unordered_map>

#include "base/log.hpp"

namespace base {
namespace {

struct CancelNode;

// Runs a wake-up callback. Wake-ups run on the deadline timer's thread, on the thread that ends
// a context, and inside C libraries' callbacks (the SQLite progress handler asks Done(), which
// may end a context): an exception must not leave them. It is reported and dropped; the context
// is done all the same.
void RunWakeUp(const std::function<void()>& fn) noexcept {
  try {
    fn();
  } catch (const std::exception& e) {
    LogLine(std::string("context: a wake-up failed: ") + e.what());
  } catch (...) {
    LogLine("context: a wake-up failed");
  }
}

// One thread that cancels contexts whose deadline passed. Its entries live until exit (contexts
// in static objects may remove theirs late); the thread is started on first use and owned by a
// static std::jthread, which asks it to stop and joins it at exit. Deadlines passing after that
// are still seen by Done() and the waits, which check the time themselves.
class DeadlineTimer {
 public:
  using Key = std::pair<Context::TimePoint, uint64_t>;
  using Entries = std::map<Key, std::weak_ptr<CancelNode>>;

  static DeadlineTimer& Get() {
    static DeadlineTimer* timer = new DeadlineTimer();
    return *timer;
  }

  Key Add(Context::TimePoint when, std::weak_ptr<CancelNode> node) {
    std::lock_guard lock(mu_);
    if (!started_) {
      started_ = true;
      static std::jthread thread([this](std::stop_token stop) { Loop(stop); });
    }
    Key key{when, next_seq_++};
    auto it = entries_.emplace(key, std::move(node)).first;
    if (it == entries_.begin()) cv_.notify_one();
    return key;
  }

  // Removing an entry that already fired is a no-op.
  void Remove(const Key& key) {
    std::lock_guard lock(mu_);
    entries_.erase(key);
  }

 private:
  void Loop(std::stop_token stop);

  std::mutex mu_;
  std::condition_variable_any cv_;  // a new first entry, or the stop request
  Entries entries_;
  bool started_ = false;
  uint64_t next_seq_ = 1;
};

struct CancelNode : std::enable_shared_from_this<CancelNode> {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  ErrorKind reason = ErrorKind::Canceled;
  std::optional<Context::TimePoint> deadline;
  uint64_t next_id = 1;
  std::unordered_map<uint64_t, std::function<void()>> callbacks;

  // Link to the parent, so the child can leave the parent's callback list when it goes away.
  std::shared_ptr<CancelNode> parent;
  uint64_t parent_slot = 0;
  std::optional<DeadlineTimer::Key> timer_entry;  // set once, before the node is shared

  ~CancelNode() {
    if (parent && parent_slot) parent->RemoveCallback(parent_slot);
    if (timer_entry) DeadlineTimer::Get().Remove(*timer_entry);
  }

  void Cancel(ErrorKind why) {
    std::unordered_map<uint64_t, std::function<void()>> fire;
    {
      std::lock_guard lock(mu);
      if (done) return;
      done = true;
      reason = why;
      fire.swap(callbacks);
    }
    cv.notify_all();
    for (auto& [id, fn] : fire) RunWakeUp(fn);
  }

  // Registers fn; returns 0 when the node is already done (fn is not kept and not run).
  uint64_t AddCallback(std::function<void()> fn) {
    std::lock_guard lock(mu);
    if (done) return 0;
    uint64_t id = next_id++;
    callbacks.emplace(id, std::move(fn));
    return id;
  }

  void RemoveCallback(uint64_t id) {
    std::lock_guard lock(mu);
    callbacks.erase(id);
  }

  bool IsDone() {
    std::lock_guard lock(mu);
    return done;
  }
};

void DeadlineTimer::Loop(std::stop_token stop) {
  std::unique_lock lock(mu_);
  while (!stop.stop_requested()) {
    if (entries_.empty()) {
      cv_.wait(lock, stop, [&] { return !entries_.empty(); });
      continue;
    }
    auto first = entries_.begin();
    // Copied: the entry may be removed while this thread waits.
    const Key key = first->first;
    if (Context::Clock::now() < key.first) {
      cv_.wait_until(lock, stop, key.first,
                     [&] { return entries_.empty() || entries_.begin()->first != key; });
      continue;
    }
    std::weak_ptr<CancelNode> weak = first->second;
    entries_.erase(first);
    auto node = weak.lock();
    if (!node) continue;
    lock.unlock();
    node->Cancel(ErrorKind::DeadlineExceeded);
    node.reset();
    lock.lock();
  }
}

struct ValueNode {
  const void* key = nullptr;
  std::shared_ptr<const void> value;
  std::shared_ptr<const ValueNode> parent;
};

Error ReasonError(ErrorKind kind) {
  if (kind == ErrorKind::DeadlineExceeded) {
    return Error(ErrorKind::DeadlineExceeded, "context deadline exceeded");
  }
  return Error(ErrorKind::Canceled, "context canceled");
}

}  // namespace

struct Context::State {
  std::shared_ptr<CancelNode> cancel;  // null for a root context: never done
  std::shared_ptr<const ValueNode> values;
};

struct Context::Registration::Slot {
  std::weak_ptr<CancelNode> node;
  uint64_t id = 0;
};

Context::Registration::~Registration() {
  Reset();
}

void Context::Registration::Reset() {
  if (!slot_) return;
  if (auto node = slot_->node.lock(); node && slot_->id) node->RemoveCallback(slot_->id);
  slot_.reset();
}

Context Context::Background() {
  static const auto root = std::make_shared<State>();
  return Context(root);
}

std::pair<Context, Context::CancelFunc> Context::WithCancel() const {
  auto node = std::make_shared<CancelNode>();
  if (state_->cancel) {
    const auto& parent = state_->cancel;
    node->deadline = parent->deadline;
    std::weak_ptr<CancelNode> weak = node;
    uint64_t id = parent->AddCallback([weak, parent_raw = parent.get()] {
      if (auto child = weak.lock()) {
        ErrorKind why;
        {
          std::lock_guard lock(parent_raw->mu);
          why = parent_raw->reason;
        }
        child->Cancel(why);
      }
    });
    if (id == 0) {
      ErrorKind why;
      {
        std::lock_guard lock(parent->mu);
        why = parent->reason;
      }
      node->Cancel(why);
    } else {
      node->parent = parent;
      node->parent_slot = id;
    }
  }
  auto state = std::make_shared<State>(State{node, state_->values});
  std::weak_ptr<CancelNode> weak = node;
  return {Context(state), [weak] {
            if (auto n = weak.lock()) n->Cancel(ErrorKind::Canceled);
          }};
}

std::pair<Context, Context::CancelFunc> Context::WithDeadline(TimePoint deadline) const {
  auto [child, cancel] = WithCancel();
  auto& node = child.state_->cancel;
  if (node->deadline && *node->deadline <= deadline) return {child, cancel};
  node->deadline = deadline;
  if (Clock::now() >= deadline) {
    node->Cancel(ErrorKind::DeadlineExceeded);
  } else {
    node->timer_entry = DeadlineTimer::Get().Add(deadline, node);
  }
  return {child, cancel};
}

std::pair<Context, Context::CancelFunc> Context::WithTimeout(Clock::duration timeout) const {
  return WithDeadline(Clock::now() + timeout);
}

Context Context::WithValue(const void* key, std::shared_ptr<const void> value) const {
  auto node = std::make_shared<ValueNode>();
  node->key = key;
  node->value = std::move(value);
  node->parent = state_->values;
  return Context(std::make_shared<State>(State{state_->cancel, node}));
}

bool Context::Done() const {
  if (!state_->cancel) return false;
  auto& node = *state_->cancel;
  if (node.IsDone()) return true;
  if (node.deadline && Clock::now() >= *node.deadline) {
    node.Cancel(ErrorKind::DeadlineExceeded);
    return true;
  }
  return false;
}

std::optional<Error> Context::Err() const {
  if (!Done()) return std::nullopt;
  std::lock_guard lock(state_->cancel->mu);
  return ReasonError(state_->cancel->reason);
}

Status Context::Check() const {
  if (auto err = Err()) return Fail(*err);
  return Ok();
}

std::optional<Context::TimePoint> Context::Deadline() const {
  if (!state_->cancel) return std::nullopt;
  return state_->cancel->deadline;
}

std::optional<Context::Clock::duration> Context::Remaining() const {
  auto d = Deadline();
  if (!d) return std::nullopt;
  return *d - Clock::now();
}

bool Context::WaitFor(Clock::duration d) const {
  if (!state_->cancel) {
    std::this_thread::sleep_for(d);
    return false;
  }
  auto& node = *state_->cancel;
  auto until = Clock::now() + d;
  if (node.deadline && *node.deadline < until) until = *node.deadline;
  {
    std::unique_lock lock(node.mu);
    node.cv.wait_until(lock, until, [&] { return node.done; });
  }
  return Done();
}

void Context::Wait() const {
  if (!state_->cancel) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  while (!WaitFor(std::chrono::hours(1))) {
  }
}

Context::Registration Context::OnDone(std::function<void()> fn) const {
  Registration reg;
  if (!state_->cancel) return reg;  // never done
  // A context that is already done runs the callback at once, contained like every wake-up.
  if (Done()) {
    RunWakeUp(fn);
    return reg;
  }
  uint64_t id = state_->cancel->AddCallback(fn);
  if (id == 0) {
    RunWakeUp(fn);
    return reg;
  }
  reg.slot_ = std::make_shared<Registration::Slot>();
  reg.slot_->node = state_->cancel;
  reg.slot_->id = id;
  return reg;
}

const void* Context::FindValue(const void* key) const {
  for (const ValueNode* n = state_->values.get(); n; n = n->parent.get()) {
    if (n->key == key) return n->value.get();
  }
  return nullptr;
}

}  // namespace base
