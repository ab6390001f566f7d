/*
 * Checks a signed ID token in two stages and returns its claims. Verify first obtains the payload
 * through verifySignature, with keys from the shared RemoteKeySet, and only then passes it to
 * checkIDTokenClaims with the present time. The claim checks stop at the first failure. Although
 * Verify is const, it may replace the set held by the RemoteKeySet, which others sharing that
 * object then see.
 */
#include "oidc/id_token.hpp"

#include <cmath>
#include <limits>

#include "base/strings.hpp"
#include "base/time.hpp"
#include "base/try.hpp"
#include "jsonx/request_body.hpp"
#include "oidc/jws.hpp"

namespace oidc {
namespace {

base::Error Invalid(std::string message) {
  return base::Error(base::ErrorKind::Validation, "id token: " + std::move(message));
}

// A NumericDate: seconds since 1970, an integer or a number with a fraction (cut off).
std::optional<int64_t> NumericDate(const boost::json::value& v) {
  if (v.is_int64()) return v.get_int64();
  if (v.is_uint64()) {
    if (v.get_uint64() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<int64_t>(v.get_uint64());
  }
  if (v.is_double()) {
    double d = v.get_double();
    // Casting a double outside the range of int64_t is undefined, so the bound stays just under
    // 2^63, about 9.223e18. The floor below rounds down: 1000.9 gives 1000 and -0.5 gives -1.
    if (!std::isfinite(d) || d > 9.2e18 || d < -9.2e18) return std::nullopt;
    return static_cast<int64_t>(std::floor(d));
  }
  return std::nullopt;
}

// A text claim: absent gives "", another JSON type is an error.
base::Status TextClaim(const boost::json::object& o, std::string_view name, std::string& out) {
  auto it = o.find(name);
  // The output is left as it was, which means "" only because the callers pass fields of a fresh
  // IDToken.
  if (it == o.end()) return base::Ok();
  if (!it->value().is_string()) {
    return base::Fail(Invalid("claim " + base::Quote(name) + " is not a text"));
  }
  out = std::string(it->value().get_string());
  return base::Ok();
}

}  // namespace

base::Result<IDToken> checkIDTokenClaims(std::string_view payload, const VerifierConfig& config,
                                         int64_t now) {
  auto v = jsonx::ParseValue(payload);
  if (!v || !v->is_object()) return base::Fail(Invalid("payload is not a JSON object"));
  IDToken t;
  t.claims = std::move(v->get_object());
  const auto& c = t.claims;

  TRY(TextClaim(c, "iss", t.issuer));
  TRY(TextClaim(c, "sub", t.subject));
  TRY(TextClaim(c, "nonce", t.nonce));
  // An absent "iss" arrives here as "" and is refused like any other mismatch with a configured
  // issuer.
  if (t.issuer != config.issuer) {
    return base::Fail(
        Invalid("issued by " + base::Quote(t.issuer) + ", expected " + base::Quote(config.issuer)));
  }

  if (auto aud = c.find("aud"); aud != c.end()) {
    if (aud->value().is_string()) {
      t.audience.emplace_back(aud->value().get_string());
    } else if (aud->value().is_array()) {
      for (const auto& item : aud->value().get_array()) {
        if (!item.is_string()) return base::Fail(Invalid("claim \"aud\" holds a non-text item"));
        t.audience.emplace_back(item.get_string());
      }
    } else {
      return base::Fail(Invalid("claim \"aud\" is neither a text nor a list"));
    }
  }
  // One match is enough, whatever else the list names. A missing "aud" or an empty list leaves
  // nothing to match, so the token is refused.
  bool for_us = false;
  for (const auto& a : t.audience) for_us = for_us || a == config.client_id;
  if (!for_us) {
    return base::Fail(Invalid("audience does not include " + base::Quote(config.client_id)));
  }

  const int64_t skew = config.clock_skew.count();
  auto exp = c.find("exp");
  if (exp == c.end()) return base::Fail(Invalid("claim \"exp\" is missing"));
  auto expiry = NumericDate(exp->value());
  if (!expiry) return base::Fail(Invalid("claim \"exp\" is not a number"));
  t.expiry = *expiry;
  // The first half keeps the sum from overflowing: an expiry within the skew of the largest
  // int64_t counts as not passed. With a skew of 30, an expiry of 1000 is still accepted at 1030
  // and refused at 1031.
  if (t.expiry < std::numeric_limits<int64_t>::max() - skew && now > t.expiry + skew) {
    return base::Fail(Invalid("token expired at " + std::to_string(t.expiry)));
  }
  if (auto nbf = c.find("nbf"); nbf != c.end()) {
    auto not_before = NumericDate(nbf->value());
    if (!not_before) return base::Fail(Invalid("claim \"nbf\" is not a number"));
    // The skew works the other way here: with 30 seconds, a token valid from 1000 is accepted from
    // 970 on.
    if (*not_before > now + skew) return base::Fail(Invalid("token is not valid yet"));
  }
  // Only the form of "iat" is checked; its value is not compared with the clock.
  if (auto iat = c.find("iat"); iat != c.end() && !NumericDate(iat->value())) {
    return base::Fail(Invalid("claim \"iat\" is not a number"));
  }
  return t;
}

IDTokenVerifier::IDTokenVerifier(std::shared_ptr<RemoteKeySet> keys, VerifierConfig config)
    : keys_(std::move(keys)), config_(std::move(config)) {
  // Filled in once here, because verifySignature refuses every algorithm when its list is empty.
  if (config_.algorithms.empty()) config_.algorithms = {"RS256"};
}

base::Result<IDToken> IDTokenVerifier::Verify(const base::Context& ctx,
                                              std::string_view raw) const {
  std::shared_ptr<const KeySet> keys = keys_->Cached();
  // Keys fetched during this call are not fetched a second time below, so one Verify makes at most
  // one Refresh.
  const bool fetched_now = keys == nullptr;
  if (fetched_now) {
    auto fetched = keys_->Refresh(ctx);
    if (!fetched) return base::Fail(base::Error::Wrap("id token: ", fetched.error()));
    keys = *fetched;
  }
  auto payload = verifySignature(raw, *keys, config_.algorithms);
  // NotFound and Validation are the failures that newer keys could cure. InvalidArgument concerns
  // the token itself or its algorithm, so no fetch is spent on it.
  if (!payload && !fetched_now &&
      (payload.error().Is(base::ErrorKind::NotFound) ||
       payload.error().Is(base::ErrorKind::Validation))) {
    auto fresh = keys_->Refresh(ctx);
    if (!fresh) return base::Fail(base::Error::Wrap("id token: ", fresh.error()));
    payload = verifySignature(raw, **fresh, config_.algorithms);
  }
  if (!payload) return base::Fail(base::Error::Wrap("id token: ", payload.error()));
  return checkIDTokenClaims(*payload, config_, base::NowUnix());
}

}  // namespace oidc
