// The order between catalogue saves and image clean-up.
//
// A catalogue save chooses images before its transaction (found by digest, stored, or kept from
// the old rows) and links them only after its commit. Until then no link names such an image,
// and the clean-up of another save or of a source delete could delete it; the new rows would then
// point at a deleted image. So a save pins (clientAssetPins) every image it chooses, and image
// clean-up deletes only images that no pin names.
//
// The choice and its pin, and a clean-up's deletion, each run in a short section
// (clientAssetSection) that one task holds at a time: the statement that finds or stores an
// image and the pin that protects it are one step for every clean-up. A section covers database
// statements only, never network I/O: a save fetches its icons outside any section and holds
// only its pins meanwhile, which keep nobody waiting. A wait for a section ends with the
// caller's context.
//
// An image that a clean-up skips because it is pinned is kept in mind: once no pin names it, the
// next clean-up deletes it if no link names it then either (the save that pinned it failed before
// its link). Sections are entered outside any database transaction, never inside one (a section
// is waited for before a connection is leased, never the other way round).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_set>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "clientserver/server.hpp"

namespace clientserver {

class clientAssetPins;
class clientAssetSection;

class clientAssetLock {
 public:
  clientAssetLock();
  ~clientAssetLock();
  clientAssetLock(const clientAssetLock&) = delete;
  clientAssetLock& operator=(const clientAssetLock&) = delete;

  // Waits until no other task holds a section, until the context ends (its error). Fails at once
  // on a thread that holds a section already.
  base::Result<clientAssetSection> Enter(const base::Context& ctx);
  // Whether some skipped image has lost its last pin since, so that a clean-up has work.
  bool HasReleasedSkips() const;

  struct State;

 private:
  friend class clientAssetPins;
  std::shared_ptr<State> state_;
};

// One save's pins; all of them go when it is destroyed or by Release. Taking pins needs a
// section; letting them go does not wait for one.
class clientAssetPins {
 public:
  explicit clientAssetPins(clientAssetLock& lock);
  clientAssetPins(clientAssetPins&& o) noexcept;
  clientAssetPins& operator=(clientAssetPins&&) = delete;
  ~clientAssetPins() { Release(); }
  void Release();
  // The images pinned, each once.
  size_t size() const { return ids_.size(); }

 private:
  friend class clientAssetSection;
  std::shared_ptr<clientAssetLock::State> state_;
  std::unordered_set<int64_t> ids_;
};

// A held section; left when destroyed.
class clientAssetSection {
 public:
  clientAssetSection(clientAssetSection&& o) noexcept;
  clientAssetSection& operator=(clientAssetSection&&) = delete;
  ~clientAssetSection();

  // Pins the images (ids above 0) for the save that holds the pins.
  void Pin(clientAssetPins& pins, std::span<const int64_t> ids);
  // The ids that a clean-up may delete: these (ids above 0, each once, in order) and the
  // skipped ones that no pin names any more, minus the pinned ones, which are kept in mind as
  // skipped instead.
  std::vector<int64_t> Deletable(std::span<const int64_t> ids);
  // The pinned ids, for a clean-up of every image that no link names except these; the skipped
  // images released since are left to it.
  std::vector<int64_t> PinnedForSweep();

 private:
  friend class clientAssetLock;
  explicit clientAssetSection(std::shared_ptr<clientAssetLock::State> state)
      : state_(std::move(state)) {}
  std::shared_ptr<clientAssetLock::State> state_;
};

// Enters the service's section (clientAssetLock::Enter).
base::Result<clientAssetSection> enterClientAssetSection(Server& s, const base::Context& ctx);
// Pins for one catalogue save, on the service's lock.
clientAssetPins newClientAssetPins(Server& s);

}  // namespace clientserver
