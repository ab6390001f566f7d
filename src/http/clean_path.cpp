/*
 * Cleans paths purely as text, without asking the file system. CleanPath keeps the segments as a
 * stack of views into its input and joins them at the end; CleanRequestPath adds the rules for the
 * root and the trailing slash. IsCleanRequestPath checks the same rules in a separate scan, so a
 * change to one must be matched in the other.
 */
#include "http/clean_path.hpp"

#include <vector>

namespace http {

std::string CleanPath(std::string_view p) {
  if (p.empty()) return ".";
  bool rooted = p.front() == '/';
  std::vector<std::string_view> parts;
  size_t dotdots = 0;  // leading ".." kept for an unrooted path
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view seg = p.substr(i, j - i);
    i = j + 1;
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      // Entries beyond the first dotdots are real names that ".." may cancel: "a/../.." gives
      // "..", while "/a/../.." stops at "/", since a rooted path never keeps "..".
      if (parts.size() > dotdots) {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(seg);
        ++dotdots;
      }
      continue;
    }
    parts.push_back(seg);
  }
  std::string out;
  if (rooted) out.push_back('/');
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out.push_back('/');
    out.append(parts[k]);
  }
  if (out.empty()) return ".";
  return out;
}

std::string CleanRequestPath(std::string_view p) {
  if (p.empty()) return "/";
  std::string rooted;
  if (p.front() != '/') {
    rooted = "/";
    rooted.append(p);
    // p now views the local string, which therefore has to live until the last use of p below.
    p = rooted;
  }
  // CleanPath drops the trailing slash, so the test that follows looks at p, the uncleaned text.
  std::string out = CleanPath(p);
  // Keep a trailing slash, except for the root itself.
  if (p.back() == '/' && out != "/") out.push_back('/');
  return out;
}

bool IsCleanRequestPath(std::string_view p) {
  if (p.empty() || p.front() != '/') return false;
  size_t i = 1;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view seg = p.substr(i, j - i);
    if (seg == "." || seg == "..") return false;
    // An empty segment is only allowed as the trailing slash (or the root itself).
    if (seg.empty() && j != p.size()) return false;
    i = j + 1;
  }
  return true;
}

}  // namespace http
