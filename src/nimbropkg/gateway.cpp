#include "nimbropkg/gateway.hpp"

#include <grpc/grpc.h>
#include <grpc/support/log.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/channel_arguments.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>

#include "base/log.hpp"
#include "base/try.hpp"

namespace nimbropkg {
namespace {

base::Result<std::string> ReadPEM(const std::string& path, std::string_view what) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return base::Fail(base::ErrorKind::Io,
                      "read " + std::string(what) + " " + path + ": " + std::strerror(errno));
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// How often Rest looks again whether gRPC has finished its clean-up, and for how long.
constexpr std::chrono::milliseconds kRestRetry{10};
constexpr std::chrono::seconds kRestLimit{3};

// Whether one of gRPC's own threads still runs in this process (by the names gRPC gives them,
// as the kernel lists them).
bool GRPCThreadsLeft() {
  static constexpr std::string_view kNames[] = {"event_engine",    "grpc_global_tim",
                                                "timer_manager",   "default-executo",
                                                "resolver-execut", "grpc_shutdown"};
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::ifstream comm(it->path() / "comm");
    std::string name;
    std::getline(comm, name);
    for (std::string_view n : kNames) {
      if (name == n) return true;
    }
  }
  return false;
}

// Distinct gRPC messages remembered; past this many, new ones are no longer logged.
constexpr size_t kMaxGRPCMessages = 256;

std::string_view SeverityName(gpr_log_severity s) {
  switch (s) {
    case GPR_LOG_SEVERITY_DEBUG:
      return "debug";
    case GPR_LOG_SEVERITY_INFO:
      return "info";
    default:
      return "error";
  }
}

// gRPC's log callback (it runs on gRPC's threads, also during exit, so what it uses is never
// destroyed): each distinct message once, into the service's log.
void ForwardGRPCLog(gpr_log_func_args* args) noexcept {
  try {
    static auto* mu = new std::mutex;
    static auto* seen = new std::set<std::string, std::less<>>;
    std::string_view message = args->message ? args->message : "";
    {
      std::lock_guard lock(*mu);
      if (seen->contains(message) || seen->size() >= kMaxGRPCMessages) return;
      seen->emplace(message);
    }
    base::LogLine("gRPC " + std::string(SeverityName(args->severity)) + ": " +
                  std::string(message));
  } catch (...) {
    // Nothing leaves a C callback; a message that cannot be written is lost.
  }
}

// gRPC's own log (a refused handshake, a certificate that does not verify) reaches the service's
// log, so that a broken platform connection can be diagnosed, but each message only once: a
// connection retried for the length of a call, and again by every later call, repeats it. Only
// errors are logged unless GRPC_VERBOSITY asks for more.
void RouteGRPCLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* verbosity = std::getenv("GRPC_VERBOSITY");
    if (verbosity == nullptr || *verbosity == '\0') gpr_set_log_verbosity(GPR_LOG_SEVERITY_ERROR);
    gpr_set_log_function(ForwardGRPCLog);
  });
}

}  // namespace

LibraryHold::~LibraryHold() {
  idle_.reset();
  if (started_) grpc_shutdown();
}

LibraryHold::Use::~Use() {
  if (!hold_) return;
  std::lock_guard lock(hold_->mu_);
  if (--hold_->uses_ == 0) hold_->uses_done_.notify_all();
}

base::Result<LibraryHold::Use> LibraryHold::Begin() {
  RouteGRPCLog();
  std::lock_guard lock(mu_);
  if (resting_) {
    return base::Fail(base::ErrorKind::Unavailable, "the platform client has been shut down");
  }
  if (!started_) {
    // The idle channel keeps the part of gRPC's state that lives with its channels (the event
    // engine and its threads) from one call to the next; it is created idle and dials nothing
    // until a call or a state request is made on it, and it never gets either.
    grpc_init();
    idle_ =
        grpc::CreateChannel("unix:/nonexistent/never-dialled", grpc::InsecureChannelCredentials());
    started_ = true;
  }
  ++uses_;
  return Use(this);
}

base::Status LibraryHold::Rest(const base::Context& ctx) {
  {
    auto wake = ctx.OnDone([this] {
      std::lock_guard lock(mu_);
      uses_done_.notify_all();
    });
    std::unique_lock lock(mu_);
    resting_ = true;
    uses_done_.wait(lock, [&] { return uses_ == 0 || ctx.Done(); });
    if (uses_ != 0) return base::Fail(*ctx.Err());
    if (!started_) return base::Ok();
    started_ = false;
  }
  idle_.reset();
  // The last closed connections are still being cleaned up by gRPC's own threads for a moment,
  // each holding gRPC started, and the shutdown only stops gRPC (joining its threads on this
  // thread) when its hold is the last. Until then it is given back and taken again, for a few
  // seconds at most: another user of gRPC in the process (a test's in-process server) holds it
  // for longer, and gRPC then stops with that user.
  auto [bounded, cancel] = ctx.WithTimeout(kRestLimit);
  for (;;) {
    grpc_shutdown_blocking();
    if (!grpc_is_initialized()) break;
    if (bounded.WaitFor(kRestRetry)) break;
    grpc_init();
  }
  // The event engine's pool threads end by themselves once its last owner lets it go, which may
  // be just after the shutdown has returned; they are waited for within the same few seconds.
  while (!grpc_is_initialized() && GRPCThreadsLeft() && !bounded.WaitFor(kRestRetry)) {
  }
  cancel();
  if (auto err = ctx.Err()) return base::Fail(*err);
  return base::Ok();
}

base::Result<Gateway> Gateway::Open(const GatewayOptions& options) {
  RouteGRPCLog();
  grpc::ChannelArguments args;
  // A connection of our own: without this, channels to one target share their connections.
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  std::shared_ptr<grpc::ChannelCredentials> creds;
  Gateway g;
  if (!options.address.empty()) {
    g.target_ = options.address;
    creds = grpc::InsecureChannelCredentials();
  } else {
    g.target_ = "unix:" + options.socket_path;
    grpc::SslCredentialsOptions tls;
    auto ca = TRY(ReadPEM(options.ca_file, "platform CA certificate"));
    auto cert = TRY(ReadPEM(options.cert_file, "app certificate"));
    auto key = TRY(ReadPEM(options.key_file, "app key"));
    tls.pem_root_certs = std::move(ca);
    tls.pem_cert_chain = std::move(cert);
    tls.pem_private_key = std::move(key);
    creds = grpc::SslCredentials(tls);
    if (!options.server_name.empty()) {
      args.SetSslTargetNameOverride(options.server_name);
    }
  }
  g.channel_ = grpc::CreateCustomChannel(g.target_, creds, args);
  if (!g.channel_) {
    return base::Fail(base::ErrorKind::Unavailable,
                      "open platform gateway " + g.target_ + ": no channel");
  }
  g.stub_ = pb::PackageManager::NewStub(g.channel_);
  return g;
}

bool Gateway::Ready() const {
  return channel_ && channel_->GetState(false) == GRPC_CHANNEL_READY;
}

}  // namespace nimbropkg
