// The platform's enumeration values as text: the value's name, or its decimal digits for a
// number that has no name.
#pragma once

#include <string>

namespace nimbropkg {

std::string PendingTaskStatusName(int value);
std::string AppStatusName(int value);
std::string InstanceStatusName(int value);

}  // namespace nimbropkg
