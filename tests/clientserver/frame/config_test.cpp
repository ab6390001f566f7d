/*
 * Checks how the client server's settings are read from the environment and then validated. Tests
 * on the ConfigEnv fixture start with the listed variables unset, set a few, and inspect either
 * LoadConfig or a single reader such as envInt. ConfigValidate skips the environment and changes
 * one ready-made Config per row to reach each error message. The last test joins both halves,
 * running Validate on what LoadConfig produced. The environment belongs to the whole process, so
 * fixture tests depend on the save and restore steps around them.
 */
#include "clientserver/frame/config.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>

namespace clientserver {
namespace {

using namespace std::chrono_literals;

// SetUp, TearDown and Clear work from this list alone. A variable that a test sets but that is
// missing here would leak into later tests, and a value from the developer's shell could change
// the results.
constexpr const char* kVars[] = {
    "CLIENT_ADDR",
    "CLIENT_DB_DSN",
    "CLIENT_DB_MAX_OPEN_CONNS",
    "CLIENT_DB_MAX_IDLE_CONNS",
    "CLIENT_DB_CONN_MAX_LIFETIME",
    "CLIENT_DB_CONN_MAX_IDLE_TIME",
    "CLIENT_SESSION_SECRET",
    "CLIENT_OIDC_ENABLED",
    "CLIENT_OIDC_ISSUER_URL",
    "CLIENT_OIDC_CLIENT_ID",
    "CLIENT_OIDC_CLIENT_SECRET",
    "CLIENT_OIDC_REDIRECT_URL",
    "CLIENT_OIDC_SCOPES",
    "NIMBRO_PUBLIC_URL",
    "NIMBRO_APP_DOMAIN",
    "H3_TEST_VALUE",
};

// Clears every variable the configuration reads and puts the earlier values back afterwards.
class ConfigEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kVars) {
      const char* v = std::getenv(name);
      // The value is copied into a string before unsetenv, since the pointer from getenv may not
      // survive a change to the environment. An empty optional records "was not set", which
      // differs from "set to an empty string".
      saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (const auto& [name, v] : saved_) {
      // Restoring an unset variable as "" would not be the same state, so it is removed instead.
      if (v) {
        setenv(name.c_str(), v->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  static void Set(const char* name, const char* value) { setenv(name, value, 1); }
  // Leaves saved_ alone, so a table test can call it between rows and TearDown still restores the
  // values from before the test.
  static void Clear() {
    for (const char* name : kVars) unsetenv(name);
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// The secret is the one setting without a usable default; with it present, the defaults alone pass
// Validate.
TEST_F(ConfigEnv, DefaultsWithOnlyTheSecret) {
  Set("CLIENT_SESSION_SECRET", "s3cret");
  Config c = LoadConfig();
  EXPECT_EQ(c.Addr, "127.0.0.1:8090");
  EXPECT_EQ(c.DBDSN, "./data/client.db");
  EXPECT_EQ(c.DBMaxOpenConns, 1);
  EXPECT_EQ(c.DBMaxIdleConns, 1);
  EXPECT_EQ(c.DBConnMaxLifetime, 30min);
  EXPECT_EQ(c.DBConnMaxIdleTime, 5min);
  EXPECT_EQ(c.SyncTimeout, 20s);
  EXPECT_EQ(c.IconBatchTimeout, 20s);
  EXPECT_EQ(c.IconFetchTimeout, 5s);
  EXPECT_EQ(c.SessionSecret, "s3cret");
  EXPECT_EQ(c.ReadHeaderTimeout, 5s);
  EXPECT_EQ(c.ReadTimeout, 30s);
  EXPECT_EQ(c.WriteTimeout, 60s);
  EXPECT_EQ(c.IdleTimeout, 120s);
  EXPECT_EQ(c.ShutdownTimeout, 10s);
  EXPECT_EQ(c.MaxHeaderBytes, 1048576);
  EXPECT_FALSE(c.OIDCEnabled);
  EXPECT_EQ(c.OIDCIssuerURL, "");
  EXPECT_EQ(c.OIDCRedirectURL, "");
  EXPECT_EQ(c.OIDCScopes, (std::vector<std::string>{"openid", "profile", "email"}));
  EXPECT_TRUE(c.Validate());
}

// Surrounding spaces are removed before parsing, and a value that is blank or can't be parsed
// gives the default, not an error. So "four" leaves one open connection, while " 0 " is a real
// zero and replaces the default of 1. "1h30m" adds up to 90 minutes.
TEST_F(ConfigEnv, ValuesAreStrippedAndUnreadableOnesFallBack) {
  Set("CLIENT_SESSION_SECRET", "  k  ");
  Set("CLIENT_ADDR", "  :9000 ");
  Set("CLIENT_DB_MAX_OPEN_CONNS", "four");
  Set("CLIENT_DB_MAX_IDLE_CONNS", " 0 ");
  Set("CLIENT_DB_CONN_MAX_LIFETIME", "30");
  Set("CLIENT_DB_CONN_MAX_IDLE_TIME", "1h30m");
  Set("CLIENT_DB_DSN", "   ");
  Config c = LoadConfig();
  EXPECT_EQ(c.SessionSecret, "k");
  EXPECT_EQ(c.Addr, ":9000");
  EXPECT_EQ(c.DBMaxOpenConns, 1);
  EXPECT_EQ(c.DBMaxIdleConns, 0);
  EXPECT_EQ(c.DBConnMaxLifetime, 30min);
  EXPECT_EQ(c.DBConnMaxIdleTime, 90min);
  EXPECT_EQ(c.DBDSN, "./data/client.db");
  EXPECT_TRUE(c.Validate());
}

TEST_F(ConfigEnv, Readers) {
  const char* n = "H3_TEST_VALUE";
  // For recognised words the default is the opposite of the expected result, so a reader that
  // merely returned its default would fail. "enabled" is not a recognised word and appears with
  // both defaults to show that the default comes through.
  struct BoolCase {
    std::optional<std::string> value;
    bool def, want;
  } bools[] = {
      {std::nullopt, true, true}, {"1", false, true},        {" TRUE ", false, true},
      {"Yes", false, true},       {"on", false, true},       {"0", true, false},
      {"no", true, false},        {"OFF", true, false},      {"False", true, false},
      {"enabled", true, true},    {"enabled", false, false}, {"", true, true},
  };
  for (const auto& c : bools) {
    if (c.value) {
      Set(n, c.value->c_str());
    } else {
      unsetenv(n);
    }
    EXPECT_EQ(envBool(n, c.def), c.want) << c.value.value_or("<unset>");
  }

  // 99 marks the fallback. The whole text must be a number, so "12abc" gives 99 rather than 12.
  // 9223372036854775808 is one above the int64_t maximum and falls back, while its negative is
  // exactly INT64_MIN and is accepted.
  struct IntCase {
    std::string value;
    int64_t want;
  } ints[] = {{"42", 42},
              {"-7", -7},
              {"+3", 3},
              {" 12 ", 12},
              {"1.5", 99},
              {"12abc", 99},
              {"9223372036854775808", 99},
              {"-9223372036854775808", INT64_MIN}};
  for (const auto& c : ints) {
    Set(n, c.value.c_str());
    EXPECT_EQ(envInt(n, 99), c.want) << c.value;
  }

  // 7s marks the fallback. A number needs a unit, except "0"; "5" therefore falls back. 99999999h
  // is about 3.6e20 nanoseconds, beyond the 9.2e18 or so that a 64-bit count can hold, so it falls
  // back too.
  struct DurationCase {
    std::string value;
    std::chrono::nanoseconds want;
  } durations[] = {{"0", 0ns}, {"-1m", -1min}, {"1.5s", 1500ms},  {"250ms", 250ms},
                   {"5", 7s},  {"abc", 7s},    {"99999999h", 7s}, {" 2h ", 2h}};
  for (const auto& c : durations) {
    Set(n, c.value.c_str());
    EXPECT_EQ(envDuration(n, 7s), c.want) << c.value;
  }

  const std::vector<std::string> def{"openid", "profile", "email"};
  // Items are trimmed and empty ones dropped, so " a ,,b," yields a and b. If nothing remains, as
  // with " , ,, ", the default list is used.
  struct CSVCase {
    std::string value;
    std::vector<std::string> want;
  } csvs[] = {
      {" , ,, ", def},
      {"openid, groups", {"openid", "groups"}},
      {" a ,,b,", {"a", "b"}},
      {"single", {"single"}},
  };
  for (const auto& c : csvs) {
    Set(n, c.value.c_str());
    EXPECT_EQ(envCSV(n, def), c.want) << c.value;
  }

  Set(n, "  text with inner  space ");
  EXPECT_EQ(env(n, "d"), "text with inner  space");
  unsetenv(n);
  EXPECT_EQ(env(n, "d"), "d");
}

// Without a readable CLIENT_OIDC_ENABLED, the feature is on exactly when issuer, client id and
// secret are all set. A readable value wins in both directions. "enabled" is unreadable, so it
// gives true with all three settings and false when the id is missing.
TEST_F(ConfigEnv, OIDCEnabledDefaultFollowsTheThreeSettings) {
  struct Case {
    bool issuer, id, secret;
    std::optional<std::string> enabled;
    bool want;
  } cases[] = {
      {true, true, true, std::nullopt, true},   {true, true, false, std::nullopt, false},
      {false, true, true, std::nullopt, false}, {true, true, true, "false", false},
      {false, false, false, " TRUE ", true},  // refused later, at sign-in set-up
      {true, true, true, "enabled", true},      {true, false, true, "enabled", false},
  };
  for (const auto& c : cases) {
    // Rows share one process environment; without this, a setting from the previous row would
    // still count.
    Clear();
    if (c.issuer) Set("CLIENT_OIDC_ISSUER_URL", " https://id.example ");
    if (c.id) Set("CLIENT_OIDC_CLIENT_ID", "store");
    if (c.secret) Set("CLIENT_OIDC_CLIENT_SECRET", "shh");
    if (c.enabled) Set("CLIENT_OIDC_ENABLED", c.enabled->c_str());
    Config cfg = LoadConfig();
    EXPECT_EQ(cfg.OIDCEnabled, c.want)
        << c.issuer << c.id << c.secret << " " << c.enabled.value_or("<unset>");
    if (c.issuer) {
      EXPECT_EQ(cfg.OIDCIssuerURL, "https://id.example");
    }
  }
}

TEST_F(ConfigEnv, RedirectURLDerivation) {
  struct Case {
    std::optional<std::string> redirect, public_url, domain;
    std::string want;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, ""},
      {"https://store.example/cb///", "https://pub.example", "dom.example",
       "https://store.example/cb"},
      {"  ", "https://pub.example/", "dom.example", "https://pub.example/auth/oidc/callback"},
      {std::nullopt, " https://pub.example/base// ", std::nullopt,
       "https://pub.example/base/auth/oidc/callback"},
      {std::nullopt, std::nullopt, " dom.example/ ", "https://dom.example/auth/oidc/callback"},
      {std::nullopt, "/", "dom.example", "https://dom.example/auth/oidc/callback"},
  };
  for (const auto& c : cases) {
    Clear();
    if (c.redirect) Set("CLIENT_OIDC_REDIRECT_URL", c.redirect->c_str());
    if (c.public_url) Set("NIMBRO_PUBLIC_URL", c.public_url->c_str());
    if (c.domain) Set("NIMBRO_APP_DOMAIN", c.domain->c_str());
    EXPECT_EQ(defaultOIDCRedirectURL(), c.want);
    // Repeats the check through LoadConfig, so the derived value is also known to reach the Config
    // field.
    EXPECT_EQ(LoadConfig().OIDCRedirectURL, c.want);
  }
}

// A configuration that passes every check.
Config Valid() {
  // Fills the fields by hand so the validation table doesn't depend on the environment. If
  // Validate gains a check on another field, that field needs a passing value here, or the
  // accepted rows will fail.
  Config c;
  c.Addr = "127.0.0.1:8090";
  c.SessionSecret = "k";
  c.ReadHeaderTimeout = 5s;
  c.ReadTimeout = 30s;
  c.WriteTimeout = 60s;
  c.IdleTimeout = 120s;
  c.ShutdownTimeout = 10s;
  // 1 << 20 is 1048576, well above the 65536 minimum tested below.
  c.MaxHeaderBytes = 1 << 20;
  c.DBMaxOpenConns = 1;
  c.DBMaxIdleConns = 1;
  c.DBConnMaxLifetime = 30min;
  c.DBConnMaxIdleTime = 5min;
  return c;
}

// Each row applies one change to a valid configuration and names the exact message expected. Pairs
// of rows mark the limits: 65535 header bytes is refused and 65536 accepted, and idle connections
// may be 0 or 1 but not -1 or 2 when one open connection is allowed. The blank secret includes
// U+3000, a non-ASCII space, so trimming must go beyond ASCII.
TEST(ConfigValidate, Messages) {
  struct Case {
    const char* label;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*change)(Config&);
    std::string want;  // empty: accepted
  } cases[] = {
      {"valid", [](Config&) {}, ""},
      {"no secret", [](Config& c) { c.SessionSecret = ""; }, "CLIENT_SESSION_SECRET is required"},
      {"blank secret", [](Config& c) { c.SessionSecret = " \t\u3000"; },
       "CLIENT_SESSION_SECRET is required"},
      {"secret before address",
       [](Config& c) {
         // Both fields are broken here, which fixes the order of checks: the secret is reported
         // before the address.
         c.SessionSecret = "";
         c.Addr = "nope";
       },
       "CLIENT_SESSION_SECRET is required"},
      {"no port", [](Config& c) { c.Addr = "127.0.0.1"; },
       "parse CLIENT_ADDR: address 127.0.0.1: missing port in address"},
      {"colons", [](Config& c) { c.Addr = "::1:80"; },
       "parse CLIENT_ADDR: address ::1:80: too many colons in address"},
      {"bracket", [](Config& c) { c.Addr = "[::1:80"; },
       "parse CLIENT_ADDR: address [::1:80: missing ']' in address"},
      {"empty host", [](Config& c) { c.Addr = ":8090"; }, ""},
      {"empty port", [](Config& c) { c.Addr = "127.0.0.1:"; }, ""},
      {"v6", [](Config& c) { c.Addr = "[::1]:8090"; }, ""},
      {"read header", [](Config& c) { c.ReadHeaderTimeout = 0s; },
       "HTTP timeout values must be positive"},
      {"read", [](Config& c) { c.ReadTimeout = -1s; }, "HTTP timeout values must be positive"},
      {"write", [](Config& c) { c.WriteTimeout = 0s; }, "HTTP timeout values must be positive"},
      {"idle", [](Config& c) { c.IdleTimeout = 0s; }, "HTTP timeout values must be positive"},
      {"shutdown", [](Config& c) { c.ShutdownTimeout = -1ns; },
       "HTTP timeout values must be positive"},
      {"sync timeout unchecked", [](Config& c) { c.SyncTimeout = 0s; }, ""},
      {"header bytes", [](Config& c) { c.MaxHeaderBytes = 65535; },
       "MaxHeaderBytes must be at least 65536"},
      {"header bytes edge", [](Config& c) { c.MaxHeaderBytes = 65536; }, ""},
      {"open conns", [](Config& c) { c.DBMaxOpenConns = 0; }, "DBMaxOpenConns must be positive"},
      {"idle above open", [](Config& c) { c.DBMaxIdleConns = 2; },
       "DBMaxIdleConns must be between zero and DBMaxOpenConns"},
      {"idle negative", [](Config& c) { c.DBMaxIdleConns = -1; },
       "DBMaxIdleConns must be between zero and DBMaxOpenConns"},
      {"idle zero", [](Config& c) { c.DBMaxIdleConns = 0; }, ""},
      {"lifetime", [](Config& c) { c.DBConnMaxLifetime = -1min; },
       "database connection lifetimes must not be negative"},
      {"idle time", [](Config& c) { c.DBConnMaxIdleTime = -1ns; },
       "database connection lifetimes must not be negative"},
      {"lifetime zero", [](Config& c) { c.DBConnMaxLifetime = 0s; }, ""},
  };
  for (const auto& c : cases) {
    // A fresh copy per row keeps one row's change from affecting the next.
    Config cfg = Valid();
    c.change(cfg);
    auto st = cfg.Validate();
    if (c.want.empty()) {
      EXPECT_TRUE(st) << c.label << ": " << st.error().message();
    } else {
      // ASSERT rather than EXPECT, because error() may be read only when validation failed. A
      // wrongly accepted row ends the test, and the rows after it don't run.
      ASSERT_FALSE(st) << c.label;
      EXPECT_EQ(st.error().message(), c.want) << c.label;
    }
  }
}

// The steps build on each other without Clear: each one repairs the previous fault and adds a new
// one, so the message must come from the new fault.
TEST_F(ConfigEnv, ValidateFromEnvironment) {
  Set("CLIENT_SESSION_SECRET", "   ");
  auto st = LoadConfig().Validate();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "CLIENT_SESSION_SECRET is required");

  Set("CLIENT_SESSION_SECRET", "k");
  Set("CLIENT_DB_CONN_MAX_LIFETIME", "-1m");
  st = LoadConfig().Validate();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "database connection lifetimes must not be negative");

  // Zero is allowed for the lifetime, which removes the previous error. Two idle connections then
  // exceed the default of one open connection.
  Set("CLIENT_DB_CONN_MAX_LIFETIME", "0");
  Set("CLIENT_DB_MAX_IDLE_CONNS", "2");
  st = LoadConfig().Validate();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "DBMaxIdleConns must be between zero and DBMaxOpenConns");

  Set("CLIENT_DB_MAX_IDLE_CONNS", "0");
  Set("CLIENT_ADDR", "localhost");
  st = LoadConfig().Validate();
  ASSERT_FALSE(st);
  // Just the prefix is compared, leaving the wording of the address error to the table above.
  EXPECT_TRUE(st.error().message().starts_with("parse CLIENT_ADDR: ")) << st.error().message();
}

}  // namespace
}  // namespace clientserver
