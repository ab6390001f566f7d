#include "clientcmd/signals.hpp"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

namespace clientcmd {

struct SignalBinding::State {
  sigset_t set;
  std::thread watcher;
  std::atomic<bool> releasing{false};
  base::Context::CancelFunc cancel;
};

SignalBinding::SignalBinding()
    : ctx_(base::Context::Background()), state_(std::make_shared<State>()) {
  sigemptyset(&state_->set);
  sigaddset(&state_->set, SIGINT);
  sigaddset(&state_->set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &state_->set, nullptr);
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  ctx_ = ctx;
  state_->cancel = cancel;
  state_->watcher = std::thread([s = state_] {
    for (;;) {
      int sig = 0;
      if (sigwait(&s->set, &sig) != 0) continue;
      if (s->releasing) return;
      s->cancel();  // the first signal starts the shutdown; later ones change nothing
    }
  });
}

SignalBinding::~SignalBinding() {
  state_->releasing = true;
  pthread_kill(state_->watcher.native_handle(), SIGTERM);
  state_->watcher.join();
  // Ignored until the process ends: a late signal must not kill a process that has shut down
  // and is about to exit. Signals still pending are dropped with it.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, nullptr);
  sigaction(SIGTERM, &ignore, nullptr);
  pthread_sigmask(SIG_UNBLOCK, &state_->set, nullptr);
}

}  // namespace clientcmd
