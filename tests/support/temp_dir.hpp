// A fresh directory under /tmp for one test, removed with everything in it on destruction.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path() / name as text.
  std::string Path(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

}  // namespace testsupport
