// User information hidden in the texts written about a URL.
#include "urlcode/redact.hpp"

#include <gtest/gtest.h>

namespace urlcode {
namespace {

TEST(RedactUserinfo, HidesWhatStandsBeforeTheHost) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"https://alice:pw@h.example/c.json", "https://***@h.example/c.json"},
      {"http://bob@[::1]:8080/feed?x=1", "http://***@[::1]:8080/feed?x=1"},
      {"//u:p@h/x", "//***@h/x"},
      // Only the last "@" of the authority ends it; one after the authority is the path's own.
      {"http://a@b:c@h/p@q", "http://***@h/p@q"},
      {"https://h.example/a@b?c=d@e#f@g", "https://h.example/a@b?c=d@e#f@g"},
      // Text that does not parse as a URL is hidden alike.
      {"http://us er:p w@h e/", "http://***@h e/"},
      {"https://h.example/", "https://h.example/"},
      {"h.example/a@b", "h.example/a@b"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(RedactUserinfo(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace urlcode
