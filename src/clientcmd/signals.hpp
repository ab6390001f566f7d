// Ties a context to SIGINT and SIGTERM: the first of them cancels it. Later signals stay caught
// until the binding is released, so a second signal neither ends the process nor restarts the
// shutdown.
#pragma once

#include <memory>

#include "base/context.hpp"

namespace clientcmd {

class SignalBinding {
 public:
  // Must run before any other thread starts, so that every thread inherits the blocked mask.
  SignalBinding();
  ~SignalBinding();  // releases the binding: default signal handling comes back
  SignalBinding(const SignalBinding&) = delete;
  SignalBinding& operator=(const SignalBinding&) = delete;

  const base::Context& context() const { return ctx_; }

  struct State;

 private:
  base::Context ctx_;
  std::shared_ptr<State> state_;
};

}  // namespace clientcmd
