// The service's configuration, read once from the environment at start and then shared
// read-only.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace clientserver {

struct Config {
  std::string Addr;
  std::string DBDSN;
  int64_t DBMaxOpenConns = 0;
  int64_t DBMaxIdleConns = 0;
  std::chrono::nanoseconds DBConnMaxLifetime{0};  // 0 = no limit
  std::chrono::nanoseconds DBConnMaxIdleTime{0};  // 0 = no limit
  std::chrono::nanoseconds SyncTimeout{0};
  // The icon fetches of one catalogue save: the whole batch, and each fetch (0: 20 s and 5 s).
  std::chrono::nanoseconds IconBatchTimeout{0};
  std::chrono::nanoseconds IconFetchTimeout{0};
  std::string SessionSecret;
  std::chrono::nanoseconds ReadHeaderTimeout{0};
  std::chrono::nanoseconds ReadTimeout{0};
  std::chrono::nanoseconds WriteTimeout{0};
  std::chrono::nanoseconds IdleTimeout{0};
  std::chrono::nanoseconds ShutdownTimeout{0};
  int64_t MaxHeaderBytes = 0;
  bool OIDCEnabled = false;
  std::string OIDCIssuerURL;
  std::string OIDCClientID;
  std::string OIDCClientSecret;
  std::string OIDCRedirectURL;
  std::vector<std::string> OIDCScopes;

  // The first failed check, in order: session secret, listen address, HTTP timeouts, header
  // limit, pool sizes, connection lifetimes. OpenID Connect settings are checked at sign-in set-up.
  base::Status Validate() const;
};

// Reads the process environment over the fixed defaults. Never fails: a value that cannot be
// read as its type gives the default.
Config LoadConfig();

// Environment readers. Each takes the variable's value stripped of surrounding white space; an
// unset or blank variable, or a value not of the reader's type, gives the default.
std::string env(const char* name, std::string_view def);
// "1", "yes", "on", "true" / "0", "no", "off", "false", compared lower-cased.
bool envBool(const char* name, bool def);
// Decimal 64-bit integer with an optional sign.
int64_t envInt(const char* name, int64_t def);
// Duration text (base::ParseDuration).
std::chrono::nanoseconds envDuration(const char* name, std::chrono::nanoseconds def);
// Comma-separated items, each stripped, empty items dropped; none left gives the default.
std::vector<std::string> envCSV(const char* name, const std::vector<std::string>& def);

// CLIENT_OIDC_REDIRECT_URL without trailing "/"; else NIMBRO_PUBLIC_URL (trailing "/" removed)
// + "/auth/oidc/callback"; else "https://" + NIMBRO_APP_DOMAIN (trailing "/" removed) +
// "/auth/oidc/callback"; else empty.
std::string defaultOIDCRedirectURL();

}  // namespace clientserver
