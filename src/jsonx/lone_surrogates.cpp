/*
 * Scans JSON text that arrives in chunks and overwrites the digits of unpaired surrogate escapes
 * in place. Feed and Finish share one buffer: each drops the bytes it handed out last time, then
 * has Settle scan the rest with the string state left by the call before. That state is not reset
 * at the end, so a filter serves one text.
 */
#include "jsonx/lone_surrogates.hpp"

#include <cstring>

namespace jsonx {
namespace {

// The value of four hex digits, or -1.
int Hex4(const char* p) {
  int v = 0;
  for (int k = 0; k < 4; ++k) {
    char c = p[k];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return -1;
    }
    v = v * 16 + d;
  }
  return v;
}

bool Leading(int cp) {
  return cp >= 0xD800 && cp <= 0xDBFF;
}
bool Trailing(int cp) {
  return cp >= 0xDC00 && cp <= 0xDFFF;
}

}  // namespace

std::string_view LoneSurrogateFilter::Feed(std::string_view bytes) {
  pending_.erase(0, settled_);
  pending_.append(bytes);
  settled_ = Settle(false);
  return std::string_view(pending_).substr(0, settled_);
}

std::string_view LoneSurrogateFilter::Finish() {
  pending_.erase(0, settled_);
  settled_ = Settle(true);
  return std::string_view(pending_).substr(0, settled_);
}

size_t LoneSurrogateFilter::Settle(bool at_end) {
  char* d = pending_.data();
  const size_t n = pending_.size();
  size_t i = 0;
  while (i < n) {
    if (!in_string_) {
      // Escapes occur only inside strings, so everything before the next quote is settled.
      const void* quote = std::memchr(d + i, '"', n - i);
      if (!quote) return n;
      i = static_cast<size_t>(static_cast<const char*>(quote) - d) + 1;
      in_string_ = true;
      continue;
    }
    size_t j = i;
    while (j < n && d[j] != '"' && d[j] != '\\') ++j;
    if (j == n) return n;
    if (d[j] == '"') {
      in_string_ = false;
      i = j + 1;
      continue;
    }
    // An escape at j: held back until its bytes are all there (the parser refuses one that the
    // text cuts short).
    if (j + 2 > n) return at_end ? n : j;
    if (d[j + 1] != 'u') {
      // Skipping both bytes keeps an escaped quote from ending the string and the second of two
      // backslashes from starting an escape.
      i = j + 2;
      continue;
    }
    if (j + 6 > n) return at_end ? n : j;
    int cp = Hex4(d + j + 2);
    if (cp < 0) {  // the parser's error
      i = j + 2;
      continue;
    }
    if (Leading(cp)) {
      if (j + 12 > n && !at_end) return j;
      if (j + 12 <= n && d[j + 6] == '\\' && d[j + 7] == 'u' && Trailing(Hex4(d + j + 8))) {
        i = j + 12;  // a pair
        continue;
      }
    }
    if (Leading(cp) || Trailing(cp)) std::memcpy(d + j + 2, "FFFD", 4);
    i = j + 6;
  }
  return n;
}

}  // namespace jsonx
