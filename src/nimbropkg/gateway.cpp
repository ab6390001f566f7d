#include "nimbropkg/gateway.hpp"

#include <grpc/support/log.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/channel_arguments.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string_view>

#include "base/log.hpp"
#include "base/strings.hpp"
#include "base/try.hpp"

namespace nimbropkg {
namespace {

std::string Setting(const char* name, std::string_view def) {
  const char* v = std::getenv(name);
  std::string t = v ? base::Trim(v) : std::string();
  return t.empty() ? std::string(def) : t;
}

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

GatewayOptions GatewayFromEnvironment() {
  GatewayOptions o;
  o.address = Setting("NMVAPP_API_GATEWAY_ADDRESS", "");
  o.socket_path = Setting("CLIENT_NIMBRO_GATEWAY_SOCKET", "/run/nmvapp/api-gateway.sock");
  o.cert_file = Setting("CLIENT_NIMBRO_APP_CERT", "/run/nmvapp/app.crt");
  o.key_file = Setting("CLIENT_NIMBRO_APP_KEY", "/run/nmvapp/app.key");
  o.ca_file = Setting("CLIENT_NIMBRO_CA_CERT", "/run/nmvapp/ca.crt");
  o.server_name = Setting("CLIENT_NIMBRO_GATEWAY_NAME", "localhost");
  return o;
}

// A channel is created idle and dials nothing until a call or a state request is made on it;
// this one never gets either, so it only holds gRPC's state.
void LibraryHold::Hold() {
  RouteGRPCLog();
  std::call_once(once_, [this] {
    idle_ =
        grpc::CreateChannel("unix:/nonexistent/never-dialled", grpc::InsecureChannelCredentials());
  });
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
