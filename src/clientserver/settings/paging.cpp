/*
 * Works out the paging of a list request, using the user's stored page size as the default when
 * the query does not settle it. The stored text is parsed and clamped first, then handed to the
 * query parser together with the upper limit.
 */
#include "clientserver/settings/paging.hpp"

#include "clientserver/frame/user.hpp"
#include "clientserver/settings/settings.hpp"
#include "clientserver/settings/settings_store.hpp"

namespace clientserver {

int64_t clientDefaultPageSize(Server& s, const base::Context& ctx, std::string_view user,
                              int64_t fallback, int64_t max) {
  auto size = parseIntSetting(clientSetting(s, ctx, user, kSettingDefaultPageSize));
  return pagination::ClampPageSize(size.value_or(fallback), fallback, max);
}

pagination::Params clientPageParams(Server& s, const http::Request& r, int64_t max) {
  int64_t default_size =
      clientDefaultPageSize(s, r.ctx, currentUserID(r), pagination::kDefaultPageSize, max);
  return pagination::FromQuery(
      [&r](std::string_view name) -> std::optional<std::string> {
        // With a repeated parameter, the first one in query order wins.
        for (const auto& [k, v] : r.Query()) {
          if (k == name) return v;
        }
        return std::nullopt;
      },
      default_size, max);
}

}  // namespace clientserver
