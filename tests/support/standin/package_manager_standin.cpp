/*
 * Serves the package manager's gRPC methods from lists held in memory. A handler records its call
 * first, then runs the scripted answer if a test has set one, and otherwise reads or changes the
 * installed and task lists. gRPC threads and test threads share this state under mu_, while cv_
 * announces new calls, changes in held calls, release and stopping. Scripts can park a call in
 * Hold until the test lets it go. Stop must wake those calls before it shuts the server down,
 * since the server waits for its handlers.
 */
#include "support/standin/package_manager_standin.hpp"

#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server_builder.h>

#include <algorithm>
#include <cctype>

namespace testsupport {

// Keys may repeat, so the whole equal range is copied; an unknown key gives an empty vector.
std::vector<std::string> PMCall::Metadata(const std::string& key) const {
  std::vector<std::string> out;
  auto [b, e] = metadata.equal_range(key);
  for (auto it = b; it != e; ++it) out.push_back(it->second);
  return out;
}

class PackageManagerStandIn::Service final : public pmpb::PackageManager::Service {
 public:
  explicit Service(PackageManagerStandIn& owner) : o_(owner) {}

  grpc::Status InstallQVB(grpc::ServerContext* ctx, const pmpb::InstallQVBRequest* req,
                          pmpb::InstallQVBResponse* resp) override {
    PMCall call = Begin(ctx, "InstallQVB");
    call.install = *req;
    // Recorded before any answer, so WaitCalls sees a call even while its script blocks in Hold.
    o_.Record(std::move(call));
    // The script runs without mu_ held: it may call Hold, Calls or SetInstalled, which lock that
    // same non-recursive mutex.
    if (auto fn = Scripted(o_.on_install_)) return fn(ctx, *req, resp);
    std::lock_guard lock(o_.mu_);
    pmpb::PendingTaskInfo* task = resp->mutable_task_info();
    task->set_task_id("task-" + std::to_string(o_.next_task_++));
    task->set_status(pmpb::INSTALL_OK);
    task->set_total_size(4096);
    task->set_downloaded_size(4096);
    task->set_detail("installed");
    o_.tasks_.push_back(*task);
    // Without a package id the task id stands in, so the first default install would be listed as
    // "task-1".
    std::string id = req->has_pkg_id() ? req->pkg_id() : task->task_id();
    auto it = std::find_if(o_.installed_.begin(), o_.installed_.end(),
                           [&](const pmpb::AppInfo& a) { return a.appid() == id; });
    // A repeated install of the same id updates its entry instead of adding a second one. The
    // reference points into the vector, so it is good only while mu_ is held and nothing else is
    // added.
    pmpb::AppInfo& app = it != o_.installed_.end() ? *it : o_.installed_.emplace_back();
    app.set_appid(id);
    if (req->has_tmp_title()) app.set_title(req->tmp_title());
    app.set_status(pmpb::Installed);
    app.set_instance_status(pmpb::Status_Running);
    if (o_.options_.versions_from_file_names) {
      // A URL without a version leaves an existing entry's earlier version in place.
      if (std::string v = VersionFromFileName(req->qvb_url()); !v.empty()) app.set_version(v);
    }
    return grpc::Status::OK;
  }

  grpc::Status QueryApplication(grpc::ServerContext* ctx, const pmpb::QueryApplicationRequest* req,
                                pmpb::QueryApplicationResponse* resp) override {
    o_.Record(Begin(ctx, "QueryApplication"));
    if (auto fn = Scripted(o_.on_query_app_)) return fn(ctx, *req, resp);
    std::lock_guard lock(o_.mu_);
    for (const auto& a : o_.installed_) *resp->add_info_list() = a;
    return grpc::Status::OK;
  }

  grpc::Status QueryPendingTask(grpc::ServerContext* ctx, const pmpb::QueryPendingTaskRequest* req,
                                pmpb::QueryPendingTaskResponse* resp) override {
    o_.Record(Begin(ctx, "QueryPendingTask"));
    if (auto fn = Scripted(o_.on_query_task_)) return fn(ctx, *req, resp);
    std::lock_guard lock(o_.mu_);
    for (const auto& t : o_.tasks_) *resp->add_infos() = t;
    return grpc::Status::OK;
  }

