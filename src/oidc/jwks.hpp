// The provider's published signing keys (a JSON Web Key Set), imported for signature checks, and
// a cache of them that fetches the set again when a token names a key it does not hold.
#pragma once

#include <boost/json/object.hpp>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "httpclient/client.hpp"
#include "oidc/limits.hpp"

struct _cjose_jwk_int;

namespace oidc {

// One public signing key.
struct SigningKey {
  std::string kid;  // may be empty
  std::string kty;  // "RSA" or "EC"
  std::string crv;  // EC keys: "P-256", "P-384", ...
  std::string alg;  // declared algorithm, may be empty
  std::shared_ptr<_cjose_jwk_int> jwk;

  // Whether the key may check a signature made with the algorithm: the key type (and curve)
  // fits, and a declared algorithm is that one.
  bool Fits(std::string_view algorithm) const;
};

struct KeySet {
  std::vector<SigningKey> keys;
};

// Reads {"keys": [...]}. Keys that are not RSA or EC public keys, that are meant for another use
// than signatures, or that do not import are left out; a document without "keys" is an error.
base::Result<KeySet> parseKeySet(const boost::json::object& doc);

// The key set at jwks_uri, fetched on first use and kept. Safe for concurrent use.
class RemoteKeySet {
 public:
  RemoteKeySet(httpclient::Client client, std::string jwks_uri, CallLimits limits);

  // The kept set, or null before the first fetch.
  std::shared_ptr<const KeySet> Cached() const;
  // Fetches the set again and keeps it.
  base::Result<std::shared_ptr<const KeySet>> Refresh(const base::Context& ctx);

 private:
  httpclient::Client client_;
  std::string uri_;
  CallLimits limits_;
  mutable std::mutex mu_;
  std::shared_ptr<const KeySet> cached_;
};

}  // namespace oidc
