// The text forms of time columns: written "2006-01-02 15:04:05.999999999 -0700 MST" (plus
// " m=+0.000000001" on clock readings), read back from that form and from the ISO-like forms
// that older files and other writers may hold.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/time.hpp"

namespace ent {

std::string FormatTime(const base::Time& t);

// Which read form matched; a reader of many rows tries the last form first.
enum class TimeForm {
  Stored,
  OffsetColon,
  OffsetColonT,
  NoOffset,
  NoOffsetT,
  Minutes,
  MinutesT,
  DateOnly,
  Unknown
};
std::optional<base::Time> ParseTime(std::string_view text, TimeForm* hint = nullptr);

}  // namespace ent
