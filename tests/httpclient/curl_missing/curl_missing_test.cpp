// A libcurl that cannot be loaded fails each outbound request with an error and is logged once;
// the process goes on. Its own test program: the library is loaded once per process.
#include <gtest/gtest.h>

#include <string>

#include "httpclient/client.hpp"
#include "httpclient/curl_load.hpp"

namespace httpclient {
namespace {

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(CurlMissing, RequestsFailWithAnErrorLoggedOnce) {
  setCurlLibraryName("libcurl-missing-for-this-test.so.4");
  Client client{ClientOptions{}};
  Request req;
  req.method = "GET";
  req.url = "http://127.0.0.1:9/";

  ::testing::internal::CaptureStderr();
  auto first = client.Send(base::Context::Background(), req);
  auto second = client.Send(base::Context::Background(), req);
  std::string log = ::testing::internal::GetCapturedStderr();

  for (const auto* got : {&first, &second}) {
    ASSERT_FALSE(*got);
    EXPECT_TRUE(got->error().Is(base::ErrorKind::Unavailable)) << got->error().message();
    EXPECT_EQ(got->error().message().rfind("GET \"http://127.0.0.1:9/\": libcurl could not be "
                                           "loaded: libcurl-missing-for-this-test.so.4",
                                           0),
              0u)
        << got->error().message();
  }
  EXPECT_EQ(Count(log, "libcurl could not be loaded"), 1u) << log;
  EXPECT_FALSE(curlLoaded());
}

}  // namespace
}  // namespace httpclient
