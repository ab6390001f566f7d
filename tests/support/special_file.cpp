/*
 * Names the kinds of special file and creates them on disk, reporting failure through errno.
 */
#include "support/special_file.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

std::string_view KindText(SpecialFile kind) {
  switch (kind) {
    case SpecialFile::Fifo:
      return "a FIFO";
    case SpecialFile::Directory:
      return "a directory";
    case SpecialFile::Socket:
      return "a socket";
  }
  return "";
}

bool MakeSpecialFile(const std::string& path, SpecialFile kind) {
  switch (kind) {
    case SpecialFile::Fifo:
      return ::mkfifo(path.c_str(), 0600) == 0;
    case SpecialFile::Directory:
      return ::mkdir(path.c_str(), 0700) == 0;
    case SpecialFile::Socket: {
      sockaddr_un sa{};
      sa.sun_family = AF_UNIX;
      // An equal length is refused too, as the terminating NUL needs a byte: where sun_path holds
      // 108, the longest path is 107.
      if (path.size() >= sizeof sa.sun_path) {
        errno = ENAMETOOLONG;
        return false;
      }
      std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (fd < 0) return false;
      // bind creates the file, and closing the descriptor does not remove it.
      bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
      // close may overwrite errno, so bind's value is kept across it.
      int err = errno;
      ::close(fd);
      errno = err;
      return bound;
    }
  }
  return false;
}

}  // namespace testsupport