  grpc::Status CancelPendingTask(grpc::ServerContext* ctx,
                                 const pmpb::CancelPendingTaskRequest* req,
                                 pmpb::CancelPendingTaskResponse* resp) override {
    PMCall call = Begin(ctx, "CancelPendingTask");
    call.cancel = *req;
    o_.Record(std::move(call));
    if (auto fn = Scripted(o_.on_cancel_)) return fn(ctx, *req, resp);
    std::lock_guard lock(o_.mu_);
    auto it = std::find_if(o_.tasks_.begin(), o_.tasks_.end(), [&](const pmpb::PendingTaskInfo& t) {
      return t.task_id() == req->task_id();
    });
    if (it == o_.tasks_.end()) return grpc::Status(grpc::StatusCode::NOT_FOUND, "task not found");
    o_.tasks_.erase(it);
    return grpc::Status::OK;
  }

 private:
  static PMCall Begin(grpc::ServerContext* ctx, std::string method) {
    PMCall c;
    c.method = std::move(method);
    for (const auto& [k, v] : ctx->client_metadata()) {
      // The metadata views are not NUL-terminated and belong to the call's context, so they are
      // copied by length into strings that outlive it.
      c.metadata.emplace(std::string(k.data(), k.size()), std::string(v.data(), v.size()));
    }
    c.received = std::chrono::system_clock::now();
    c.deadline = ctx->deadline();
    c.peer = ctx->peer();
    return c;
  }

  // Copies the function under the lock, so a test may replace a script while an earlier call is
  // still running the old one.
  template <class F>
  F Scripted(const F& fn) {
    std::lock_guard lock(o_.mu_);
    return fn;
  }

