// Install history: one client_install_histories row per install attempt, written once and never
// changed, and the paged history route.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/time.hpp"
#include "clientserver/frame/respond.hpp"
#include "clientserver/server.hpp"
#include "ent/clientinstallhistory/clientinstallhistory.hpp"
#include "http/request.hpp"
#include "pagination/pagination.hpp"

namespace clientserver {

// The API form of one row (every column but user_id).
struct InstallHistoryDTO {
  int64_t ID = 0;
  std::optional<int64_t> SourceID;     // left out when absent (a stored 0 is written)
  std::optional<int64_t> SourceAppID;  // left out when absent
  std::string SourceName;              // left out when empty
  std::string PackageID;
  std::string AppName;
  std::string Version;  // left out when empty
  std::string Result;
  std::string DownloadURL;  // left out when empty
  std::string SHA256;       // left out when empty
  std::string Error;        // left out when empty
  base::Time CreatedAt;     // RFC 3339 in the stored zone offset

  boost::json::object ToJSON() const;
};

InstallHistoryDTO installHistoryDTO(const ent::ClientInstallHistory& row);

// The answer of the history route.
struct HistoryPage {
  std::vector<InstallHistoryDTO> History;  // [] when empty, never null
  pagination::Response Pagination;

  boost::json::object ToJSON() const;
};
HistoryPage NewHistoryPage(std::vector<InstallHistoryDTO> items, const pagination::Params& params,
                           int64_t total);

// "GET /api/client/v1/history": the user's rows newest first, one page ("page", "pageSize": the
// user's default page size, at most 500); 500 "HISTORY_LIST_FAILED".
apiResponse handleInstallHistory(Server& s, http::Request& r);

}  // namespace clientserver
