// The order of version texts used by updates: numeric, part by part, when both texts read as
// numbers; byte order of the trimmed texts otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace clientserver {

// The numeric reading of a version: trimmed; one leading "v", then one leading "V", dropped;
// cut at the first "-", then at the first "+"; split at "."; every part non-empty decimal
// digits that fit a signed 64-bit integer. None when the text has no such reading.
std::optional<std::vector<int64_t>> numericVersionParts(std::string_view v);

// -1 when a is older than b, 0 when both name the same version, +1 when a is newer. Numeric
// readings are compared part by part (a missing part counts 0); when either text has none, the
// trimmed texts are compared byte by byte (a proper prefix is older).
int compareUpdateVersions(std::string_view a, std::string_view b);

}  // namespace clientserver
