// AppsPage: one page of the apps list, {"apps": [...], "pagination": {...}}.
#pragma once

#include <boost/json/object.hpp>
#include <vector>

#include "clientserver/apps/source_app_dto.hpp"
#include "pagination/pagination.hpp"

namespace clientserver {

struct AppsPage {
  std::vector<SourceAppDTO> Apps;
  pagination::Response Pagination;

  // "apps" is [] for an empty page, never null.
  boost::json::object ToJSON(boost::json::storage_ptr sp = {}) const;
};

AppsPage NewAppsPage(std::vector<SourceAppDTO> apps, pagination::Response page);

}  // namespace clientserver
