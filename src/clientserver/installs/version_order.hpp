// The order of version texts used by updates, the same as the web client's: numeric, part by
// part, when both texts read as numbers; otherwise text order with runs of digits ordered by
// value and without regard to case.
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
// readings are compared part by part (a missing part counts 0). When either text has none, each
// is trimmed and one leading "v" or "V" dropped: they are equal when either is then empty or
// both are the same text, else compared by naturalVersionOrder.
int compareUpdateVersions(std::string_view a, std::string_view b);

// Text order in which runs of ASCII digits compare by value (leading zeros aside) and everything
// else compares lower-cased, piece by piece; a text that runs out first is the lower.
int naturalVersionOrder(std::string_view a, std::string_view b);

}  // namespace clientserver
