/*
 * Wraps a service call into an answer with status, raw text and parsed JSON, and checks error
 * answers against freshly encoded JSON.
 */
#include "support/api_suite.hpp"

#include <boost/json/parse.hpp>

#include "jsonx/encode.hpp"

namespace testsupport {

APIAnswer CallAPI(Service& svc, const std::string& user, std::string method,
                  const std::string& path, std::string body) {
  std::vector<std::pair<std::string, std::string>> headers = {{"x-vq-user-id", user}};
  if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
  auto r = svc.Do(std::move(method), "/api/client/v1" + path, std::move(body), headers);
  APIAnswer a{r.status, r.body, {}};
  boost::system::error_code ec;
  // With an error code the parser does not throw: a broken body leaves a null value, and the test
  // can still print the raw text.
  a.json = boost::json::parse(r.body, ec);
  EXPECT_EQ(r.ContentType(), "application/json") << path << " " << r.body;
  return a;
}

void ExpectAPIError(const APIAnswer& a, int status, std::string_view code,
                    std::string_view message) {
  EXPECT_EQ(a.status, status) << a.body;
  boost::json::object err{{"code", code}, {"message", message}};
  // Compares text, not parsed values, so key order, extra fields and the final newline count too.
  EXPECT_EQ(a.body, jsonx::Encode(boost::json::object{{"error", std::move(err)}}) + "\n");
}

}  // namespace testsupport
