// Ties a context to SIGINT and SIGTERM: the first of them cancels it. Later signals stay caught,
// so a second signal neither ends the process nor restarts the shutdown; once the binding is
// released they are ignored until the process ends.
#pragma once

#include <memory>

#include "base/context.hpp"

namespace clientcmd {

class SignalBinding {
 public:
  // Must run before any other thread starts, so that every thread inherits the blocked mask.
  SignalBinding();
  ~SignalBinding();  // releases the binding: SIGINT and SIGTERM are ignored from then on
  SignalBinding(const SignalBinding&) = delete;
  SignalBinding& operator=(const SignalBinding&) = delete;

  const base::Context& context() const { return ctx_; }

  struct State;

 private:
  base::Context ctx_;
  std::shared_ptr<State> state_;
};

}  // namespace clientcmd
