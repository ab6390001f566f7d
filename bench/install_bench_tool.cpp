// Install benchmarks (scripts/bench-installs), against the package-manager stand-in run in this
// process on a Unix socket, answering at once:
//   install-overhead  the median latency of one POST /api/client/v1/install through the service
//                     (cached app lookup, URL building, the gRPC call on a fresh channel, the
//                     history row), over the median latency of the same InstallQVB call made by
//                     a minimal grpc++ client that also opens a fresh channel per call, run in a
//                     process of its own as the service is and keeping gRPC's threads started as
//                     the service does; both measured in alternating batches of the same run
//                     (goal <= 1.5, lower better). The same client inside this process, beside
//                     the stand-in (slower there), is measured too and shown as a raw figure.
//   update-all-200    one POST /api/client/v1/updates/run over 200 installed apps that all have
//                     a newer cached version, in ms (goal <= 2000): the median of the runs
// Usage: bench_install_tool <store-client binary>
// BENCH_REPS sets the repetitions (at least 3, default 5).
// bench_install_tool --direct <target> <calls> is the direct client's own process: one untimed
// call, then <calls> timed ones, each printed in ms on a line of its own.
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "catalogmeta/version.hpp"
#include "ent/client.hpp"
#include "httpclient/client.hpp"
#include "nimbropkg/package_manager.grpc.pb.h"
#include "support/standin/package_manager_standin.hpp"

namespace {

namespace pb = ::cloud::nimbro::apis::sys;
using Clock = std::chrono::steady_clock;

constexpr int kInstallsPerBatch = 40;
constexpr int kUpdateApps = 200;
const std::string kUser = "bench";
pid_t service_pid = -1;  // ended by Fail as well

[[noreturn]] void Fail(const std::string& what) {
  if (service_pid > 0) kill(service_pid, SIGTERM);
  std::printf("FAILED install-overhead: %s\nFAILED update-all-200: %s\n", what.c_str(),
              what.c_str());
  std::exit(1);
}

int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    Fail("no free port");
  }
  int port = ntohs(a.sin_port);
  close(fd);
  return port;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double MillisSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The service as a child process with its own database and the stand-in as its gateway.
class ServiceProcess {
 public:
  ServiceProcess(const std::string& bin, const std::filesystem::path& dir, const std::string& gw)
      : port_(FreePort()) {
    std::vector<std::string> env = {
        "PATH=/usr/bin:/bin",
        "CLIENT_ADDR=127.0.0.1:" + std::to_string(port_),
        "CLIENT_DB_DSN=" + (dir / "client.db").string(),
        "CLIENT_SESSION_SECRET=install benchmark",
        "NMVAPP_API_GATEWAY_ADDRESS=" + gw,
    };
    std::string log = (dir / "service.log").string();
    pid_ = fork();
    if (pid_ == 0) {
      FILE* out = std::freopen(log.c_str(), "w", stderr);
      (void)out;
      std::vector<char*> envp;
      for (std::string& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      char* argv[] = {const_cast<char*>(bin.c_str()), nullptr};
      execve(bin.c_str(), argv, envp.data());
      _exit(127);
    }
    service_pid = pid_;
  }
  ~ServiceProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int st = 0;
      waitpid(pid_, &st, 0);
    }
  }
  std::string URL(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  int port_;
  pid_t pid_ = -1;
};

httpclient::FetchedResponse Post(httpclient::Client& http, const std::string& url,
                                 std::string body) {
  httpclient::Request req;
  req.method = "POST";
  req.url = url;
  req.headers = {{"x-vq-user-id", kUser}, {"Content-Type", "application/json"}};
  req.body = std::move(body);
  auto r = http.Fetch(base::Context::Background(), req, 64 << 20);
  if (!r) Fail("POST " + url + ": " + r.error().message());
  return std::move(*r);
}

catalogmeta::VersionDTO Version(std::string v, const std::string& pkg) {
  catalogmeta::VersionDTO d;
  d.Version = std::move(v);
  d.DownloadURL = "https://downloads.example/" + pkg + ".qvb";
  d.SHA256 = std::string(64, 'b');
  return d;
}

