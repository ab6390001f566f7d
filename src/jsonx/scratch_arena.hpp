// ScratchArena: the storage of JSON values that live within one function, such as a stored text
// parsed to be read into a record. Its first bytes are on the stack, the rest comes
// from the heap in growing blocks, and all of it is given back at once when the arena goes, so
// that neither building nor destroying such a value costs an allocation per element.
#pragma once

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/storage_ptr.hpp>

namespace jsonx {

class ScratchArena {
 public:
  ScratchArena() : resource_(buffer_, sizeof buffer_) {}
  ScratchArena(const ScratchArena&) = delete;
  ScratchArena& operator=(const ScratchArena&) = delete;

  // For values that do not outlive the arena.
  boost::json::storage_ptr storage() { return boost::json::storage_ptr(&resource_); }

 private:
  alignas(16) unsigned char buffer_[4096];
  boost::json::monotonic_resource resource_;
};

}  // namespace jsonx
