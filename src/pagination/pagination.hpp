// Page and page-size parameters of paged lists, and the paging record of their answers.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pagination {

// Page size used when none (or a non-positive one) is given.
inline constexpr int64_t kDefaultPageSize = 24;

// The paging record of a list answer.
struct Response {
  int64_t Page = 0;
  int64_t PageSize = 0;
  int64_t TotalItems = 0;
  int64_t TotalPages = 0;
};

// {"page","pageSize","totalItems","totalPages"}, all always written.
boost::json::object ToJSON(const Response& r, boost::json::storage_ptr sp = {});

// A page request: page number from 1 and page size.
struct Params {
  int64_t Page = 1;
  int64_t PageSize = kDefaultPageSize;

  // Items to skip: PageSize * (Page - 1), saturating at the largest 64-bit value, so that page
  // numbers of any size never overflow.
  int64_t Offset() const;
  // The paging record for a list of `total` items (the page number is echoed even past the end).
  pagination::Response Response(int64_t total) const;
};

// Page-size rule: 0 or less gives 24; otherwise the smaller of size and max(max, 24).
int64_t ClampPageSize(int64_t size, int64_t max);

// Page-size rule with a fallback: d = fallback when above 0, else 24; the ceiling is max(max, d);
// a value of 0 or less gives d, a value above the ceiling gives the ceiling, else the value.
// ClampPageSize(value, 0, max) equals ClampPageSize(value, max).
int64_t ClampPageSize(int64_t value, int64_t fallback, int64_t max);

// First value of a query parameter, or none when it is missing.
using QueryLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Reads "page" (an integer of at least 1, else 1) and "pageSize" (an integer above 0 replaces
// ClampPageSize(default_size, max_size)); the page size is then capped at max_size. Values are
// not trimmed; a leading sign is part of the number.
Params FromQuery(const QueryLookup& query, int64_t default_size, int64_t max_size);

}  // namespace pagination
