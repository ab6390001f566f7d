// What a sync holds, measured on the running service: a member of a catalogue that the reader
// does not use is skipped as it arrives instead of being built, and a sync of all sources holds
// one catalogue's working set at a time instead of every fetched catalogue until the saves. The
// service runs with AddressSanitizer's quarantine off, so that its resident memory follows what
// it holds. The bounds are generous: the faults they catch take several times as much.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/api_suite.hpp"
#include "support/body_encoding.hpp"
#include "support/http_peer.hpp"
#include "support/service.hpp"

namespace {

using testsupport::PeerRequest;
using testsupport::PeerResponse;

constexpr int64_t kMiB = 1024 * 1024;

// A figure of /proc/<pid>/status in bytes: "VmRSS" (resident now) or "VmHWM" (its peak).
int64_t StatusBytes(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string name;
  int64_t kb = -1;
  while (in >> name) {
    if (name == key + ":") {
      in >> kb;
      break;
    }
    in.ignore(1 << 20, '\n');
  }
  EXPECT_GE(kb, 0) << key;
  return kb * 1024;
}

testsupport::ServiceOptions QuarantineOff() {
  testsupport::ServiceOptions o;
  const char* inherited = std::getenv("ASAN_OPTIONS");
  std::string asan = inherited ? inherited : "";
  o.env["ASAN_OPTIONS"] = asan + (asan.empty() ? "" : ":") + "quarantine_size_mb=0";
  return o;
}

class SyncMemory : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(svc_.Start()) << svc_.Stderr(); }

  int64_t AddSource(const std::string& url) {
    auto a = testsupport::CallAPI(svc_, "mem", "POST", "/sources",
                                  "{\"name\":\"" + url + "\",\"url\":\"" + url + "\"}");
    EXPECT_EQ(a.status, 201) << a.body;
    return a.json.is_object() ? a.json.at("source").at("id").as_int64() : 0;
  }
  // Runs the request and returns what it added to the service's resident memory at its peak.
  int64_t AddedAtPeak(const std::string& path, testsupport::APIAnswer& answer) {
    int64_t idle = StatusBytes(svc_.Pid(), "VmRSS");
    answer = testsupport::CallAPI(svc_, "mem", "POST", path);
    return StatusBytes(svc_.Pid(), "VmHWM") - idle;
  }

  testsupport::Service svc_{QuarantineOff()};
  testsupport::HttpPeer peer_;
};

// 60 MiB of one member nobody reads, sent as about 61 KB of gzip: it used to be built whole, and
// took gigabytes.
TEST_F(SyncMemory, UnusedMemberIsSkippedUnbuilt) {
  const uint64_t zeros = 30 * kMiB;  // "0," each: 60 MiB
  const std::string body = testsupport::GzipRepeated(
      "{\"junk\":[0", ",0", zeros - 1,
      "],\"apps\":[{\"packageId\":\"mem.a\",\"name\":\"A\",\"slug\":\"a\"}]}");
  ASSERT_LT(body.size(), 1u << 20);
  peer_.Handle("GET", "/junk.json", [body](const PeerRequest&, PeerResponse& w) {
    w.SetHeader("Content-Encoding", "gzip");
    w.body = body;
  });
  peer_.Start();
  int64_t id = AddSource(peer_.URL("/junk.json"));
  testsupport::APIAnswer a;
  int64_t added = AddedAtPeak("/sources/" + std::to_string(id) + "/sync", a);
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.json.at("source").at("lastAppCount"), 1);
  EXPECT_LT(added, 100 * kMiB) << "a sync of a 60 MiB catalogue with one app";
}

// Four catalogues of 30,000 apps each (1.4 MB of JSON apiece). Parsed and held until the saves,
// as they used to be, each took about 60 MB, so that two at once already pass the bound.
TEST_F(SyncMemory, SyncOfAllSourcesHoldsOneCatalogueAtATime) {
  std::string doc = "{\"apps\":[";
  for (int i = 0; i < 30000; ++i) {
    doc += (i ? ",{\"packageId\":\"p" : "{\"packageId\":\"p") + std::to_string(i) +
           "\",\"name\":\"n\",\"slug\":\"s\"}";
  }
  doc += "]}";
  peer_.Handle("GET", "/*", [doc](const PeerRequest&, PeerResponse& w) { w.body = doc; });
  peer_.Start();
  for (int k = 0; k < 4; ++k) AddSource(peer_.URL("/" + std::to_string(k) + ".json"));
  testsupport::APIAnswer a;
  int64_t added = AddedAtPeak("/sources/sync", a);
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.body, "{\"result\":{\"success\":4,\"failed\":0}}\n");
  EXPECT_LT(added, 100 * kMiB) << "a sync of four catalogues of 1.4 MB each";
}

}  // namespace
