// Files that are not regular files, made where a test wants them: what a careless hand or a
// broken tool may leave in place of a file that the service opens.
#pragma once

#include <string>
#include <string_view>

namespace testsupport {

enum class SpecialFile { Fifo, Directory, Socket };

// "a FIFO", "a directory", "a socket": how the service names each in its errors.
std::string_view KindText(SpecialFile kind);

// Makes one at path (a socket bound there and closed again, so nothing listens on it); false
// with errno set when it cannot be made.
bool MakeSpecialFile(const std::string& path, SpecialFile kind);

}  // namespace testsupport
