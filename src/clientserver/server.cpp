#include "clientserver/server.hpp"

#include <thread>

#include "clientserver/db.hpp"

namespace clientserver {

void CompletionSignal::Fire() {
  {
    std::lock_guard lock(mu_);
    fired_ = true;
  }
  cv_.notify_all();
}

bool CompletionSignal::Wait(const base::Context& ctx) {
  auto reg = ctx.OnDone([this] {
    std::lock_guard lock(mu_);
    cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return fired_ || ctx.Done(); });
  return fired_;
}

base::Result<std::shared_ptr<Server>> Server::New(Config cfg) {
  std::shared_ptr<Server> s(new Server());
  s->cfg_ = std::move(cfg);
  auto opened = openDB(s->cfg_);
  if (!opened) return base::Fail(opened.error());
  s->db_.emplace(std::move(opened->first));
  s->sqlDB_ = std::move(opened->second);

  auto auth = newClientAuth(base::Context::Background(), s->cfg_);
  if (!auth) {
    (void)s->db_->Close();
    return base::Fail(auth.error());
  }
  s->auth_ = std::move(*auth);

  auto clients = httpclient::newHTTPClients();
  s->httpClient_.emplace(std::move(clients.httpClient));
  s->streamClient_.emplace(std::move(clients.streamClient));
  s->mux_ = std::make_shared<http::Router>();
  s->sourcePolicy_ = std::make_shared<allowSourceURLPolicy>();
  s->stopDone_ = std::make_shared<CompletionSignal>();
  s->closeDone_ = std::make_shared<CompletionSignal>();
  s->routes();
  return s;
}

void Server::ensureHTTPClients() {
  std::lock_guard lock(httpClientsMu_);
  if (httpClient_ && streamClient_) return;
  auto fresh = httpclient::newHTTPClients();
  if (!httpClient_) httpClient_.emplace(std::move(fresh.httpClient));
  if (!streamClient_) streamClient_.emplace(std::move(fresh.streamClient));
}

httpclient::Client Server::httpClient() {
  ensureHTTPClients();
  return *httpClient_;
}

httpclient::Client Server::streamClient() {
  ensureHTTPClients();
  return *streamClient_;
}

void Server::startStop() {
  std::call_once(stopOnce_, [this] {
    if (!stopDone_) stopDone_ = std::make_shared<CompletionSignal>();
    // No background work runs yet besides requests; the stop sequence completes at once.
    stopErr_ = base::Ok();
    stopDone_->Fire();
  });
}

base::Status Server::Stop(const base::Context& ctx) {
  startStop();
  if (!stopDone_->Wait(ctx)) return base::Fail(*ctx.Err());
  return stopErr_;
}

void Server::startClose() {
  std::call_once(closeOnce_, [this] {
    if (!closeDone_) closeDone_ = std::make_shared<CompletionSignal>();
    auto self = shared_from_this();
    std::thread([self] {
      base::ErrorList errs;
      errs.Add(self->Stop(base::Context::Background()));
      if (self->db_) errs.Add(self->db_->Close());
      self->closeErr_ = errs.Result();
      self->closeDone_->Fire();
    }).detach();
  });
}

base::Status Server::CloseContext(const base::Context& ctx) {
  startClose();
  if (!closeDone_->Wait(ctx)) return base::Fail(*ctx.Err());
  return closeErr_;
}

}  // namespace clientserver
