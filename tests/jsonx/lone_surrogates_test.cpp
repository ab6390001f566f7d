// Lone surrogate escapes, as programs built on UTF-16 strings write them, read as U+FFFD: which
// escapes are rewritten, which stay, and the same result however the text is cut into pieces.
#include "jsonx/lone_surrogates.hpp"

#include <gtest/gtest.h>

#include <string>

namespace jsonx {
namespace {

TEST(LoneSurrogateFilter, LoneSurrogatesBecomeTheReplacementCharacter) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {R"(["\ud83d"])", R"(["\uFFFD"])"},
      {R"(["a\ud83dz"])", R"(["a\uFFFDz"])"},
      {R"(["\ude00"])", R"(["\uFFFD"])"},
      {R"(["\ud83d\ude00"])", R"(["\ud83d\ude00"])"},  // a pair stays
      {R"(["\uD83D\uDE00"])", R"(["\uD83D\uDE00"])"},
      {R"(["\ud83d\ud83d\ude00"])", R"(["\uFFFD\ud83d\ude00"])"},
      {R"(["\ud83d\n\ude00"])", R"(["\uFFFD\n\uFFFD"])"},
      {R"({"\udbff":"\u00e9"})", R"({"\uFFFD":"\u00e9"})"},        // names too; others unchanged
      {R"(["\\ud83d","\"\ud83d"])", R"(["\\ud83d","\"\uFFFD"])"},  // escaped backslash, quote
      {R"(["\ud83d)", R"(["\uFFFD)"},  // cut short: still rewritten, the parser refuses the rest
      {R"(["\u12"])", R"(["\u12"])"},
      {R"([1, \ud83d])", R"([1, \ud83d])"},  // outside a string: the parser's error
  };
  for (const auto& c : cases) {
    LoneSurrogateFilter whole;
    std::string got(whole.Feed(c.in));
    got += whole.Finish();
    EXPECT_EQ(got, c.out) << c.in;
    LoneSurrogateFilter bytes;
    std::string pieces;
    for (char ch : c.in) pieces += bytes.Feed(std::string_view(&ch, 1));
    pieces += bytes.Finish();
    EXPECT_EQ(pieces, c.out) << c.in << " (byte by byte)";
  }
}

}  // namespace
}  // namespace jsonx
