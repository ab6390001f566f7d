// The frame that the API suites share: one running service and its database per suite, and
// requests that act for a user and expect a JSON answer.
#pragma once

#include <gtest/gtest.h>

#include <boost/json/value.hpp>
#include <string>
#include <string_view>

#include "support/service.hpp"

namespace testsupport {

struct APIAnswer {
  int status = 0;
  std::string body;
  boost::json::value json;  // the parsed body; null when it is not JSON
};

// One request to "/api/client/v1" + path acting for the user ("x-vq-user-id"); a body is sent as
// JSON. Every answer of the API must be JSON.
APIAnswer CallAPI(Service& svc, const std::string& user, std::string method,
                  const std::string& path, std::string body = "");

// The exact error body {"error": {"code", "message"}} with its status.
void ExpectAPIError(const APIAnswer& a, int status, std::string_view code,
                    std::string_view message);

// A suite over one service started for all its tests, and its database opened beside it as a
// `Store` (a ServiceDB or a class derived from it).
template <class Store>
class APISuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    svc_ = new Service();
    ASSERT_TRUE(svc_->Start()) << svc_->Stderr();
    store_ = new Store(svc_->DatabasePath());
  }
  static void TearDownTestSuite() {
    delete store_;
    delete svc_;
    store_ = nullptr;
    svc_ = nullptr;
  }
  static APIAnswer Call(const std::string& user, std::string method, const std::string& path,
                        std::string body = "") {
    return CallAPI(*svc_, user, std::move(method), path, std::move(body));
  }

  static inline Service* svc_ = nullptr;
  static inline Store* store_ = nullptr;
};

}  // namespace testsupport
