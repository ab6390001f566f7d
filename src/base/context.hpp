// Context: a cheap handle carrying cancellation, an optional deadline and request values.
// Every operation that can block takes one first and stops when it is done.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/error.hpp"

namespace base {

class Context {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;
  using CancelFunc = std::function<void()>;

  // A root context: never done, no deadline, no values.
  static Context Background();

  // A child that is done when the parent is done or when the returned function is called.
  std::pair<Context, CancelFunc> WithCancel() const;
  // A child that is also done at the given time (the earlier of its and the parent's deadline).
  std::pair<Context, CancelFunc> WithDeadline(TimePoint deadline) const;
  std::pair<Context, CancelFunc> WithTimeout(Clock::duration timeout) const;
  // A child carrying one more value under the key (the address of a static tag).
  Context WithValue(const void* key, std::shared_ptr<const void> value) const;

  bool Done() const;
  // Canceled or DeadlineExceeded once done, else none.
  std::optional<Error> Err() const;
  // Err() as a Status; Ok while the context is not done.
  Status Check() const;
  std::optional<TimePoint> Deadline() const;
  // Time left before the deadline (none without one); zero or negative once it passed.
  std::optional<Clock::duration> Remaining() const;

  // Blocks until the context is done or the duration passed; true when the context is done.
  bool WaitFor(Clock::duration d) const;
  // Blocks until the context is done.
  void Wait() const;

  // Runs fn once when the context becomes done (at once when it already is, or when its deadline
  // passes). Returns a token; destroying the token unregisters fn. Deadlines are watched by one
  // shared timer thread, started on first use.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&&) noexcept = default;
    Registration& operator=(Registration&&) noexcept = default;
    ~Registration();
    void Reset();

   private:
    friend class Context;
    struct Slot;
    std::shared_ptr<Slot> slot_;
  };
  [[nodiscard]] Registration OnDone(std::function<void()> fn) const;

  template <class T>
  const T* Value(const void* key) const {
    return static_cast<const T*>(FindValue(key));
  }

  struct State;

 private:
  explicit Context(std::shared_ptr<State> s) : state_(std::move(s)) {}
  const void* FindValue(const void* key) const;
  std::shared_ptr<State> state_;
};

}  // namespace base
