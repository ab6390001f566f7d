/*
 * Joins two views of /proc by socket inode: the kernel's tables give the port of each listening
 * TCP socket, and the links under a process's fd directory show which of them it holds. Both are
 * read afresh on every call, and a process whose fd directory can't be opened gives an empty list.
 */
#include "support/listening.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

namespace testsupport {
namespace {

// The ports of the listening sockets by inode, from the kernel's tables ("0A" is LISTEN; the local
// address ends in the port in four hex digits).
std::map<std::string, uint16_t> ListeningSockets() {
  std::map<std::string, uint16_t> sockets;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode)) {
        continue;
      }
      size_t colon = local.rfind(':');
      if (state != "0A" || colon == std::string::npos) continue;
      // A local field of 0100007F:1F90 has its colon at 8, and 1F90 read as hex gives port 8080.
      sockets[inode] = static_cast<uint16_t>(std::stoul(local.substr(colon + 1), nullptr, 16));
    }
  }
  return sockets;
}

}  // namespace

std::vector<uint16_t> ListeningPorts(pid_t pid) {
  const auto sockets = ListeningSockets();
  std::set<uint16_t> ports;
  std::error_code ec;
  for (const auto& fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    auto target = std::filesystem::read_symlink(fd.path(), ec).string();
    // A descriptor may be closed between listing and reading, so a failed link is passed over.
    if (ec || !target.starts_with("socket:[") || !target.ends_with("]")) continue;
    // For socket:[12345], 14 characters long, this takes 5 from offset 8: 12345.
    auto it = sockets.find(target.substr(8, target.size() - 9));
    if (it != sockets.end()) ports.insert(it->second);
  }
  return {ports.begin(), ports.end()};
}

bool ListensOn(pid_t pid, uint16_t port) {
  auto ports = ListeningPorts(pid);
  return std::find(ports.begin(), ports.end(), port) != ports.end();
}

}  // namespace testsupport
