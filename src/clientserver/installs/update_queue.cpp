#include "clientserver/installs/update_queue.hpp"

#include <functional>
#include <set>
#include <unordered_map>

#include "base/strings.hpp"
#include "base/try.hpp"
#include "clientserver/apps/source_app_dto.hpp"
#include "clientserver/frame/user.hpp"
#include "clientserver/installs/install_api.hpp"
#include "clientserver/installs/install_tasks.hpp"
#include "clientserver/installs/platform_outcome.hpp"
#include "clientserver/installs/update_policy.hpp"
#include "ent/client.hpp"
#include "jsonx/object_reader.hpp"
#include "jsonx/writer.hpp"
#include "mirror/mirror.hpp"

namespace clientserver {

namespace sourceapp = ent::clientsourceapp;

namespace {

const apiError kQueueNotRunning{409, "UPDATE_QUEUE_NOT_RUNNING",
                                "No application update queue is running"};

UpdateQueueResultDTO failedRun(const base::Error& err) {
  return UpdateQueueResultDTO{.Status = "failed", .Error = err.message()};
}

UpdateQueueItemDTO queuedItem(const updateCandidate& c) {
  return UpdateQueueItemDTO{.AppID = c.App.ID,
                            .SourceID = c.App.SourceID,
                            .SourceName = c.App.Edges.Source ? c.App.Edges.Source->Name : "",
                            .PackageID = c.PackageID,
                            .AppName = c.App.Name,
                            .InstalledVersion = c.InstalledVersion,
                            .Version = c.Version.Version,
                            .Status = "queued"};
}

// The mirror of an update: the source's default for the version's URL, unless an override for
// the app's source names one for that kind of URL (an empty id then meaning no mirror).
std::string updateMirrorID(const ent::ClientSource& source, const catalogmeta::VersionDTO& v,
                           const UpdateQueueMirrorOverrideDTO& override_) {
  std::string id = defaultUpdateMirrorID(source, v);
  if (override_.SourceID != source.ID) return id;
  std::string url = base::Trim(v.UpstreamDownloadURL);
  if (url.empty()) url = base::Trim(v.DownloadURL);
  std::string kind = mirror::KindForURL(url);
  if (kind == mirror::kKindRaw) return base::Trim(override_.RawMirrorID);
  if (kind == mirror::kKindDownload) return base::Trim(override_.DownloadMirrorID);
  return id;
}

// The item failed with the text; a "FAILED" history row when the app's shape was built.
UpdateQueueItemDTO recordUpdateFailure(Server& s, std::string_view user, std::string text,
                                       const updateCandidate& c, UpdateQueueItemDTO item,
                                       const SourceAppDTO& dto) {
  item.Status = "failed";
  item.Detail = std::move(text);
  if (!dto.Name.empty()) {
    (void)recordInstallHistory(s, user, c.App, c.Version, "FAILED", dto, item.Detail);
  }
  return item;
}

// One run's view of the platform's tasks: the ids of the user's tasks that none of the run's
// installs under way started (those listed before its first install, and those its finished
// installs answered with). A cancel of the run tells the task of the install under way from
// them. None when the list could not be read.
using knownTasks = std::optional<std::set<std::string>>;

// A run ends before its next app when it is cancelled, when its caller leaves (the browser's
// request ends, the scheduler stops) and when the service's stop begins.
struct runState {
  Server& s;
  const base::Context& caller;
  std::string_view user;
  installCoordinator& coordinator;
  const installOperationHandle& op;
  knownTasks tasks;

