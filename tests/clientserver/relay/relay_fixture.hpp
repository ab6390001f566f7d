// What the relay tests share: a stand-in source server that records every request and answers
// as the test says, the service's database to create sources and cached apps in, and requests
// from a signed-in user on a platform device.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ent/client.hpp"
#include "support/http_peer.hpp"
#include "support/service.hpp"
#include "support/service_db.hpp"

namespace relaytest {

using testsupport::PeerRequest;
using testsupport::PeerResponse;
using Fields = std::vector<std::pair<std::string, std::string>>;

// A source server on 127.0.0.1 whose API lives below "/store". Unless a test sets an answer
// for an upstream path, it answers 200 {"ok":true} as JSON.
class SourceStandIn {
 public:
  using Answer = std::function<void(const PeerRequest&, PeerResponse&)>;

  SourceStandIn() {
    peer_.Handle("*", "/store/*", [this](const PeerRequest& req, PeerResponse& resp) {
      Answer answer;
      {
        std::lock_guard lock(mu_);
        auto it = answers_.find(req.path);
        if (it != answers_.end()) answer = it->second;
      }
      if (answer) return answer(req, resp);
      resp.SetHeader("Content-Type", "application/json");
      resp.body = "{\"ok\":true}";
    });
    peer_.Start();
  }

  // The subscription URL of this source, as stored.
  std::string SubscriptionURL() const { return peer_.URL("/store/source/v2/index.json"); }
  void SetAnswer(const std::string& path, Answer answer) {
    std::lock_guard lock(mu_);
    answers_[path] = std::move(answer);
  }
  void ClearAnswers() {
    std::lock_guard lock(mu_);
    answers_.clear();
  }
  size_t Count() const { return peer_.RequestCount(); }
  // The requests received since `from` requests had been.
  std::vector<PeerRequest> Since(size_t from) const {
    auto all = peer_.Requests();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
  }
  testsupport::HttpPeer& peer() { return peer_; }

 private:
  testsupport::HttpPeer peer_;
  std::mutex mu_;
  std::map<std::string, Answer> answers_;
};

// The service's database, opened beside it to prepare sources and cached apps.
class RelayStore : public testsupport::ServiceDB {
 public:
  using ServiceDB::ServiceDB;

  struct SourceRow {
    std::string user = "alice";
    std::string url{};
    std::string password{};
    std::string group_codes{};
    bool chat_available = true;
    bool chat_enabled = true;
  };
  int64_t Source(const SourceRow& row) {
    auto s = db_->ClientSource()
                 .Create()
                 .SetUserID(row.user)
                 .SetName("source")
                 .SetURL(row.url)
                 .SetPassword(row.password)
                 .SetGroupCodesJSON(row.group_codes)
                 .SetChatAvailable(row.chat_available)
                 .SetChatEnabled(row.chat_enabled)
                 .Save(ctx);
    EXPECT_TRUE(s) << s.error().message();
    return s ? s->ID : 0;
  }
  int64_t App(int64_t source, const std::string& external_id, bool comments_enabled = true) {
    auto a = db_->ClientSourceApp()
                 .Create()
                 .SetSourceID(source)
                 .SetExternalID(external_id)
                 .SetPackageID("pkg-" + std::to_string(++apps_))
                 .SetName("app")
                 .SetSlug("app")
                 .SetCommentsEnabled(comments_enabled)
                 .Save(ctx);
    EXPECT_TRUE(a) << a.error().message();
    return a ? a->ID : 0;
  }
  void Setting(const std::string& user, const std::string& key, const std::string& value) {
    auto s = db_->ClientSetting().Create().SetUserID(user).SetKey(key).SetValue(value).Save(ctx);
    EXPECT_TRUE(s) << s.error().message();
  }

 private:
  int apps_ = 0;
};

// A request as the platform's gateway passes it on from a device: user and device headers
// (left out when empty), then the test's own headers.
inline httpclient::FetchedResponse Relay(testsupport::Service& svc, std::string method,
                                         const std::string& path, std::string body = "",
                                         Fields headers = {}, const std::string& user = "alice",
                                         const std::string& device = "dev-1") {
  Fields all;
  if (!user.empty()) all.emplace_back("x-vq-user-id", user);
  if (!device.empty()) all.emplace_back("x-vq-device-id", device);
  all.insert(all.end(), headers.begin(), headers.end());
  return svc.Do(std::move(method), "/api/client/v1" + path, std::move(body), std::move(all));
}

// The exact error answer of the API.
inline void ExpectError(const httpclient::FetchedResponse& r, int status, std::string_view code,
                        std::string_view message) {
  EXPECT_EQ(r.status, status) << r.body;
  EXPECT_EQ(r.ContentType(), "application/json");
  EXPECT_EQ(r.body, "{\"error\":{\"code\":\"" + std::string(code) + "\",\"message\":\"" +
                        std::string(message) + "\"}}\n");
}

// A suite over one stand-in source and one running service with its database beside it,
// shared by the suite's tests. Each test starts with the source's default answers.
class RelaySuite : public ::testing::Test {
 protected:
  static void StartService() {
    source_ = new SourceStandIn();
    svc_ = new testsupport::Service();
    ASSERT_TRUE(svc_->Start()) << svc_->Stderr();
    store_ = new RelayStore(svc_->DatabasePath());
  }
  static void TearDownTestSuite() {
    delete store_;
    delete svc_;
    delete source_;
    store_ = nullptr;
    svc_ = nullptr;
    source_ = nullptr;
  }
  void SetUp() override { source_->ClearAnswers(); }

  static inline SourceStandIn* source_ = nullptr;
  static inline testsupport::Service* svc_ = nullptr;
  static inline RelayStore* store_ = nullptr;
};

}  // namespace relaytest