  PackageManagerStandIn& o_;
};

// For ".../v1.2.0.nmvapp?x=1" the query goes first, then the directories, then the extension,
// which gives "v1.2.0" with its "v" kept.
std::string VersionFromFileName(const std::string& url) {
  std::string path = url.substr(0, url.find_first_of("?#"));
  // With no slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is the name.
  std::string name = path.substr(path.rfind('/') + 1);
  size_t dot = name.rfind('.');
  // Only an all-letter ending counts as an extension: "1.2.0" keeps its ".0".
  if (dot != std::string::npos && dot + 1 < name.size() &&
      std::all_of(name.begin() + dot + 1, name.end(),
                  [](unsigned char c) { return std::isalpha(c); })) {
    name.resize(dot);
  }
  size_t start = !name.empty() && (name[0] == 'v' || name[0] == 'V') ? 1 : 0;
  if (start >= name.size() || !std::isdigit(static_cast<unsigned char>(name[start]))) return "";
  return name;
}

PackageManagerStandIn::PackageManagerStandIn(StandInOptions options)
    : options_(std::move(options)), service_(std::make_unique<Service>(*this)) {}

PackageManagerStandIn::~PackageManagerStandIn() {
  Stop();
}

bool PackageManagerStandIn::Start() {
  std::shared_ptr<grpc::ServerCredentials> creds;
  if (options_.tls) {
    grpc::SslServerCredentialsOptions tls(
        GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
    tls.pem_root_certs = options_.tls->client_ca_pem;
    tls.pem_key_cert_pairs.push_back({options_.tls->server_key_pem, options_.tls->server_cert_pem});
    creds = grpc::SslServerCredentials(tls);
  } else {
    creds = grpc::InsecureServerCredentials();
  }
  grpc::ServerBuilder builder;
  if (!options_.unix_socket.empty()) {
    builder.AddListeningPort("unix:" + options_.unix_socket, creds);
  } else {
    // Port 0 lets the system choose; BuildAndStart stores the chosen port in port_.
    builder.AddListeningPort("127.0.0.1:0", creds, &port_);
  }
  builder.RegisterService(service_.get());
  server_ = builder.BuildAndStart();
  // On loopback port_ must have been filled in as well; a Unix socket has no port to check.
  return server_ != nullptr && (!options_.unix_socket.empty() || port_ > 0);
}

// May be called again, as the destructor does: server_ is then null and the shutdown is skipped.
// stopping_ stays set, so any later Hold returns false at once.
void PackageManagerStandIn::Stop() {
  {
    // The lock ends with this block, because held handlers need mu_ to leave Hold and Wait returns
    // only after they finish.
    std::lock_guard lock(mu_);
    stopping_ = true;
    cv_.notify_all();
  }
  if (server_) {
    // Calls still running after two seconds are cancelled.
    server_->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(2));
    server_->Wait();
    server_.reset();
  }
}

std::string PackageManagerStandIn::Target() const {
  if (!options_.unix_socket.empty()) return "unix:" + options_.unix_socket;
  return "127.0.0.1:" + std::to_string(port_);
}

void PackageManagerStandIn::SetInstalled(std::vector<pmpb::AppInfo> apps) {
  std::lock_guard lock(mu_);
  installed_ = std::move(apps);
}

void PackageManagerStandIn::SetPendingTasks(std::vector<pmpb::PendingTaskInfo> tasks) {
  std::lock_guard lock(mu_);
  tasks_ = std::move(tasks);
}

void PackageManagerStandIn::OnInstall(
    Method<pmpb::InstallQVBRequest, pmpb::InstallQVBResponse> fn) {
  std::lock_guard lock(mu_);
  on_install_ = std::move(fn);
}
void PackageManagerStandIn::OnQueryApplication(
    Method<pmpb::QueryApplicationRequest, pmpb::QueryApplicationResponse> fn) {
  std::lock_guard lock(mu_);
  on_query_app_ = std::move(fn);
}
void PackageManagerStandIn::OnQueryPendingTask(
    Method<pmpb::QueryPendingTaskRequest, pmpb::QueryPendingTaskResponse> fn) {
  std::lock_guard lock(mu_);
  on_query_task_ = std::move(fn);
}
void PackageManagerStandIn::OnCancel(
    Method<pmpb::CancelPendingTaskRequest, pmpb::CancelPendingTaskResponse> fn) {
  std::lock_guard lock(mu_);
  on_cancel_ = std::move(fn);
}

void PackageManagerStandIn::Record(PMCall call) {
  std::lock_guard lock(mu_);
  calls_.push_back(std::move(call));
  cv_.notify_all();
}

std::vector<PMCall> PackageManagerStandIn::Calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

size_t PackageManagerStandIn::CallCount() const {
  std::lock_guard lock(mu_);
  return calls_.size();
}

// Counts all calls since construction, as calls_ is never cleared: after three earlier calls,
// waiting for one more takes n = 4.
bool PackageManagerStandIn::WaitCalls(size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return calls_.size() >= n; });
}

bool PackageManagerStandIn::Hold(grpc::ServerContext* ctx) {
  std::unique_lock lock(mu_);
  ++holding_;
  // Wakes WaitHolding, which waits on the same cv_ as the held calls; hence notify_all throughout.
  cv_.notify_all();
  // The synchronous server tells of a cancellation only when asked.
  while (!released_ && !stopping_ && !ctx->IsCancelled()) {
    // The wait is cut into 20 ms steps because a cancellation does not notify cv_; Release and
    // Stop do, and end it sooner.
    cv_.wait_for(lock, std::chrono::milliseconds(20));
  }
  --holding_;
  cv_.notify_all();
  // A cancelled call leaves the loop with released_ still false and so returns false; stopping
  // outweighs a release.
  return released_ && !stopping_;
}

// The flag stays set, so calls that reach Hold later pass straight through until Rearm.
void PackageManagerStandIn::Release() {
  std::lock_guard lock(mu_);
  released_ = true;
  cv_.notify_all();
}

void PackageManagerStandIn::Rearm() {
  std::lock_guard lock(mu_);
  released_ = false;
}

size_t PackageManagerStandIn::Holding() const {
  std::lock_guard lock(mu_);
  return holding_;
}

// Waits for at least n calls to be blocked at the same moment, unlike WaitCalls, whose count never
// falls.
bool PackageManagerStandIn::WaitHolding(size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return holding_ >= n; });
}

}  // namespace testsupport
