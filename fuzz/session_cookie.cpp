// The session and sign-in-state cookie verifier: a request's Cookie header, the signed token it
// carries and the claims inside. The first byte picks what the rest is:
//   0  a Cookie header, whose session cookie is looked up and checked;
//   1  a token, checked as a session and as a sign-in state;
//   2  a payload signed here with the service's key: it must verify and read back as the value
//      it is, and the session it makes must pass or fail by its claims alone.
#include "base/strings.hpp"
#include "base/time.hpp"
#include "clientserver/frame/auth.hpp"
#include "clientserver/frame/session_token.hpp"
#include "fuzz/check.hpp"
#include "http/request.hpp"
#include "jsonx/request_body.hpp"

namespace {

using clientserver::clientAuth;
using clientserver::clientOIDCState;
using clientserver::clientSessionClaims;

const clientAuth& Auth() {
  static const clientAuth* auth = [] {
    auto* a = new clientAuth();
    a->secret = "fuzz-session-secret";
    return a;
  }();
  return *auth;
}

std::optional<clientSessionClaims> SessionOf(std::string_view cookie_header) {
  http::Request r;
  r.headers.Add("Cookie", std::string(cookie_header));
  return Auth().session(r);
}

void CheckSession(const std::optional<clientSessionClaims>& s) {
  if (!s) return;
  FUZZ_CHECK(!base::TrimSpace(s->UserID).empty());
  FUZZ_CHECK(s->Expiry >= base::NowUnix() - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const clientAuth& auth = Auth();
  std::string_view rest = fuzz::Text(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      // Nobody without the key makes a session.
      FUZZ_CHECK(!SessionOf(rest).has_value());
      break;
    case 1: {
      clientSessionClaims claims;
      clientOIDCState state;
      FUZZ_CHECK(!auth.verifyJSON(rest, claims));
      FUZZ_CHECK(!auth.verifyJSON(rest, state));
      break;
    }
    case 2: {
      std::string token = clientserver::signJSON(auth.secret, rest);
      auto value = clientserver::verifyJSON(auth.secret, token);
      auto direct = jsonx::ParseValue(rest);
      FUZZ_CHECK(value.has_value() == direct.has_value());
      if (value) FUZZ_CHECK(*value == *direct);
      clientSessionClaims claims;
      clientOIDCState state;
      (void)auth.verifyJSON(token, claims);
      (void)auth.verifyJSON(token, state);
      CheckSession(SessionOf(std::string(clientserver::kClientSessionCookie) + "=" + token));
      break;
    }
  }
  return 0;
}