  bool cancelled() const {
    return coordinator.isCancelled(user, op) || caller.Done() || s.stopping.Done();
  }
};

UpdateQueueItemDTO installUpdateCandidate(
    runState& run, const std::function<void(const UpdateQueueItemDTO&)>& on_running,
    const updateCandidate& c, const UpdateQueueMirrorOverrideDTO& override_) {
  Server& s = run.s;
  std::string_view user = run.user;
  UpdateQueueItemDTO item = queuedItem(c);
  if (run.cancelled()) {
    item.Status = "cancelled";
    return item;
  }
  auto dto = sourceAppDTO(c.App);
  if (!dto) {
    return recordUpdateFailure(s, user, dto.error().message(), c, std::move(item), SourceAppDTO{});
  }
  auto source = c.App.Edges.SourceOrErr();
  if (!source) {
    return recordUpdateFailure(s, user, source.error().message(), c, std::move(item), *dto);
  }
  InstallRequestDTO mirror_choice{.MirrorID = updateMirrorID(**source, c.Version, override_)};
  auto url = installDownloadURL(c.App, c.Version, mirror_choice);
  if (!url) return recordUpdateFailure(s, user, url.error().message(), c, std::move(item), *dto);
  if (auto checked = checkInstallablePackage(c.Version, *url); !checked) {
    return recordUpdateFailure(s, user, checked.error().message(), c, std::move(item), *dto);
  }
  // Once asked, the platform installs to the end whatever the caller does: the call runs under
  // the service's context, and a stop waits for it and its row (cutting it only when the stop's
  // time is nearly up). A stop that began since the check above admits it no more.
  workInFlight::Token under_way = s.platformInstalls.Begin();
  if (!under_way) {
    item.Status = "cancelled";
    return item;
  }
  item.Status = "running";
  on_running(item);
  run.coordinator.installStarted(user, run.op, run.tasks);
  auto installed = s.pkg->InstallQVB(s.serviceCtx, user,
                                     InstallRequestDTO{.AppID = c.App.ID,
                                                       .Version = c.Version.Version,
                                                       .Name = dto->Name,
                                                       .PackageID = dto->PackageID,
                                                       .DownloadURL = std::move(*url),
                                                       .SHA256 = c.Version.SHA256});
  run.coordinator.installEnded(user, run.op);
  if (!installed) {
    return recordUpdateFailure(s, user, platformFailureText(s, installed.error()), c,
                               std::move(item), *dto);
  }
  if (run.tasks && !installed->TaskID.empty()) run.tasks->insert(installed->TaskID);
  if (installTaskFailed(installed->Status)) {
    return recordUpdateFailure(s, user, installTaskFailure(*installed), c, std::move(item), *dto);
  }
  item.Status = "success";
  item.Detail = installed->Detail;
  (void)recordInstallHistory(s, user, c.App, c.Version, "SUCCESS", *dto, "");
  return item;
}

// The ids of the user's platform tasks now.
knownTasks listTasks(Server& s, const base::Context& ctx, std::string_view user) {
  auto tasks = s.pkg->ListInstallTasks(ctx, user);
  if (!tasks) return std::nullopt;
  std::set<std::string> ids;
  for (const InstallTaskDTO& t : *tasks) ids.insert(t.TaskID);
  return ids;
}

// The platform task of the install that the user's queue is waiting for: the one unfinished task
// that is not among the run's known ones, recorded on the queue's operation. Empty when the queue
// waits for no install, when the tasks are unknown, or when no single task is found (the install
// then ends on its own, and the run stops before its next app).
std::string runningInstallTask(Server& s, const base::Context& ctx, std::string_view user) {
  auto others = s.installCoordinator->installOtherTasks(user);
  if (!others) return "";
  auto tasks = s.pkg->ListInstallTasks(ctx, user);
  if (!tasks) return "";
  std::string found;
  for (const InstallTaskDTO& t : *tasks) {
    if (others->contains(t.TaskID) || installTaskTerminal(t.Status)) continue;
    if (!found.empty() && found != t.TaskID) return "";
    found = t.TaskID;
  }
  if (!found.empty()) s.installCoordinator->recordTask(user, found);
  return found;
}

struct chosenCandidates {
  std::vector<updateCandidate> candidates;
  int64_t passwordRequired = 0;
};

base::Result<chosenCandidates> chooseCandidates(
    Server& s, const base::Context& ctx, std::string_view user,
    const std::vector<InstalledApplicationDTO>& installed, const UpdateQueueRequestDTO& request) {
  if (request.Candidates) {
    return chosenCandidates{
        TRY(resolveRequestedUpdateCandidates(s, ctx, user, installed, *request.Candidates)), 0};
  }
  std::vector<ent::ClientSourceApp> apps =
      TRY(s.db->ClientSourceApp()
              .Query()
              .Where(sourceapp::HasSourceWith(ent::clientsource::UserIDEQ(std::string(user))))
              .WithSource()
              .Order(ent::Asc(sourceapp::FieldName))
              .All(ctx));
  std::unordered_set<std::string> disabled;
  if (request.RespectAutoUpdatePolicy) disabled = TRY(disabledAutoUpdatePackageIDs(s, ctx, user));
  eligibleUpdatesResult eligible = eligibleUpdates(installed, apps, disabled);
  return chosenCandidates{std::move(eligible.candidates), eligible.passwordRequired};
}

std::string finalRunStatus(const UpdateQueueResultDTO& result) {
  bool cancelled = false, failed = false, succeeded = false;
  for (const UpdateQueueItemDTO& item : result.Items) {
    cancelled |= item.Status == "cancelled";
    failed |= item.Status == "failed";
    succeeded |= item.Status == "success";
  }
  if (cancelled) return "cancelled";
  if (failed) return succeeded ? "partial" : "failed";
  return result.PasswordRequired > 0 ? "partial" : "success";
}

}  // namespace

boost::json::object UpdateQueueMirrorOverrideDTO::ToJSON() const {
  return boost::json::object{
      {"sourceId", SourceID}, {"downloadMirrorId", DownloadMirrorID}, {"rawMirrorId", RawMirrorID}};
}

boost::json::object UpdateQueueRequestDTO::ToJSON() const {
  boost::json::object o;
  if (!MirrorOverrides.empty()) {
    o["mirrorOverrides"] =
        jsonx::ArrayOf(MirrorOverrides, [](const auto& m) { return m.ToJSON(); });
  }
  if (Candidates && !Candidates->empty()) {
    o["candidates"] = jsonx::ArrayOf(*Candidates, [](const auto& c) { return c.ToJSON(); });
  }
  return o;
}

base::Status UpdateQueueRequestDTO::Read(const boost::json::value& v, UpdateQueueRequestDTO& out) {
  jsonx::ObjectReader r(v);
  r.Objects<UpdateQueueMirrorOverrideDTO>(
      "mirrorOverrides", out.MirrorOverrides,
      [](jsonx::ObjectReader& m, UpdateQueueMirrorOverrideDTO& o) {
        m.Field("sourceId", o.SourceID)
            .Field("downloadMirrorId", o.DownloadMirrorID)
            .Field("rawMirrorId", o.RawMirrorID);
      });
  // Absent and null both mean "every installed app"; a list, an empty one included, only these.
  r.Custom("candidates", [&out](const boost::json::value& list) -> base::Status {
    if (list.is_null()) return base::Ok();
    boost::json::value wrapper = boost::json::object{{"candidates", list}};
    std::vector<UpdateQueueCandidateDTO> read;
    jsonx::ObjectReader inner(wrapper);
    inner.Objects<UpdateQueueCandidateDTO>("candidates", read, UpdateQueueCandidateDTO::Read);
    TRY(inner.Finish());
    out.Candidates = std::move(read);
    return base::Ok();
  });
  return r.Finish();
}

UpdateQueueResultDTO RunUpdateQueueWithOptions(Server& s, const base::Context& ctx,
                                               std::string_view user,
                                               const UpdateQueueRequestDTO& request) {
  installCoordinator& coordinator = *s.installCoordinator;
  installOperationHandle op = coordinator.begin(user, installOperationKind::queue);
  if (!op) return UpdateQueueResultDTO{.Status = "already_running"};
  installSlot slot(coordinator, std::string(user), op);
  // The run's reads and installs go on under the service's context: a caller that leaves ends
  // the run as a cancel does, before its next app, and no app is left half recorded.
  const base::Context& work = s.serviceCtx;

  auto installed = s.pkg->QueryInstalled(work, user);
  if (!installed) return failedRun(installed.error());
  auto chosen = chooseCandidates(s, work, user, *installed, request);
  if (!chosen) return failedRun(chosen.error());
  if (chosen->candidates.empty()) {
    if (chosen->passwordRequired > 0) {
      return UpdateQueueResultDTO{.Status = "requires_password",
                                  .PasswordRequired = chosen->passwordRequired};
    }
    return UpdateQueueResultDTO{.Status = "no_updates"};
  }

  UpdateQueueResultDTO result{.Status = "running", .PasswordRequired = chosen->passwordRequired};
  for (const updateCandidate& c : chosen->candidates) result.Items.push_back(queuedItem(c));
  coordinator.publish(user, op, result);

  runState run{s, ctx, user, coordinator, op, listTasks(s, work, user)};
  std::unordered_map<int64_t, UpdateQueueMirrorOverrideDTO> overrides;
  for (const UpdateQueueMirrorOverrideDTO& o : request.MirrorOverrides) overrides[o.SourceID] = o;
  for (size_t i = 0; i < chosen->candidates.size(); ++i) {
    const updateCandidate& c = chosen->candidates[i];
    if (run.cancelled()) {
      result.Items[i].Status = "cancelled";
      continue;
    }
    result.Items[i].Status = "running";
    coordinator.publish(user, op, result);
    auto it = overrides.find(c.App.SourceID);
    UpdateQueueItemDTO item = installUpdateCandidate(
        run,
        [&](const UpdateQueueItemDTO& running) {
          result.Items[i] = running;
          coordinator.publish(user, op, result);
        },
        c, it != overrides.end() ? it->second : UpdateQueueMirrorOverrideDTO{});
    result.Items[i] = std::move(item);
    coordinator.publish(user, op, result);
  }
  result.Status = finalRunStatus(result);
  coordinator.publish(user, op, result);
  return result;
}

base::Status CancelUpdateQueue(Server& s, const base::Context& ctx, std::string_view user) {
  std::string task_id = TRY(s.installCoordinator->cancelQueue(user));
  if (task_id.empty()) task_id = runningInstallTask(s, ctx, user);
  if (!task_id.empty()) TRY(s.pkg->CancelInstall(ctx, user, task_id));
  return base::Ok();
}

apiResponse handleRunUpdateQueue(Server& s, http::Request& r) {
  // Once the stop has begun no run starts: nothing is recorded or asked of the platform.
  if (s.stopping.Done()) return apiFail(serviceStopping());
  std::string user = currentUserID(r);
  if (auto refused = unsendableUser(user)) return apiFail(*refused);
  UpdateQueueRequestDTO request;
  if (r.content_length != 0) {
    TRY(readJSONBody(r, [&request](const boost::json::value& v) {
      return UpdateQueueRequestDTO::Read(v, request);
    }));
  }
  if (request.Candidates) {
    for (const UpdateQueueCandidateDTO& c : *request.Candidates) {
      if (!c.Complete()) {
        return apiFail(400, "INVALID_UPDATE_CANDIDATE", "Update candidate is incomplete");
      }
    }
  }
  return apiAnswer{200, RunUpdateQueueWithOptions(s, r.ctx, user, request).ToJSON()};
}

apiResponse handleGetUpdateQueue(Server& s, http::Request& r) {
  auto snapshot = s.installCoordinator->queueSnapshot(currentUserID(r));
  if (!snapshot) {
    return apiFail(404, "UPDATE_QUEUE_NOT_RUNNING", "No application update queue is running");
  }
  return apiAnswer{200, snapshot->ToJSON()};
}

apiResponse handleCancelUpdateQueue(Server& s, http::Request& r) {
  if (!CancelUpdateQueue(s, r.ctx, currentUserID(r))) return apiFail(kQueueNotRunning);
  return apiAnswer{200, boost::json::object{{"status", "cancelling"}}};
}

}  // namespace clientserver
