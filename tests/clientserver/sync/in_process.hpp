// The in-process service as the sync tests use it: a source row written straight into its
// database, and a request to its router answered at once.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/context.hpp"
#include "clientserver/server.hpp"
#include "ent/client.hpp"
#include "http/request.hpp"
#include "http/router.hpp"
#include "support/response_recorder.hpp"

namespace synctest {

// A source of the user at the URL (named after it); its id, 0 when it could not be written.
inline int64_t AddSourceRow(clientserver::Server& s, const std::string& user,
                            const std::string& url) {
  auto src = s.db->ClientSource().Create().SetUserID(user).SetName(url).SetURL(url).Save(
      base::Context::Background());
  EXPECT_TRUE(src) << src.error().message();
  return src ? src->ID : 0;
}

// `method` of "/api/client/v1<path>" as the user, through the service's router.
inline testsupport::ResponseRecorder CallRoute(clientserver::Server& s, const std::string& user,
                                               const std::string& method, const std::string& path) {
  http::Request r;
  r.method = method;
  EXPECT_TRUE(r.SetTarget("/api/client/v1" + path));
  r.headers.Add("Host", "127.0.0.1");
  r.headers.Add("x-vq-user-id", user);
  testsupport::ResponseRecorder w;
  s.Handler()->ServeHTTP(w, r);
  return w;
}

}  // namespace synctest
