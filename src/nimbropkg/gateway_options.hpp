// Where the platform's API gateway is: the plain address of NMVAPP_API_GATEWAY_ADDRESS when the
// platform gives one (a gRPC target such as "127.0.0.1:7000" or "unix:/path"); otherwise the TLS
// path over the platform's local Unix socket. Needs nothing of gRPC, so that the program can read
// it before the platform client is loaded.
#pragma once

#include <string>

namespace nimbropkg {

struct GatewayOptions {
  // A plain (unencrypted) gRPC target; when set, the fields below are not used.
  std::string address{};
  // The TLS path: the gateway's Unix socket, the app's certificate and key, the platform's CA,
  // and the name the gateway's certificate must carry.
  std::string socket_path{};
  std::string cert_file{};
  std::string key_file{};
  std::string ca_file{};
  std::string server_name{};
};

// Environment settings (each trimmed; blank gives the default):
//   NMVAPP_API_GATEWAY_ADDRESS    plain address, default none (TLS over the socket)
//   CLIENT_NIMBRO_GATEWAY_SOCKET  default /run/nmvapp/api-gateway.sock
//   CLIENT_NIMBRO_APP_CERT        default /run/nmvapp/app.crt
//   CLIENT_NIMBRO_APP_KEY         default /run/nmvapp/app.key
//   CLIENT_NIMBRO_CA_CERT         default /run/nmvapp/ca.crt
//   CLIENT_NIMBRO_GATEWAY_NAME    default localhost
GatewayOptions GatewayFromEnvironment();

}  // namespace nimbropkg
