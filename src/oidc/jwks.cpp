/*
 * Turns a provider's JSON key set into cjose keys and keeps the latest set. RemoteKeySet::Refresh
 * fetches the document, has parseKeySet import it and then swaps the result in, while Cached hands
 * out what is held without fetching. When to refresh is left to the caller.
 */
#include "oidc/jwks.hpp"

#include <cjose/jwk.h>

#include "base/try.hpp"
#include "jsonx/encode.hpp"
#include "oidc/fetch.hpp"

namespace oidc {
namespace {

std::string Text(const boost::json::object& o, std::string_view key) {
  auto it = o.find(key);
  // A member of another type reads like an absent one, so a numeric "kid" gives a key without an
  // id rather than an error.
  if (it == o.end() || !it->value().is_string()) return "";
  return std::string(it->value().get_string());
}

}  // namespace

// A name not listed here fits no key, so an algorithm added to supportedSigningAlgorithms needs a
// case here as well.
bool SigningKey::Fits(std::string_view algorithm) const {
  if (!alg.empty() && alg != algorithm) return false;
  if (algorithm == "RS256" || algorithm == "RS384" || algorithm == "RS512" ||
      algorithm == "PS256") {
    return kty == "RSA";
  }
  if (algorithm == "ES256") return kty == "EC" && crv == "P-256";
  if (algorithm == "ES384") return kty == "EC" && crv == "P-384";
  return false;
}

base::Result<KeySet> parseKeySet(const boost::json::object& doc) {
  auto it = doc.find("keys");
  if (it == doc.end() || !it->value().is_array()) {
    return base::Fail(base::ErrorKind::Protocol, "key set: no \"keys\" array");
  }
  KeySet set;
  // Unusable entries are skipped, so one of them does not cost the others. The resulting set may
  // be empty, which verifySignature later reports as NotFound.
  for (const auto& item : it->value().get_array()) {
    if (!item.is_object()) continue;
    const auto& o = item.get_object();
    SigningKey key;
    key.kty = Text(o, "kty");
    if (key.kty != "RSA" && key.kty != "EC") continue;
    std::string use = Text(o, "use");
    if (!use.empty() && use != "sig") continue;
    key.kid = Text(o, "kid");
    key.crv = Text(o, "crv");
    key.alg = Text(o, "alg");
    // Only the public members go to the importer.
    boost::json::object pub;
    for (const char* member : {"kty", "kid", "n", "e", "crv", "x", "y"}) {
      if (auto m = o.find(member); m != o.end()) pub[member] = m->value();
    }
    std::string json = jsonx::Encode(pub);
    cjose_err err{};
    cjose_jwk_t* jwk = cjose_jwk_import(json.data(), json.size(), &err);
    if (!jwk) continue;
    // Copies of a SigningKey share the cjose key, and the last one to go releases it.
    key.jwk.reset(jwk, [](cjose_jwk_t* k) { cjose_jwk_release(k); });
    set.keys.push_back(std::move(key));
  }
  return set;
}

RemoteKeySet::RemoteKeySet(httpclient::Client client, std::string jwks_uri, CallLimits limits)
    : client_(std::move(client)), uri_(std::move(jwks_uri)), limits_(limits) {}

std::shared_ptr<const KeySet> RemoteKeySet::Cached() const {
  std::lock_guard lock(mu_);
  return cached_;
}

base::Result<std::shared_ptr<const KeySet>> RemoteKeySet::Refresh(const base::Context& ctx) {
  httpclient::Request req;
  req.url = uri_;
  req.headers.emplace_back("Accept", "application/json");
  auto doc = TRY(fetchJSONObject(ctx, client_, req, limits_, "fetch key set"));
  auto set = TRY(parseKeySet(doc));
  // The set is const once shared, so a reader holding the old pointer is undisturbed by the swap.
  // The lock is taken after the fetch, which keeps Cached from waiting on the network, and a
  // failed fetch has returned earlier with the old set still in place.
  auto shared = std::make_shared<const KeySet>(std::move(set));
  std::lock_guard lock(mu_);
  cached_ = shared;
  return shared;
}

}  // namespace oidc
