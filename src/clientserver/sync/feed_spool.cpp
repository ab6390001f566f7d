/*
 * Buffers appended bytes in memory and moves them to an unnamed file, from which ranges are read
 * back in pieces. Appending and flushing share one write loop, which advances the flushed length
 * that bounds every read. Reads and writes pass explicit offsets, so neither depends on a shared
 * file position.
 */
#include "clientserver/sync/feed_spool.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/try.hpp"
#include "clientserver/frame/db.hpp"

namespace clientserver {
namespace {

constexpr size_t kBufferBytes = 64 * 1024;

base::Error SpoolError(std::string_view op, int err) {
  return base::Error::WithDetail(base::ErrorKind::Io,
                                 "catalogue spool: " + std::string(op) + ": " + std::strerror(err),
                                 feedSpoolFailure{});
}

// A file without a name in dir; where the file system cannot make one, a file that is unlinked
// at once.
int OpenUnnamed(const std::string& dir, int& err) {
  // Any failure here leads to the named fallback, and only the fallback's errno is reported.
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string path = (std::filesystem::path(dir) / ".catalogue-spool-XXXXXX").string();
  // mkostemp overwrites the X's in place, so it needs a writable buffer ending in a null byte.
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  fd = ::mkostemp(name.data(), O_CLOEXEC);  // made 0600
  if (fd < 0) {
    err = errno;
    return -1;
  }
  ::unlink(name.data());
  return fd;
}

}  // namespace

base::Result<std::shared_ptr<feedSpool>> feedSpool::Create(const std::string& dir) {
  int err = 0;
  int fd = OpenUnnamed(dir, err);
  if (fd < 0) return base::Fail(SpoolError("create in " + dir, err));
  return std::shared_ptr<feedSpool>(new feedSpool(fd));
}

feedSpool::~feedSpool() {
  ::close(fd_);
}

base::Status feedSpool::Append(std::string_view bytes) {
  size_ += bytes.size();
  // With 60000 bytes buffered, 10000 more would pass 65536: the 60000 are written out and the
  // 10000 start the next buffer. A piece that exactly fills the buffer stays in it.
  if (buffer_.size() + bytes.size() > kBufferBytes) {
    TRY(Flush());
    // The flush above has already emptied the buffer, so writing directly keeps the bytes in
    // order.
    if (bytes.size() >= kBufferBytes) return WriteOut(bytes);  // a large piece goes by itself
  }
  buffer_.append(bytes);
  return base::Ok();
}

base::Status feedSpool::Flush() {
  base::Status st = WriteOut(buffer_);
  buffer_.clear();
  return st;
}

base::Status feedSpool::WriteOut(std::string_view bytes) {
  while (!bytes.empty()) {
    // pwrite may take only part of the bytes; the loop goes on with the rest at the advanced
    // offset.
    ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(written_));
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(SpoolError("write", errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
    written_ += static_cast<uint64_t>(n);
  }
  return base::Ok();
}

base::Status feedSpool::Read(uint64_t begin, uint64_t end,
                             const std::function<base::Status(std::string_view)>& each) const {
  if (end > written_) return base::Fail(SpoolError("read", EINVAL));
  std::string buf(kBufferBytes, '\0');
  while (begin < end) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), end - begin));
    ssize_t n = ::pread(fd_, buf.data(), want, static_cast<off_t>(begin));
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(SpoolError("read", errno));
    }
    // End of file before `end` means the file is shorter than was written; without this check the
    // loop would never finish.
    if (n == 0) return base::Fail(SpoolError("read", EIO));
    begin += static_cast<uint64_t>(n);
    // The view points into a buffer the next read overwrites, so `each` must copy whatever it
    // keeps.
    TRY(each(std::string_view(buf.data(), static_cast<size_t>(n))));
  }
  return base::Ok();
}

std::string feedSpoolDir(std::string_view db_dsn) {
  if (auto dir = sqliteDataDir(db_dsn)) return *dir;
  std::error_code ec;
  std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  return ec ? std::string("/tmp") : tmp.string();
}

}  // namespace clientserver
