// The update queue: installs newer catalogue versions of a user's installed apps one after
// another while holding the user's install slot, publishing its progress for the status route
// and stopping before the next app when cancelled. Outcomes, failures included, are statuses of
// the result, never errors.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "clientserver/frame/respond.hpp"
#include "clientserver/installs/install_coordinator.hpp"
#include "clientserver/installs/update_candidates.hpp"
#include "clientserver/server.hpp"
#include "http/request.hpp"
#include "jsonx/object_reader.hpp"

namespace clientserver {

// A mirror choice for the apps of one source.
struct UpdateQueueMirrorOverrideDTO {
  int64_t SourceID = 0;
  std::string DownloadMirrorID{};
  std::string RawMirrorID{};

  boost::json::object ToJSON() const;
};

// The body of the run route and the argument of a run.
struct UpdateQueueRequestDTO {
  std::vector<UpdateQueueMirrorOverrideDTO> MirrorOverrides{};
  // Absent (or null): every installed app is considered; a list, an empty one included: only
  // these.
  std::optional<std::vector<UpdateQueueCandidateDTO>> Candidates{};
  // Never read from or written to JSON: only the scheduler's runs respect the per-app switches.
  bool RespectAutoUpdatePolicy = false;

  // The lists left out when empty.
  boost::json::object ToJSON() const;
  static base::Status Read(const boost::json::value& v, UpdateQueueRequestDTO& out);
};

// One run for the user, to its end; any slot it took is released when it returns. Its reads and
// installs run under the service's context: when `ctx` ends (the browser leaves, the scheduler
// stops) or the service's stop begins, the run ends as a cancel ends it, the app under way
// finishing and being recorded as it ended. An app whose platform task ends in an error status
// is "failed".
UpdateQueueResultDTO RunUpdateQueueWithOptions(Server& s, const base::Context& ctx,
                                               std::string_view user,
                                               const UpdateQueueRequestDTO& request);

// Marks the user's running queue cancelled (it stops before its next app); "update queue is not
// running" without one. The platform task of the install under way, when it can be told (the
// one unfinished task of the user that the run did not know before), is recorded on the queue's
// operation and cancelled on the platform; that call's error is returned.
base::Status CancelUpdateQueue(Server& s, const base::Context& ctx, std::string_view user);

// "POST /api/client/v1/updates/run": 200 with the result whatever its status; 400
// "INVALID_JSON"; 400 "INVALID_UPDATE_CANDIDATE"; 502 "NIMBRO_SDK_UNAVAILABLE" for a user id
// that cannot be sent to the platform; 503 "SERVICE_STOPPING" once the service's stop has begun.
// The body is read unless its length is 0 (also when the request declares none).
apiResponse handleRunUpdateQueue(Server& s, http::Request& r);
// "GET /api/client/v1/updates/run": 200 with the running queue's last progress; 404
// "UPDATE_QUEUE_NOT_RUNNING".
apiResponse handleGetUpdateQueue(Server& s, http::Request& r);
// "DELETE /api/client/v1/updates/run": 200 {"status": "cancelling"}; 409
// "UPDATE_QUEUE_NOT_RUNNING".
apiResponse handleCancelUpdateQueue(Server& s, http::Request& r);

}  // namespace clientserver
