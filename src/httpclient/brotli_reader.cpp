/*
 * Decodes a Brotli body as a pull stream: Read runs the decoder over the input buffer and refills
 * it from the source only when the decoder has used it up. The decoder, its input position and the
 * buffered bytes persist between calls, so a piece may end anywhere in the compressed data. The
 * first failure is kept in error_ and returned by later reads.
 */
#include "httpclient/brotli_reader.hpp"

#include <brotli/decode.h>

namespace httpclient {
namespace {
constexpr size_t kInputSize = 32 * 1024;
}  // namespace

struct BrotliReader::State {
  BrotliDecoderState* decoder = nullptr;
  const uint8_t* next_in = nullptr;
  size_t avail_in = 0;
};

BrotliReader::BrotliReader(Reader& src) : src_(&src), state_(std::make_unique<State>()) {
  in_.resize(kInputSize);
  state_->decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  state_->next_in = reinterpret_cast<const uint8_t*>(in_.data());
}

BrotliReader::~BrotliReader() {
  if (state_->decoder) BrotliDecoderDestroyInstance(state_->decoder);
}

base::Error BrotliReader::Fail(std::string message) {
  error_ = base::Error(base::ErrorKind::Protocol, std::move(message));
  return *error_;
}

base::Result<size_t> BrotliReader::Read(char* buf, size_t n) {
  if (error_) return base::Fail(*error_);
  if (!state_->decoder) return base::Fail(Fail("brotli: cannot initialise decoder"));
  while (!finished_) {
    size_t avail_out = n;
    auto* next_out = reinterpret_cast<uint8_t*>(buf);
    BrotliDecoderResult rc = BrotliDecoderDecompressStream(
        state_->decoder, &state_->avail_in, &state_->next_in, &avail_out, &next_out, nullptr);
    size_t produced = n - avail_out;
    if (rc == BROTLI_DECODER_RESULT_ERROR) {
      return base::Fail(Fail(std::string("brotli: ") +
                             BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state_->decoder))));
    }
    // Output may come with the final result: those bytes are returned now, and the next call skips
    // the loop and returns 0.
    if (rc == BROTLI_DECODER_RESULT_SUCCESS) finished_ = true;
    if (produced > 0) return produced;
    // The decoder asks for more only once avail_in is 0, so overwriting in_ loses nothing.
    if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
      auto got = src_->Read(in_.data(), in_.size());
      if (!got) {
        error_ = got.error();
        return base::Fail(got.error());
      }
      if (*got == 0) return base::Fail(Fail("brotli: unexpected EOF"));
      state_->next_in = reinterpret_cast<const uint8_t*>(in_.data());
      state_->avail_in = *got;
    }
  }
  return size_t{0};
}

}  // namespace httpclient
