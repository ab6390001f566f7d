// workInFlight: counts work under way that the service's stop waits for (a platform install and
// the recording of its outcome; the steps of a catalogue save after its commit), so that a stop
// never cuts what could still finish in time, and admits no new work once closed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "base/context.hpp"

namespace clientserver {

class workInFlight {
 public:
  // Held for the length of one piece of work; the work counts as under way until it goes. An
  // empty token (false) admits nothing.
  class Token {
   public:
    Token() = default;
    explicit Token(workInFlight* owner) : owner_(owner) {}
    Token(Token&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
    Token& operator=(Token&&) = delete;
    Token(const Token&) = delete;
    ~Token();

    explicit operator bool() const { return owner_ != nullptr; }

   private:
    workInFlight* owner_ = nullptr;
  };

  // The token of new work, or an empty one once Close has been called. Both take the one lock,
  // so a wait that follows Close sees every piece of work that was admitted.
  [[nodiscard]] Token Begin();
  // Admits no new work from now on; the work under way goes on.
  void Close();
  // True once no work is under way; false when the context ends first.
  bool WaitIdle(const base::Context& ctx);
  size_t Count();

 private:
  void End();

  std::mutex mu_;
  std::condition_variable cv_;
  size_t count_ = 0;
  bool closed_ = false;
};

}  // namespace clientserver
