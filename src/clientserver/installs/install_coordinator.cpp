/*
 * Keeps at most one install operation per user in a map guarded by one mutex, and turns queue
 * state into JSON. begin claims the user's slot and hands out a handle; later calls that take the
 * handle act only while the map still holds that same operation. Around each platform install the
 * order is installStarted, recordTask, installEnded, and release or releaseTask frees the slot at
 * the end.
 */
#include "clientserver/installs/install_coordinator.hpp"

#include "jsonx/writer.hpp"

namespace clientserver {

boost::json::object UpdateQueueItemDTO::ToJSON() const {
  boost::json::object o;
  o["appId"] = AppID;
  o["sourceId"] = SourceID;
  o["sourceName"] = SourceName;
  o["packageId"] = PackageID;
  o["appName"] = AppName;
  jsonx::PutIfNotEmpty(o, "installedVersion", InstalledVersion);
  jsonx::PutIfNotEmpty(o, "version", Version);
  o["status"] = Status;
  jsonx::PutIfNotEmpty(o, "detail", Detail);
  return o;
}

boost::json::object UpdateQueueResultDTO::ToJSON() const {
  boost::json::object o;
  o["status"] = Status;
  if (!Items.empty()) {
    o["items"] = jsonx::ArrayOf(Items, [](const UpdateQueueItemDTO& i) { return i.ToJSON(); });
  }
  jsonx::PutIfNotEmpty(o, "error", Error);
  // Zero is left out, so a reader must take a missing key as none.
  if (PasswordRequired != 0) o["passwordRequired"] = PasswordRequired;
  return o;
}

std::string_view installOperationKindName(installOperationKind kind) {
  return kind == installOperationKind::manual ? "manual" : "queue";
}

std::unique_ptr<installCoordinator> newInstallCoordinator() {
  return std::make_unique<installCoordinator>();
}

// Lookup and claim happen in one step under the lock, so of two simultaneous calls for a user one
// gets the handle and the other null. The kind of the running operation makes no difference: a
// manual install blocks a queue and the reverse.
installOperationHandle installCoordinator::begin(std::string_view user, installOperationKind kind) {
  std::lock_guard lock(mu);
  auto [it, fresh] = operations.try_emplace(std::string(user));
  if (!fresh) return nullptr;
  it->second = installOperationHandle(new installOperation(kind));
  it->second->result.Status = "running";
  return it->second;
}

void installCoordinator::publish(std::string_view user, const installOperationHandle& op,
                                 const UpdateQueueResultDTO& result) {
  std::lock_guard lock(mu);
  auto it = operations.find(std::string(user));
  // A result from an operation that has lost its slot is dropped, so it cannot overwrite its
  // successor's.
  if (it == operations.end() || it->second != op) return;
  it->second->result = result;
}

std::optional<UpdateQueueResultDTO> installCoordinator::queueSnapshot(std::string_view user) const {
  std::lock_guard lock(mu);
  auto it = operations.find(std::string(user));
  if (it == operations.end() || it->second->kind != installOperationKind::queue) {
    return std::nullopt;
  }
  return it->second->result;
}

// Comparing handles makes a late or repeated release harmless: it cannot free a slot that a newer
// operation has taken since.
void installCoordinator::release(std::string_view user, const installOperationHandle& op) {
  std::lock_guard lock(mu);
  auto it = operations.find(std::string(user));
  if (it != operations.end() && it->second == op) operations.erase(it);
}

// For callers that know the platform task but hold no handle; the kind must match too.
void installCoordinator::releaseTask(std::string_view user, std::string_view task_id,
                                     installOperationKind kind) {
  std::lock_guard lock(mu);
  auto it = operations.find(std::string(user));
  if (it != operations.end() && it->second->kind == kind && it->second->taskID == task_id) {
    operations.erase(it);
  }
}

bool installCoordinator::isCancelled(std::string_view user,
                                     const installOperationHandle& op) const {
  std::lock_guard lock(mu);
  auto it = operations.find(std::string(user));
  // An operation already released reads as not cancelled, even if its flag was set.
  return it != operations.end() && it->second == op && it->second->cancelled;
}

base::Result<std::string> installCoordinator::cancelQueue(std::string_view user) {
  std::lock_guard lock(mu);
  auto it = operations.find(std::string(user));
  if (it == operations.end() || it->second->kind != installOperationKind::queue) {
    return base::Fail(base::ErrorKind::NotFound, "update queue is not running");
  }
  // Only raises the flag; the slot stays taken until it is released. The returned task id is empty
  // when no task has been recorded for the current install.
  it->second->cancelled = true;
  return it->second->taskID;
}

void installCoordinator::installStarted(std::string_view user, const installOperationHandle& op,
                                        std::optional<std::set<std::string>> other_tasks) {
  std::lock_guard lock(mu);
  auto it = operations.find(std::string(user));
  // Past this check op is the map's own entry, so writing through it under the lock is seen by the
  // other methods.
  if (it == operations.end() || it->second != op) return;
  op->installing = true;
  op->otherTasks = std::move(other_tasks);
}

void installCoordinator::installEnded(std::string_view user, const installOperationHandle& op) {
  std::lock_guard lock(mu);
  auto it = operations.find(std::string(user));
  if (it == operations.end() || it->second != op) return;
  op->installing = false;
  op->otherTasks.reset();
  // Cleared so that a queue's next install starts without the previous task's id, which
  // cancelQueue would otherwise return.
  op->taskID.clear();
}

std::optional<std::set<std::string>> installCoordinator::installOtherTasks(
    std::string_view user) const {
  std::lock_guard lock(mu);
  auto it = operations.find(std::string(user));
  // Once recordTask has stored an id such as "t1", there is nothing left to tell apart and the
  // answer is empty. It is also empty when installStarted was given no set, which differs from a
  // set with no members.
  if (it == operations.end() || !it->second->installing || !it->second->taskID.empty()) {
    return std::nullopt;
  }
  return it->second->otherTasks;
}

void installCoordinator::recordTask(std::string_view user, std::string task_id) {
  std::lock_guard lock(mu);
  auto it = operations.find(std::string(user));
  // No handle is given here, so the installing flag decides: an id that arrives outside an install
  // is dropped.
  if (it != operations.end() && it->second->installing) it->second->taskID = std::move(task_id);
}

}  // namespace clientserver
