// Field values as the entity layer passes them to and from SQLite.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "base/time.hpp"

namespace ent {

// A byte string column value (stored as a blob).
struct Blob {
  std::string data;
  bool operator==(const Blob&) const = default;
};

using Null = std::monostate;
using Value = std::variant<Null, int64_t, double, std::string, bool, base::Time, Blob>;

inline bool IsNull(const Value& v) {
  return std::holds_alternative<Null>(v);
}

}  // namespace ent
