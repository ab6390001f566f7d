/*
 * Feeds range headers and content sizes to ParseRange and checks the start and length pairs it
 * returns, or the kind of refusal. One test covers headers that select something or are empty; the
 * other uses IsNoOverlap to split refusals into ranges that miss the content and headers that are
 * malformed.
 */
#include "http/byte_range.hpp"

#include <gtest/gtest.h>

namespace http {
namespace {

TEST(ParseRange, RangesInsideTheContent) {
  struct Case {
    std::string header;
    uint64_t size;
    // Over 10 bytes, 2-5 includes both ends and becomes {2, 4}; the suffix -30 is longer than the
    // content and becomes {0, 10}.
    std::vector<std::pair<uint64_t, uint64_t>> want;  // start, length
  } cases[] = {
      {"", 10, {}},
      {"bytes=2-5", 10, {{2, 4}}},
      {"bytes=7-", 10, {{7, 3}}},
      {"bytes=-3", 10, {{7, 3}}},
      {"bytes=-30", 10, {{0, 10}}},
      {"bytes=5-100", 10, {{5, 5}}},
      {"bytes= 0-0 , 9-", 10, {{0, 1}, {9, 1}}},
      {"bytes=10-,0-1", 10, {{0, 2}}},  // a range past the end is dropped
  };
  for (const auto& c : cases) {
    auto got = ParseRange(c.header, c.size);
    ASSERT_TRUE(got) << c.header << ": " << got.error().message();
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (const auto& r : *got) ranges.emplace_back(r.start, r.length);
    EXPECT_EQ(ranges, c.want) << c.header;
  }
}

TEST(ParseRange, Refusals) {
  struct Case {
    std::string header;
    uint64_t size;
    // False also covers a number too large for uint64_t: the long run of nines is malformed, not a
    // start past the end.
    bool no_overlap;
  } cases[] = {
      {"bytes=10-", 10, true},
      {"bytes=-0", 10, true},
      // Empty content has no last bytes to give: once answered as a range of zero bytes.
      {"bytes=-10", 0, true},
      {"bytes=0-", 0, true},
      {"bytes=5-3", 10, false},
      {"bytes=x-y", 10, false},
      {"bytes=--1", 10, false},
      {"bytes=5", 10, false},
      {"items=0-1", 10, false},
      {"bytes=99999999999999999999-", 10, false},
  };
  for (const auto& c : cases) {
    auto got = ParseRange(c.header, c.size);
    ASSERT_FALSE(got) << c.header;
    EXPECT_EQ(IsNoOverlap(got.error()), c.no_overlap) << c.header;
  }
}

}  // namespace
}  // namespace http
