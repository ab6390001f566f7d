// Certificates made by a test: a CA of its own and certificates it signs (P-256 keys, valid for a
// day), in PEM.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

struct TestCertificate {
  std::string cert_pem;
  std::string key_pem;
};

class TestCA {
 public:
  // A self-signed CA with the given common name.
  explicit TestCA(const std::string& name);
  ~TestCA();
  TestCA(const TestCA&) = delete;
  TestCA& operator=(const TestCA&) = delete;

  const TestCertificate& ca() const { return ca_; }
  // A certificate for a server (the DNS names as subject alternative names) or a client.
  TestCertificate IssueServer(const std::string& name, const std::vector<std::string>& dns_names);
  TestCertificate IssueClient(const std::string& name);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  TestCertificate ca_;
};

}  // namespace testsupport
