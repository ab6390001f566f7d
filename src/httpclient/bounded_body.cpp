/*
 * Turns a response body into size-limited bytes or a single JSON value. sourceResponseBody picks a
 * reader that undoes the content encoding; when that reader is passed on to readLimitedBody or
 * decodeLimitedJSON, the limit counts decoded bytes. The Reader form of decodeLimitedJSON collects
 * the bytes first, then parses them through the string_view form.
 */
#include "httpclient/bounded_body.hpp"

#include <algorithm>
#include <boost/json/parser.hpp>
#include <limits>
#include <vector>

#include "base/strings.hpp"
#include "base/try.hpp"
#include "httpclient/brotli_reader.hpp"
#include "httpclient/errors.hpp"
#include "httpclient/gzip_reader.hpp"

namespace httpclient {
namespace {

constexpr size_t kReadStep = 32 * 1024;

// Passes reads through to a reader it does not own (the undecoded body).
class BorrowedReader : public Reader {
 public:
  explicit BorrowedReader(Reader& src) : src_(src) {}
  base::Result<size_t> Read(char* buf, size_t n) override { return src_.Read(buf, n); }

 private:
  // Must outlive this object, so the response body has to stay alive while the reader is used.
  Reader& src_;
};

bool IsJSONSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

boost::json::parse_options ParseOptions() {
  boost::json::parse_options opts;
  opts.max_depth = 1000;
  // Parsed strings may therefore hold bytes that are not valid UTF-8.
  opts.allow_invalid_utf8 = true;
  return opts;
}

}  // namespace

base::Result<std::string> readLimitedBody(Reader& body, int64_t limit) {
  if (limit < 0) limit = 0;
  // One byte past the limit tells a full body from an oversized one: with limit 10, a 10-byte body
  // ends on a read of 0, while an 11th byte fills the cap and fails.
  const uint64_t cap = static_cast<uint64_t>(limit) + 1;
  std::string out;
  while (out.size() < cap) {
    size_t step = static_cast<size_t>(std::min<uint64_t>(kReadStep, cap - out.size()));
    size_t at = out.size();
    out.resize(at + step);
    auto n = TRY(body.Read(out.data() + at, step));
    out.resize(at + n);
    if (n == 0) return out;
  }
  return base::Fail(newResponseTooLargeError(limit));
}

base::Result<std::string> readLimitedBody(std::string_view body, int64_t limit) {
  BytesReader reader(body);
  return readLimitedBody(reader, limit);
}

base::Result<boost::json::value> decodeLimitedJSON(Reader& body, int64_t limit) {
  auto bytes = TRY(readLimitedBody(body, limit));
  return decodeLimitedJSON(std::string_view(bytes), std::numeric_limits<int64_t>::max());
}

base::Result<boost::json::value> decodeLimitedJSON(std::string_view body, int64_t limit) {
  // A negative limit refuses even an empty body here, whereas readLimitedBody treats it as 0.
  if (limit < 0 || body.size() > static_cast<uint64_t>(limit)) {
    return base::Fail(newResponseTooLargeError(limit < 0 ? 0 : limit));
  }
  boost::json::parser first({}, ParseOptions());
  boost::system::error_code ec;
  size_t used = first.write_some(body.data(), body.size(), ec);
  if (ec) return base::Fail(base::ErrorKind::Protocol, ec.message());
  boost::json::value value = first.release();

  std::string_view rest = body.substr(used);
  while (!rest.empty() && IsJSONSpace(rest.front())) rest.remove_prefix(1);
  if (rest.empty()) return value;
  // The call fails either way; this parse only chooses the message: "{} {}" gets the plain one,
  // "{} x" adds the parser's reason.
  boost::json::parser second({}, ParseOptions());
  second.write_some(rest.data(), rest.size(), ec);
  if (ec) {
    return base::Fail(base::ErrorKind::Protocol,
                      "response must contain one JSON value: " + ec.message());
  }
  return base::Fail(base::ErrorKind::Protocol, "response must contain one JSON value");
}

base::Result<std::unique_ptr<Reader>> sourceResponseBody(Response& response) {
  std::string joined = base::Join(response.headers.Values("Content-Encoding"), ",");
  std::string encoding = base::ToLowerASCII(base::TrimSpace(joined));
  auto unsupported = [&] {
    return base::Fail(base::ErrorKind::Protocol,
                      "unsupported source content encoding " + base::Quote(encoding));
  };
  // Repeated headers were joined above, so "gzip" and "br" become "gzip,br" and are refused like
  // any stacked encoding.
  if (base::Contains(encoding, ",")) return unsupported();
  if (encoding == "br") return std::make_unique<BrotliReader>(*response.body);
  if (encoding == "gzip") {
    auto gzip = std::make_unique<GzipReader>(*response.body, /*empty_ok=*/false);
    // Read here so that a bad header fails this call, not the caller's first read.
    TRY(gzip->ReadHeader());
    return gzip;
  }
  if (encoding.empty() || encoding == "identity") {
    return std::make_unique<BorrowedReader>(*response.body);
  }
  return unsupported();
}

}  // namespace httpclient
