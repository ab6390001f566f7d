/*
 * Checks the arithmetic behind paged lists: limiting the page size, reading page and size from a
 * query, and working out the offset, the page count and the JSON form. Most tests are tables of
 * inputs and expected results. Unusable query values fall back to defaults instead of failing, and
 * values near the int64_t limits must not wrap around.
 */
#include "pagination/pagination.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "jsonx/encode.hpp"

namespace pagination {
namespace {

// The map is moved into the returned function, so the lookup stays valid after the argument is
// gone. A missing name gives nullopt, which differs from a name with empty text.
QueryLookup Query(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(ClampPageSize, TwoArgumentRule) {
  // A size below 1 becomes 24, and a maximum below 24 acts as 24: with a maximum of 10, size 50
  // gives 24 and size 20 stays 20.
  struct Case {
    int64_t size, max, want;
  } cases[] = {
      {0, 100, 24}, {-5, 100, 24}, {10, 100, 10}, {100, 100, 100},  {101, 100, 100},
      {50, 10, 24}, {20, 10, 20},  {1, 10, 1},    {1000, 500, 500},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClampPageSize(c.size, c.max), c.want) << c.size << " max " << c.max;
  }
}

TEST(ClampPageSize, FallbackRule) {
  // A fallback below 1 becomes 24, and the limit is the larger of maximum and fallback: 300 with
  // fallback 200 and maximum 100 gives 200, while 150 with fallback 50 gives 100.
  struct Case {
    int64_t value, fallback, max, want;
  } cases[] = {
      {0, 0, 100, 24},     {-1, 30, 100, 30}, {0, 200, 100, 200}, {300, 200, 100, 200},
      {150, 50, 100, 100}, {99, 50, 100, 99}, {30, 0, 10, 24},    {5, -7, 10, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClampPageSize(c.value, c.fallback, c.max), c.want)
        << c.value << " fallback " << c.fallback << " max " << c.max;
  }
  // Without a fallback both rules agree.
  for (int64_t max : {-3, 0, 10, 24, 25, 100, 500}) {
    for (int64_t v : {std::numeric_limits<int64_t>::min(), int64_t{-1}, int64_t{0}, int64_t{1},
                      int64_t{23}, int64_t{24}, int64_t{25}, int64_t{99}, int64_t{100},
                      int64_t{101}, std::numeric_limits<int64_t>::max()}) {
      EXPECT_EQ(ClampPageSize(v, 0, max), ClampPageSize(v, max)) << v << " max " << max;
    }
  }
}

TEST(FromQuery, PageAndPageSize) {
  // Here the maximum also cuts the default, unlike in ClampPageSize: a default of 250 with maximum
  // 100 gives 100. A page number too large for int64_t counts as unreadable and gives page 1,
  // while the largest one that fits is kept.
  struct Case {
    std::map<std::string, std::string> query;
    int64_t default_size, max_size;
    int64_t want_page, want_size;
  } cases[] = {
      {{}, 24, 100, 1, 24},
      {{{"page", "3"}, {"pageSize", "10"}}, 24, 100, 3, 10},
      {{{"page", "0"}}, 24, 100, 1, 24},
      {{{"page", "-3"}}, 24, 100, 1, 24},
      {{{"page", "two"}}, 24, 100, 1, 24},
      {{{"page", " 2"}}, 24, 100, 1, 24},  // not trimmed
      {{{"page", "+2"}}, 24, 100, 2, 24},  // a leading sign is part of the number
      {{{"page", "99999999999999999999"}}, 24, 100, 1, 24},
      {{{"page", "9223372036854775807"}}, 24, 100, std::numeric_limits<int64_t>::max(), 24},
      {{{"pageSize", "0"}}, 30, 100, 1, 30},
      {{{"pageSize", "ten"}}, 30, 100, 1, 30},
      {{{"pageSize", "-4"}}, 30, 100, 1, 30},
      {{{"pageSize", "1000"}}, 24, 100, 1, 100},
      {{{"pageSize", "1000"}}, 24, 500, 1, 500},
      {{}, 0, 10, 1, 10},  // starting size 24 is cut to the maximum
      {{}, 0, 100, 1, 24},
      {{}, 250, 100, 1, 100},
      {{{"pageSize", "7"}}, 0, 10, 1, 7},
  };
  for (const auto& c : cases) {
    Params p = FromQuery(Query(c.query), c.default_size, c.max_size);
    std::string label;
    for (const auto& [k, v] : c.query) label += k + "=" + v + " ";
    EXPECT_EQ(p.Page, c.want_page) << label;
    EXPECT_EQ(p.PageSize, c.want_size) << label;
  }
}

TEST(Params, OffsetSaturates) {
  EXPECT_EQ((Params{1, 24}.Offset()), 0);
  // A page below 1 must not give a negative offset.
  EXPECT_EQ((Params{0, 24}.Offset()), 0);
  EXPECT_EQ((Params{2, 24}.Offset()), 24);
  EXPECT_EQ((Params{5, 100}.Offset()), 400);
  // The offset is (page - 1) * size, so page 5 of 100 starts at 400. Here the product would
  // overflow and is held at the maximum; with size 1 below it still fits and stays exact.
  EXPECT_EQ((Params{std::numeric_limits<int64_t>::max(), 100}.Offset()),
            std::numeric_limits<int64_t>::max());
  EXPECT_EQ((Params{std::numeric_limits<int64_t>::max(), 1}.Offset()),
            std::numeric_limits<int64_t>::max() - 1);
}

TEST(Params, Response) {
  // The page count rounds up, so 25 items at 24 need 2 pages. A size of 0 or a negative total
  // gives 0 pages, with no division by zero.
  struct Case {
    int64_t page, size, total, want_pages;
  } cases[] = {
      {1, 24, 25, 2},
      {1, 24, 24, 1},
      {1, 24, 0, 0},
      {3, 24, 30, 2},
      {1, 0, 10, 0},
      {1, 24, -1, 0},
      {1, 1, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()},
  };
  for (const auto& c : cases) {
    Response r = Params{c.page, c.size}.Response(c.total);
    // The requested page is returned as given even past the end: page 3 stays 3 although 30 items
    // at 24 fill only 2 pages.
    EXPECT_EQ(r.Page, c.page);
    EXPECT_EQ(r.PageSize, c.size);
    EXPECT_EQ(r.TotalItems, c.total);
    EXPECT_EQ(r.TotalPages, c.want_pages) << c.total << "/" << c.size;
  }
}

TEST(Response, JSONMembersInOrder) {
  Response r = Params{3, 24}.Response(25);
  // Comparing the encoded text pins the member names and their order, which a comparison of parsed
  // values would not.
  EXPECT_EQ(jsonx::Encode(ToJSON(r)), R"({"page":3,"pageSize":24,"totalItems":25,"totalPages":2})");
}

}  // namespace
}  // namespace pagination
