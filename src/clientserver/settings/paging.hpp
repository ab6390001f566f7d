// Paging of list requests with the user's stored default page size.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/context.hpp"
#include "clientserver/server.hpp"
#include "http/request.hpp"
#include "pagination/pagination.hpp"

namespace clientserver {

// The user's default page size: the stored "default_page_size" (trimmed decimal), through
// pagination::ClampPageSize(value, fallback, max); the fallback when none is stored or the read
// fails.
int64_t clientDefaultPageSize(Server& s, const base::Context& ctx, std::string_view user,
                              int64_t fallback, int64_t max);

// "page" and "pageSize" of the request; a missing or unusable "pageSize" gives the acting
// user's default page size (fallback 24), and the size is at most max.
pagination::Params clientPageParams(Server& s, const http::Request& r, int64_t max);

}  // namespace clientserver
