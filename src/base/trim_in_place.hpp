// Trimming a string where it stands, for values that are usually trimmed already and may be
// long (an icon given as a data URL holds kilobytes): nothing is copied or allocated then.
#pragma once

#include <string>
#include <string_view>

#include "base/strings.hpp"

namespace base {

// Removes leading and trailing Unicode white space from `s` itself (as Trim does).
inline void TrimInPlace(std::string& s) {
  std::string_view t = TrimSpace(s);
  if (t.size() == s.size()) return;
  size_t start = static_cast<size_t>(t.data() - s.data());
  s.erase(start + t.size());
  s.erase(0, start);
}

}  // namespace base
