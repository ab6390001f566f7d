// The install coordinator: at most one running install operation per user, a single install
// ("manual") or an update-queue run ("queue"), under one lock. For a queue run it also holds the
// last published progress and the cancellation mark. Memory only: a restart frees every slot.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace clientserver {

// One app of an update-queue run.
struct UpdateQueueItemDTO {
  int64_t AppID = 0;
  int64_t SourceID = 0;
  std::string SourceName{};
  std::string PackageID{};
  std::string AppName{};
  std::string InstalledVersion{};  // left out when empty
  std::string Version{};           // left out when empty
  std::string Status{};            // "queued", "running", "success", "failed", "cancelled"
  std::string Detail{};            // left out when empty

  boost::json::object ToJSON() const;
};

// The result of an update-queue run, and its progress while it runs.
struct UpdateQueueResultDTO {
  std::string Status{};
  std::vector<UpdateQueueItemDTO> Items{};  // left out when empty
  std::string Error{};                      // left out when empty
  int64_t PasswordRequired = 0;             // left out when 0

  boost::json::object ToJSON() const;
};

enum class installOperationKind { manual, queue };
std::string_view installOperationKindName(installOperationKind kind);

// One running operation; two operations are different even when their contents are equal. Its
// members are the coordinator's, read and written only under its lock.
class installOperation {
 private:
  friend class installCoordinator;
  explicit installOperation(installOperationKind k) : kind(k) {}
  installOperationKind kind;
  std::string taskID;
  bool cancelled = false;
  UpdateQueueResultDTO result;
  // A queue's install under way, and the platform tasks that are not its own (none: unknown).
  bool installing = false;
  std::optional<std::set<std::string>> otherTasks;
};
using installOperationHandle = std::shared_ptr<installOperation>;

class installCoordinator {
 public:
  // The user's slot for a new operation (result status "running", no task id); none when the
  // user already has one, of whatever kind.
  installOperationHandle begin(std::string_view user, installOperationKind kind);
  // Replaces the operation's result with a copy, if it is still the user's current one.
  void publish(std::string_view user, const installOperationHandle& op,
               const UpdateQueueResultDTO& result);
  // A copy of the result of the user's running queue; none for no operation or a manual one.
  std::optional<UpdateQueueResultDTO> queueSnapshot(std::string_view user) const;
  // Frees the slot if the operation is still the user's current one.
  void release(std::string_view user, const installOperationHandle& op);
  // Frees the slot if the user's operation has this kind and this task id (both exact).
  void releaseTask(std::string_view user, std::string_view task_id, installOperationKind kind);
  // The cancellation mark of the operation while it is the user's current one; false after.
  bool isCancelled(std::string_view user, const installOperationHandle& op) const;
  // Marks the user's running queue cancelled and gives its task id; "update queue is not
  // running" when the user has no operation or a manual one.
  base::Result<std::string> cancelQueue(std::string_view user);

  // A queue's install of one app, from the platform call to its answer: `other_tasks` are the
  // ids of the user's platform tasks that are not this install's (none when they are unknown).
  void installStarted(std::string_view user, const installOperationHandle& op,
                      std::optional<std::set<std::string>> other_tasks);
  // The install has answered: its task id is forgotten.
  void installEnded(std::string_view user, const installOperationHandle& op);
  // While the user's queue waits for an install whose task id is not known yet: the ids of the
  // tasks that are not its own. None otherwise.
  std::optional<std::set<std::string>> installOtherTasks(std::string_view user) const;
  // Records the task id of the install the user's queue is waiting for (ignored when it waits for
  // none).
  void recordTask(std::string_view user, std::string task_id);

 private:
  mutable std::mutex mu;
  std::unordered_map<std::string, installOperationHandle> operations;
};

std::unique_ptr<installCoordinator> newInstallCoordinator();

// Frees a slot taken with begin when it goes out of scope (release of that operation).
class installSlot {
 public:
  installSlot(installCoordinator& c, std::string user, installOperationHandle op)
      : c_(c), user_(std::move(user)), op_(std::move(op)) {}
  ~installSlot() {
    if (op_) c_.release(user_, op_);
  }
  installSlot(const installSlot&) = delete;
  installSlot& operator=(const installSlot&) = delete;
  const installOperationHandle& operation() const { return op_; }

 private:
  installCoordinator& c_;
  std::string user_;
  installOperationHandle op_;
};

}  // namespace clientserver
