/*
 * Puts a page of app records and its paging figures into one JSON object, passing the caller's
 * storage to the nested values so that they share it.
 */
#include "clientserver/apps/apps_page.hpp"

#include "jsonx/writer.hpp"

namespace clientserver {

boost::json::object AppsPage::ToJSON(boost::json::storage_ptr sp) const {
  boost::json::object o(sp);
  o["apps"] = jsonx::ArrayOf(
      Apps, [&sp](const SourceAppDTO& a) { return a.ToJSON(sp); }, sp);
  o["pagination"] = pagination::ToJSON(Pagination, sp);
  return o;
}

AppsPage NewAppsPage(std::vector<SourceAppDTO> apps, pagination::Response page) {
  return AppsPage{std::move(apps), page};
}

}  // namespace clientserver
