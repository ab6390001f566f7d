/*
 * Fills the gateway options from environment variables, falling back to a fixed default for each.
 */
#include "nimbropkg/gateway_options.hpp"

#include <cstdlib>
#include <string_view>

#include "base/strings.hpp"

namespace nimbropkg {
namespace {

std::string Setting(const char* name, std::string_view def) {
  const char* v = std::getenv(name);
  // getenv returns null for an unset variable; unset, empty and blank values all end as the
  // default.
  std::string t = v ? base::Trim(v) : std::string();
  return t.empty() ? std::string(def) : t;
}

}  // namespace

GatewayOptions GatewayFromEnvironment() {
  GatewayOptions o;
  // The empty default matters: Gateway::Open takes the TLS path only when the address is empty.
  o.address = Setting("NMVAPP_API_GATEWAY_ADDRESS", "");
  o.socket_path = Setting("CLIENT_NIMBRO_GATEWAY_SOCKET", "/run/nmvapp/api-gateway.sock");
  o.cert_file = Setting("CLIENT_NIMBRO_APP_CERT", "/run/nmvapp/app.crt");
  o.key_file = Setting("CLIENT_NIMBRO_APP_KEY", "/run/nmvapp/app.key");
  o.ca_file = Setting("CLIENT_NIMBRO_CA_CERT", "/run/nmvapp/ca.crt");
  o.server_name = Setting("CLIENT_NIMBRO_GATEWAY_NAME", "localhost");
  return o;
}

}  // namespace nimbropkg
