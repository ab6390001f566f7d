// The standard log: standard error, each line prefixed "YYYY/MM/DD HH:MM:SS " in local time.
#pragma once

#include <string_view>

namespace base {

void LogLine(std::string_view message);

}  // namespace base