// The InstallQVB call as a minimal client makes it: a fresh channel of its own, the user in the
// metadata, the same deadline and request as the service's.
bool DirectInstall(const std::string& target, const pb::InstallQVBRequest& req) {
  grpc::ChannelArguments args;
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  auto channel = grpc::CreateCustomChannel(target, grpc::InsecureChannelCredentials(), args);
  auto stub = pb::PackageManager::NewStub(channel);
  grpc::ClientContext cc;
  cc.AddMetadata("x-vq-user-id", kUser);
  cc.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
  cc.set_wait_for_ready(true);
  pb::InstallQVBResponse resp;
  return stub->InstallQVB(&cc, req, &resp).ok();
}

pb::InstallQVBRequest DirectRequest() {
  pb::InstallQVBRequest req;
  req.set_qvb_url("https://downloads.example/bench.install.qvb");
  req.set_wait_unit_done(true);
  req.set_sha256(std::string(64, 'b'));
  req.set_pkg_id("bench.install");
  req.set_tmp_title("bench.install");
  return req;
}

int DirectClientMain(const std::string& target, int calls) {
  // Its best use: gRPC's own threads kept started by a channel that lives through every call
  // (else gRPC starts and ends them with each fresh channel).
  auto keep =
      grpc::CreateChannel("unix:/nonexistent/never-dialled", grpc::InsecureChannelCredentials());
  pb::InstallQVBRequest req = DirectRequest();
  if (!DirectInstall(target, req)) return 1;
  for (int i = 0; i < calls; ++i) {
    auto t0 = Clock::now();
    if (!DirectInstall(target, req)) return 1;
    std::printf("%.6f\n", MillisSince(t0));
  }
  return 0;
}

