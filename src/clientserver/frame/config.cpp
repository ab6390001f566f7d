/*
 * Builds the service settings from environment variables and checks them in a separate step. The
 * env helpers read through Lookup, which makes a blank variable the same as an unset one; both
 * give the default, and so does a number, duration or switch that cannot be parsed. LoadConfig
 * therefore reports no errors, and Validate is where unusable values are refused.
 */
#include "clientserver/frame/config.hpp"

#include <cstdlib>

#include "base/duration.hpp"
#include "base/hostport.hpp"
#include "base/strings.hpp"

namespace clientserver {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// The stripped value of a variable; empty when unset.
std::string_view Lookup(const char* name) {
  // The returned view points into the environment, so callers copy or parse it at once and do not
  // keep it.
  const char* v = std::getenv(name);
  if (!v) return {};
  return base::TrimSpace(v);
}

// Text made only of slashes becomes empty, which defaultOIDCRedirectURL then treats as unset.
std::string WithoutTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

std::string env(const char* name, std::string_view def) {
  std::string_view v = Lookup(name);
  return std::string(v.empty() ? def : v);
}

bool envBool(const char* name, bool def) {
  std::string v = base::ToLowerUnicode(Lookup(name));
  if (v == "1" || v == "yes" || v == "on" || v == "true") return true;
  if (v == "0" || v == "no" || v == "off" || v == "false") return false;
  // An unknown word such as "maybe" lands here as well, so a typo keeps the default.
  return def;
}

int64_t envInt(const char* name, int64_t def) {
  std::string_view v = Lookup(name);
  if (v.empty()) return def;
  return base::ParseInt64(v).value_or(def);
}

std::chrono::nanoseconds envDuration(const char* name, std::chrono::nanoseconds def) {
  std::string_view v = Lookup(name);
  if (v.empty()) return def;
  return base::ParseDuration(v).value_or(def);
}

std::vector<std::string> envCSV(const char* name, const std::vector<std::string>& def) {
  std::string_view v = Lookup(name);
  if (v.empty()) return def;
  std::vector<std::string> out;
  // Blank items are dropped: "a, ,b" gives "a" and "b", and a lone "," leaves nothing, so the
  // default is used.
  for (const std::string& item : base::Split(v, ',')) {
    std::string_view t = base::TrimSpace(item);
    if (!t.empty()) out.emplace_back(t);
  }
  if (out.empty()) return def;
  return out;
}

std::string defaultOIDCRedirectURL() {
  if (std::string url = WithoutTrailingSlashes(Lookup("CLIENT_OIDC_REDIRECT_URL")); !url.empty()) {
    return url;
  }
  if (std::string base_url = WithoutTrailingSlashes(Lookup("NIMBRO_PUBLIC_URL"));
      !base_url.empty()) {
    return base_url + "/auth/oidc/callback";
  }
  if (std::string_view domain = Lookup("NIMBRO_APP_DOMAIN"); !domain.empty()) {
    // newClientAuth takes the Secure attribute from this URL's scheme, so setting only the domain
    // turns it on.
    return "https://" + WithoutTrailingSlashes(domain) + "/auth/oidc/callback";
  }
  return "";
}

Config LoadConfig() {
  // Their presence is the default of CLIENT_OIDC_ENABLED, so they are read first.
  std::string issuer = env("CLIENT_OIDC_ISSUER_URL", "");
  std::string client_id = env("CLIENT_OIDC_CLIENT_ID", "");
  std::string client_secret = env("CLIENT_OIDC_CLIENT_SECRET", "");

  Config c;
  c.Addr = env("CLIENT_ADDR", "127.0.0.1:8090");
  c.DBDSN = env("CLIENT_DB_DSN", "./data/client.db");
  c.DBMaxOpenConns = envInt("CLIENT_DB_MAX_OPEN_CONNS", 1);
  c.DBMaxIdleConns = envInt("CLIENT_DB_MAX_IDLE_CONNS", 1);
  c.DBConnMaxLifetime = envDuration("CLIENT_DB_CONN_MAX_LIFETIME", minutes(30));
  c.DBConnMaxIdleTime = envDuration("CLIENT_DB_CONN_MAX_IDLE_TIME", minutes(5));
  // This timeout, the icon timeouts, the HTTP timeouts and the header limit have no variable;
  // changing them means changing this code.
  c.SyncTimeout = seconds(20);
  c.IconBatchTimeout = seconds(20);
  c.IconFetchTimeout = seconds(5);
  c.SessionSecret = env("CLIENT_SESSION_SECRET", "");
  c.ReadHeaderTimeout = seconds(5);
  c.ReadTimeout = seconds(30);
  c.WriteTimeout = seconds(60);
  c.IdleTimeout = seconds(120);
  c.ShutdownTimeout = seconds(10);
  c.MaxHeaderBytes = 1 << 20;
  // The variable wins both ways: "off" disables sign-in with all three values present, and "on"
  // enables it with some missing, which newClientAuth then refuses.
  c.OIDCEnabled = envBool("CLIENT_OIDC_ENABLED",
                          !issuer.empty() && !client_id.empty() && !client_secret.empty());
  // The moves must stay below the emptiness test, since a moved-from string has no dependable
  // content.
  c.OIDCIssuerURL = std::move(issuer);
  c.OIDCClientID = std::move(client_id);
  c.OIDCClientSecret = std::move(client_secret);
  c.OIDCRedirectURL = defaultOIDCRedirectURL();
  c.OIDCScopes = envCSV("CLIENT_OIDC_SCOPES", {"openid", "profile", "email"});
  return c;
}

base::Status Config::Validate() const {
  if (base::TrimSpace(SessionSecret).empty()) {
    return base::Fail(base::ErrorKind::Validation, "CLIENT_SESSION_SECRET is required");
  }
  if (auto hp = base::SplitHostPort(Addr); !hp) {
    return base::Fail(
        base::Error::Wrap(base::ErrorKind::Validation, "parse CLIENT_ADDR: ", hp.error()));
  }
  // Zero is refused here, while the connection lifetimes below accept it.
  for (auto d : {ReadHeaderTimeout, ReadTimeout, WriteTimeout, IdleTimeout, ShutdownTimeout}) {
    if (d <= std::chrono::nanoseconds::zero()) {
      return base::Fail(base::ErrorKind::Validation, "HTTP timeout values must be positive");
    }
  }
  if (MaxHeaderBytes < 65536) {
    return base::Fail(base::ErrorKind::Validation, "MaxHeaderBytes must be at least 65536");
  }
  if (DBMaxOpenConns <= 0) {
    return base::Fail(base::ErrorKind::Validation, "DBMaxOpenConns must be positive");
  }
  // Raising only CLIENT_DB_MAX_IDLE_CONNS to 2 fails, because the open limit stays at its default
  // of 1.
  if (DBMaxIdleConns < 0 || DBMaxIdleConns > DBMaxOpenConns) {
    return base::Fail(base::ErrorKind::Validation,
                      "DBMaxIdleConns must be between zero and DBMaxOpenConns");
  }
  if (DBConnMaxLifetime < std::chrono::nanoseconds::zero() ||
      DBConnMaxIdleTime < std::chrono::nanoseconds::zero()) {
    return base::Fail(base::ErrorKind::Validation,
                      "database connection lifetimes must not be negative");
  }
  return base::Ok();
}

}  // namespace clientserver
