// JSON text as programs built on UTF-16 strings write it: a "\uXXXX" escape of a lone surrogate
// (a leading one without the trailing one after it, or a trailing one alone) is grammatical JSON
// that names no character. The filter rewrites each such escape to "\uFFFD" before the parser
// sees it, so the text reads with U+FFFD in its place, as invalid UTF-8 does. Every other byte
// passes unchanged and the text keeps its length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace jsonx {

class LoneSurrogateFilter {
 public:
  // Takes the next bytes of the text and returns the settled ones: all of them but an escape at
  // the end that the bytes still to come decide (at most 12 bytes are held back). The view is
  // valid until the next call.
  std::string_view Feed(std::string_view bytes);
  // The bytes held back, settled as the end of the text.
  std::string_view Finish();

 private:
  // Rewrites the lone surrogates of pending_ and returns how many of its bytes are settled.
  size_t Settle(bool at_end);

  std::string pending_;
  size_t settled_ = 0;      // bytes of pending_ handed out by the last call
  bool in_string_ = false;  // at the first unsettled byte
};

}  // namespace jsonx
