// The catalogue spool: a temporary file that holds a fetched catalogue's apps from the fetch
// until the save has written them, so that a catalogue waiting for its save, or being saved,
// is not held in memory. It lives beside the database (on its disk, not in a memory-backed
// temporary directory), readable by the service's user only, and leaves no name behind: the
// file has none from the start, or loses it as soon as it is made, and goes with its last
// handle.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace clientserver {

// Detail of every spool error (kind Io), telling it apart from the errors of the body it holds.
struct feedSpoolFailure {};

class feedSpool {
 public:
  // A new, empty spool in `dir`.
  static base::Result<std::shared_ptr<feedSpool>> Create(const std::string& dir);
  ~feedSpool();
  feedSpool(const feedSpool&) = delete;
  feedSpool& operator=(const feedSpool&) = delete;

  // Appends bytes at the end (buffered until Flush or a full buffer).
  base::Status Append(std::string_view bytes);
  // The bytes appended so far: the offset of the next Append.
  uint64_t Size() const { return size_; }
  // Writes out what is buffered; Read sees only what was flushed.
  base::Status Flush();
  // Hands the bytes [begin, end) to `each` in pieces, in order; stops at the first error.
  base::Status Read(uint64_t begin, uint64_t end,
                    const std::function<base::Status(std::string_view)>& each) const;

 private:
  explicit feedSpool(int fd) : fd_(fd) {}
  base::Status WriteOut(std::string_view bytes);

  int fd_;
  std::string buffer_;
  uint64_t size_ = 0;     // appended
  uint64_t written_ = 0;  // flushed
};

// The directory for spools of the configured database: beside its file, else the system's
// temporary directory (an in-memory database).
std::string feedSpoolDir(std::string_view db_dsn);

}  // namespace clientserver
