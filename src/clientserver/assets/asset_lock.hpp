// The order between catalogue saves and image clean-up.
//
// A catalogue save chooses images before its transaction (found by digest, stored, or kept from
// the old rows) and links them only after its commit. An image that no link names yet may be
// deleted by the clean-up of another save or of a source delete; the new rows would then point
// at a deleted image. So a save holds a use (clientAssetUse) from before it settles its icons
// until its new rows are linked, and image clean-up (clientAssetCleanup) runs only while no use
// is held: every image a clean-up can see without a link is one that no save is about to link.
//
// Both are taken before any database transaction is begun, never inside one. A clean-up asked
// for on a thread that holds a use fails at once instead of waiting for itself. Waiting
// clean-ups go before new uses, so a steady stream of saves cannot starve them.
#pragma once

#include <memory>
#include <thread>

#include "base/context.hpp"
#include "base/error.hpp"
#include "clientserver/server.hpp"

namespace clientserver {

class clientAssetUse;
class clientAssetCleanup;

class clientAssetLock {
 public:
  clientAssetLock();
  ~clientAssetLock();
  clientAssetLock(const clientAssetLock&) = delete;
  clientAssetLock& operator=(const clientAssetLock&) = delete;

  base::Result<clientAssetUse> Use(const base::Context& ctx);
  base::Result<clientAssetCleanup> Cleanup(const base::Context& ctx);
  bool HeldByThisThread() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// A held use; released when destroyed or by Release.
class clientAssetUse {
 public:
  clientAssetUse() = default;
  clientAssetUse(clientAssetUse&& o) noexcept;
  clientAssetUse& operator=(clientAssetUse&& o) noexcept;
  ~clientAssetUse() { Release(); }
  void Release();

 private:
  friend class clientAssetLock;
  std::shared_ptr<clientAssetLock::State> state_;
  std::thread::id holder_;
};

// A held clean-up; released when destroyed.
class clientAssetCleanup {
 public:
  clientAssetCleanup(clientAssetCleanup&& o) noexcept;
  clientAssetCleanup& operator=(clientAssetCleanup&&) = delete;
  ~clientAssetCleanup();

 private:
  friend class clientAssetLock;
  explicit clientAssetCleanup(std::shared_ptr<clientAssetLock::State> state)
      : state_(std::move(state)) {}
  std::shared_ptr<clientAssetLock::State> state_;
};

// Takes a use; waits while a clean-up runs or waits, until the context ends (its error). A
// thread that holds a use already gets another at once.
base::Result<clientAssetUse> useClientAssets(Server& s, const base::Context& ctx);
// Takes the clean-up; waits until no use is held, until the context ends (its error). Fails at
// once on a thread that holds a use.
base::Result<clientAssetCleanup> lockClientAssetCleanup(Server& s, const base::Context& ctx);
// Whether the calling thread holds a use.
bool holdsClientAssetUse(const Server& s);

}  // namespace clientserver
