// CompletionSignal: fires once and stays fired; each waiter gives up when its own context ends.
#pragma once

#include <condition_variable>
#include <mutex>

#include "base/context.hpp"

namespace clientserver {

class CompletionSignal {
 public:
  void Fire();
  // True when fired before the context ended.
  bool Wait(const base::Context& ctx);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool fired_ = false;
};

}  // namespace clientserver
