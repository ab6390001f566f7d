// Duration text such as "30m", "1h30m", "1.5s" or "-250ms".
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace base {

// An optional sign, then one or more decimal numbers, each with an optional fraction and a
// unit ("ns", "us", "µs", "μs", "ms", "s", "m", "h"), written together; a bare "0" needs no
// unit. None for other text and for values beyond the 64-bit nanosecond range.
std::optional<std::chrono::nanoseconds> ParseDuration(std::string_view s);

}  // namespace base
