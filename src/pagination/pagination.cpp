/*
 * Does the arithmetic of paged lists: FromQuery turns query text into Params, whose Offset and
 * Response give the items to skip and the record that ToJSON writes.
 */
#include "pagination/pagination.hpp"

#include <algorithm>
#include <limits>

#include "base/strings.hpp"

namespace pagination {

boost::json::object ToJSON(const Response& r, boost::json::storage_ptr sp) {
  boost::json::object o(std::move(sp));
  o.reserve(4);
  o["page"] = r.Page;
  o["pageSize"] = r.PageSize;
  o["totalItems"] = r.TotalItems;
  o["totalPages"] = r.TotalPages;
  return o;
}

int64_t Params::Offset() const {
  // Also keeps Page - 1 from overflowing at the smallest 64-bit value. Page 3 of size 24 goes on
  // and gives 48.
  if (Page <= 1 || PageSize <= 0) return 0;
  int64_t out = 0;
  if (__builtin_mul_overflow(PageSize, Page - 1, &out)) return std::numeric_limits<int64_t>::max();
  return out;
}

Response Params::Response(int64_t total) const {
  pagination::Response r;
  r.Page = Page;
  r.PageSize = PageSize;
  r.TotalItems = total;
  // Rounds up without adding to total first, which could overflow: 49 items at 24 a page give 2 +
  // 1 = 3 pages, and an empty list keeps 0.
  if (total > 0 && PageSize > 0) r.TotalPages = total / PageSize + (total % PageSize != 0 ? 1 : 0);
  return r;
}

int64_t ClampPageSize(int64_t size, int64_t max) {
  if (size <= 0) return kDefaultPageSize;
  return std::min(size, std::max(max, kDefaultPageSize));
}

int64_t ClampPageSize(int64_t value, int64_t fallback, int64_t max) {
  const int64_t d = fallback > 0 ? fallback : kDefaultPageSize;
  const int64_t ceiling = std::max(max, d);
  if (value <= 0) return d;
  if (value > ceiling) return ceiling;
  return value;
}

Params FromQuery(const QueryLookup& query, int64_t default_size, int64_t max_size) {
  Params p;
  p.Page = 1;
  if (auto text = query("page")) {
    if (auto n = base::ParseInt64(*text); n && *n >= 1) p.Page = *n;
  }
  int64_t size = ClampPageSize(default_size, max_size);
  if (auto text = query("pageSize")) {
    if (auto n = base::ParseInt64(*text); n && *n > 0) size = *n;
  }
  // ClampPageSize can return more than max_size: a default of 50 with a maximum of 10 gives 24
  // there and 10 here.
  p.PageSize = std::min(size, max_size);
  return p;
}

}  // namespace pagination
