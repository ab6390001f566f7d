/*
 * Decodes gzip with zlib as a pull stream that alternates between member header and member data.
 * Fill supplies compressed bytes, ReadHeader consumes a header, and Read inflates data into the
 * caller's buffer, starting another member when one ends and input remains. The phase flags and
 * leftover input persist between calls, and the first failure is kept in error_ for later ones.
 */
#include "httpclient/gzip_reader.hpp"

#include <zlib.h>

#include <algorithm>

#include "base/try.hpp"

namespace httpclient {
namespace {
constexpr size_t kInputSize = 32 * 1024;
}  // namespace

// zlib keeps a pointer to head and writes to it during inflate, so it must stay at one address;
// the heap allocation ensures that.
struct GzipReader::State {
  z_stream z{};
  gz_header head{};
  bool initialized = false;
};

GzipReader::GzipReader(Reader& src, bool empty_ok)
    : src_(&src), empty_ok_(empty_ok), z_(std::make_unique<State>()) {
  in_.resize(kInputSize);
  // 16 + MAX_WBITS: gzip framing only.
  z_->initialized = inflateInit2(&z_->z, 16 + MAX_WBITS) == Z_OK;
  if (z_->initialized) inflateGetHeader(&z_->z, &z_->head);
}

// Moving the unique_ptr leaves the object where it is, so src_, set by the delegated constructor,
// stays valid.
GzipReader::GzipReader(std::unique_ptr<Reader> src, bool empty_ok) : GzipReader(*src, empty_ok) {
  owned_ = std::move(src);
}

GzipReader::~GzipReader() {
  if (z_->initialized) inflateEnd(&z_->z);
}

base::Error GzipReader::Fail(std::string message) {
  error_ = base::Error(base::ErrorKind::Protocol, std::move(message));
  return *error_;
}

base::Result<bool> GzipReader::Fill() {
  auto n = src_->Read(in_.data(), in_.size());
  if (!n) {
    error_ = n.error();
    return base::Fail(n.error());
  }
  if (*n == 0) return false;
  seen_input_ = true;
  z_->z.next_in = reinterpret_cast<Bytef*>(in_.data());
  z_->z.avail_in = static_cast<uInt>(*n);
  return true;
}

base::Status GzipReader::ReadHeader() {
  if (error_) return base::Fail(*error_);
  if (!z_->initialized) return base::Fail(Fail("gzip: cannot initialise decoder"));
  unsigned char scratch[64];
  while (in_header_ && !finished_) {
    if (z_->z.avail_in == 0) {
      auto more = TRY(Fill());
      if (!more) {
        if (!seen_input_ && empty_ok_) {
          finished_ = true;
          return base::Ok();
        }
        return base::Fail(Fail("gzip: unexpected EOF"));
      }
    }
    // Z_BLOCK makes inflate stop at the end of the header, before any data.
    z_->z.next_out = scratch;
    z_->z.avail_out = sizeof scratch;
    int rc = inflate(&z_->z, Z_BLOCK);
    // Z_BUF_ERROR only means no progress was possible; the loop then fetches more input.
    if (rc != Z_OK && rc != Z_BUF_ERROR) return base::Fail(Fail("gzip: invalid header"));
    if (z_->head.done == 1) in_header_ = false;
  }
  return base::Ok();
}

base::Status GzipReader::StartMember() {
  // The reset keeps next_in and avail_in, so bytes already read past the last member's end start
  // this one. It also drops the header registration, which is therefore made again.
  inflateReset(&z_->z);
  z_->head = gz_header{};
  inflateGetHeader(&z_->z, &z_->head);
  member_ended_ = false;
  in_header_ = true;
  return ReadHeader();
}

base::Result<size_t> GzipReader::Read(char* buf, size_t n) {
  if (error_) return base::Fail(*error_);
  if (in_header_) {
    TRY(ReadHeader());
  }
  while (!finished_) {
    if (member_ended_) {
      // Another member may follow; the end of the source ends the body.
      if (z_->z.avail_in == 0) {
        auto more = TRY(Fill());
        if (!more) {
          finished_ = true;
          break;
        }
      }
      TRY(StartMember());
      continue;
    }
    // Inside a member the trailer is still due, so a source ending here is truncated; between
    // members, as above, it is a normal end.
    if (z_->z.avail_in == 0) {
      auto more = TRY(Fill());
      if (!more) return base::Fail(Fail("gzip: unexpected EOF"));
    }
    z_->z.next_out = reinterpret_cast<Bytef*>(buf);
    z_->z.avail_out = static_cast<uInt>(std::min<size_t>(n, 1 << 30));
    int rc = inflate(&z_->z, Z_NO_FLUSH);
    size_t produced = n - z_->z.avail_out;
    if (rc == Z_STREAM_END) {
      member_ended_ = true;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      std::string why = z_->z.msg ? z_->z.msg : "corrupt input";
      return base::Fail(Fail("gzip: " + why));
    }
    if (produced > 0) return produced;
  }
  return size_t{0};
}

}  // namespace httpclient
