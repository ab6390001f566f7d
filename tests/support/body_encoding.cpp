/*
 * Compresses test bodies and decodes them again. Both encoders pull their input from a callback
 * until it returns an empty piece, so one loop serves a string in memory as well as a generated
 * run of zeros. Decoding goes through the HTTP client's own readers and reports their errors as
 * exceptions.
 */
#include "support/body_encoding.hpp"

#include <brotli/encode.h>
#include <zlib.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "httpclient/brotli_reader.hpp"
#include "httpclient/gzip_reader.hpp"

namespace testsupport {
namespace {

// 64 KiB: the longest piece of generated zeros, and the size of the output buffers for deflating
// and decoding.
constexpr size_t kPiece = 1 << 16;

// Feeds pieces from next() (empty = end) through a gzip deflater.
std::string GzipPieces(const std::function<std::string_view()>& next) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
  // format.
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out;
  std::vector<unsigned char> buf(kPiece);
  for (;;) {
    std::string_view in = next();
    // An empty piece means the end, so a source must not return one in between.
    int flush = in.empty() ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    int rc;
    // A full output buffer may mean that more is pending, so deflate runs again until it leaves
    // room. When finishing, only Z_STREAM_END counts, as the trailer must be out too.
    do {
      z.next_out = buf.data();
      z.avail_out = static_cast<uInt>(buf.size());
      rc = deflate(&z, flush);
      out.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    if (flush == Z_FINISH) break;
  }
  deflateEnd(&z);
  return out;
}

std::string BrotliPieces(const std::function<std::string_view()>& next) {
  BrotliEncoderState* s = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
  BrotliEncoderSetParameter(s, BROTLI_PARAM_QUALITY, 5);
  std::string out;
  for (;;) {
    std::string_view in = next();
    BrotliEncoderOperation op = in.empty() ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS;
    size_t avail_in = in.size();
    auto* next_in = reinterpret_cast<const uint8_t*>(in.data());
    do {
      // With no output space offered, the encoder keeps its output inside, and it is taken from
      // there below.
      size_t avail_out = 0;
      if (!BrotliEncoderCompressStream(s, op, &avail_in, &next_in, &avail_out, nullptr, nullptr)) {
        BrotliEncoderDestroyInstance(s);
        throw std::runtime_error("brotli encoding failed");
      }
      // Size 0 asks for all the output that is ready, without a limit.
      size_t size = 0;
      const uint8_t* data = BrotliEncoderTakeOutput(s, &size);
      out.append(reinterpret_cast<const char*>(data), size);
    } while (avail_in > 0 || BrotliEncoderHasMoreOutput(s) ||
             (op == BROTLI_OPERATION_FINISH && !BrotliEncoderIsFinished(s)));
    if (op == BROTLI_OPERATION_FINISH) break;
  }
  BrotliEncoderDestroyInstance(s);
  return out;
}

// Keeps a view, not a copy: the data must outlive the returned function.
std::function<std::string_view()> Once(std::string_view data) {
  return [data, done = data.empty()]() mutable -> std::string_view {
    if (done) return {};
    done = true;
    return data;
  };
}

std::function<std::string_view()> Zeros(uint64_t n) {
  static const std::string zeros(kPiece, '\0');
  // For n = 150000 the pieces are 65536, 65536 and 18928 bytes, then an empty one that ends the
  // input. All are views of the same static block.
  return [left = n]() mutable -> std::string_view {
    size_t take = left < kPiece ? static_cast<size_t>(left) : kPiece;
    left -= take;
    return std::string_view(zeros.data(), take);
  };
}

}  // namespace

std::string GzipEncode(std::string_view data) {
  return GzipPieces(Once(data));
}
std::string BrotliEncode(std::string_view data) {
  return BrotliPieces(Once(data));
}
std::string GzipZeros(uint64_t n) {
  return GzipPieces(Zeros(n));
}
std::string BrotliZeros(uint64_t n) {
  return BrotliPieces(Zeros(n));
}

std::string DecodeBody(std::string_view coding, std::string_view body) {
  if (coding.empty()) return std::string(body);
  httpclient::BytesReader src(body);
  std::unique_ptr<httpclient::Reader> decoder;
  if (coding == "br") {
    decoder = std::make_unique<httpclient::BrotliReader>(src);
  } else if (coding == "gzip") {
    decoder = std::make_unique<httpclient::GzipReader>(src, /*empty_ok=*/false);
  } else {
    throw std::runtime_error("unknown content coding " + std::string(coding));
  }
  std::string out;
  char buf[kPiece];
  for (;;) {
    auto n = decoder->Read(buf, sizeof buf);
    if (!n) throw std::runtime_error(n.error().message());
    // A read of zero bytes is the end of the decoded body.
    if (*n == 0) return out;
    out.append(buf, *n);
  }
}

}  // namespace testsupport
