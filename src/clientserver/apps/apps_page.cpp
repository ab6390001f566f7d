#include "clientserver/apps/apps_page.hpp"

#include "jsonx/writer.hpp"

namespace clientserver {

boost::json::object AppsPage::ToJSON() const {
  boost::json::object o;
  o["apps"] = jsonx::ArrayOf(Apps, [](const SourceAppDTO& a) { return a.ToJSON(); });
  o["pagination"] = pagination::ToJSON(Pagination);
  return o;
}

AppsPage NewAppsPage(std::vector<SourceAppDTO> apps, pagination::Response page) {
  return AppsPage{std::move(apps), page};
}

}  // namespace clientserver