// One batch of the direct client in a process of its own: its latencies, appended to `out`.
void DirectBatchInChild(const std::string& target, int calls, std::vector<double>& out) {
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string cmd = "'" + self + "' --direct '" + target + "' " + std::to_string(calls);
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) Fail("the direct client did not start");
  size_t before = out.size();
  double ms = 0;
  while (std::fscanf(p, "%lf", &ms) == 1) out.push_back(ms);
  if (pclose(p) != 0 || out.size() - before != static_cast<size_t>(calls)) {
    Fail("the direct client's InstallQVB calls failed");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--direct") {
    return DirectClientMain(argv[2], std::atoi(argv[3]));
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_install_tool <store-client binary>\n");
    return 2;
  }
  int reps = 5;
  if (const char* r = std::getenv("BENCH_REPS")) reps = std::max(3, std::atoi(r));
  char tmpl[] = "/tmp/install-bench-XXXXXX";
  if (!mkdtemp(tmpl)) Fail("no temporary directory");
  std::filesystem::path dir(tmpl);

  testsupport::PackageManagerStandIn standin({.unix_socket = (dir / "pm.sock").string()});
  if (!standin.Start()) Fail("the stand-in did not start");
  ServiceProcess svc(argv[1], dir, standin.Target());
  httpclient::Client http;
  bool ready = false;
  for (int i = 0; i < 400 && !ready; ++i) {
    httpclient::Request req;
    req.url = svc.URL("/healthz");
    auto r = http.Fetch(base::Context::Background(), req, 1 << 16);
    ready = r && r->status == 200;
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!ready) Fail("the service did not start");

  // The catalogue: one app to install, 200 installed apps with a newer cached version.
  sqlite::PoolOptions opts;
  opts.uri = "file:" + (dir / "client.db").string();
  opts.pragmas = {"busy_timeout(10000)", "foreign_keys(1)"};
  auto pool = sqlite::Pool::Create(opts);
  auto db_client = std::make_unique<ent::Client>(ent::Client::New(pool));
  ent::Client& db = *db_client;
  auto ctx = base::Context::Background();
  auto source = db.ClientSource()
                    .Create()
                    .SetUserID(kUser)
                    .SetName("Bench")
                    .SetURL("https://store.example/source/v2/index.json")
                    .Save(ctx);
  if (!source) Fail("source: " + source.error().message());
  auto add_app = [&](const std::string& pkg) {
    auto app = db.ClientSourceApp()
                   .Create()
                   .SetSourceID(source->ID)
                   .SetPackageID(pkg)
                   .SetName(pkg)
                   .SetSlug(pkg)
                   .SetLatestVersionJSON(catalogmeta::EncodeVersionDTO(Version("2.0", pkg)))
                   .Save(ctx);
    if (!app) Fail("app: " + app.error().message());
    return app->ID;
  };
  int64_t install_app = add_app("bench.install");
  std::vector<pb::AppInfo> installed;
  for (int i = 0; i < kUpdateApps; ++i) {
    std::string pkg = "bench.update." + std::to_string(1000 + i);
    add_app(pkg);
    pb::AppInfo a;
    a.set_appid(pkg);
    a.set_version("1.0");
    a.set_status(pb::Installed);
    installed.push_back(std::move(a));
  }
  db_client.reset();
  (void)pool->Close();
  standin.SetInstalled(installed);

  // install-overhead: batches of each side in alternating order.
  pb::InstallQVBRequest direct_req = DirectRequest();
  const std::string body = "{\"appId\":" + std::to_string(install_app) + "}";
  std::vector<double> service_ms, direct_ms, inprocess_ms;
  auto service_batch = [&] {
    for (int i = 0; i < kInstallsPerBatch; ++i) {
      auto t0 = Clock::now();
      auto r = Post(http, svc.URL("/api/client/v1/install"), body);
      service_ms.push_back(MillisSince(t0));
      if (r.status != 200) Fail("install answered " + std::to_string(r.status) + ": " + r.body);
    }
  };
  auto direct_batch = [&] { DirectBatchInChild(standin.Target(), kInstallsPerBatch, direct_ms); };
  auto inprocess_batch = [&] {
    for (int i = 0; i < kInstallsPerBatch; ++i) {
      auto t0 = Clock::now();
      bool ok = DirectInstall(standin.Target(), direct_req);
      inprocess_ms.push_back(MillisSince(t0));
      if (!ok) Fail("the direct InstallQVB call failed");
    }
  };
  service_batch();  // warm-up of every side, not counted
  direct_batch();
  inprocess_batch();
  service_ms.clear();
  direct_ms.clear();
  inprocess_ms.clear();
  for (int rep = 0; rep < reps; ++rep) {
    if (rep % 2 == 0) {
      service_batch();
      direct_batch();
      inprocess_batch();
    } else {
      inprocess_batch();
      direct_batch();
      service_batch();
    }
  }
  double service_median = Median(service_ms), direct_median = Median(direct_ms);

  // update-all-200: each run installs all 200 (the stand-in keeps the installed versions).
  std::vector<double> update_ms;
  for (int rep = 0; rep < reps; ++rep) {
    auto t0 = Clock::now();
    auto r = Post(http, svc.URL("/api/client/v1/updates/run"), "");
    update_ms.push_back(MillisSince(t0));
    std::string want_items = std::to_string(kUpdateApps);
    if (r.status != 200 || r.body.find("\"status\":\"success\"") != 1) {
      Fail("update run answered " + std::to_string(r.status) + ": " + r.body.substr(0, 300));
    }
    size_t items = 0;
    for (size_t at = r.body.find("\"status\":\"success\"", 2); at != std::string::npos;
         at = r.body.find("\"status\":\"success\"", at + 1)) {
      ++items;
    }
    if (items != static_cast<size_t>(kUpdateApps)) {
      Fail("update run installed " + std::to_string(items) + " of " + want_items);
    }
  }
  double update_median = Median(update_ms);

  std::printf("BENCH install-overhead ratio=%.3f better=lower\n", service_median / direct_median);
  std::printf("BENCH update-all-200 value=%.1f better=lower\n", update_median);
  std::printf(
      "install-overhead: service median %.3f ms, direct grpc++ client (own process) median %.3f "
      "ms, the same client inside the stand-in's process %.3f ms (%zu calls each, batches of %d "
      "in alternating order)\n",
      service_median, direct_median, Median(inprocess_ms), service_ms.size(), kInstallsPerBatch);
  std::printf("update-all-200 runs (ms):");
  for (double v : update_ms) std::printf(" %.1f", v);
  std::printf("\n");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
