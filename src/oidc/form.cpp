/*
 * Escapes each part before joining, so that a "&", "=" or ":" inside a value becomes "%26", "%3D"
 * or "%3A" and cannot be taken for a separator by the receiver.
 */
#include "oidc/form.hpp"

#include "base/base64.hpp"
#include "urlcode/urlcode.hpp"

namespace oidc {

std::string EncodeForm(const FormValues& values) {
  std::string out;
  for (const auto& [key, value] : values) {
    if (!out.empty()) out.push_back('&');
    out += urlcode::EncodeQueryComponent(key);
    out.push_back('=');
    out += urlcode::EncodeQueryComponent(value);
  }
  return out;
}

std::string BasicAuthorization(std::string_view client_id, std::string_view client_secret) {
  return "Basic " + base::Base64StdEncode(urlcode::EncodeQueryComponent(client_id) + ":" +
                                          urlcode::EncodeQueryComponent(client_secret));
}

}  // namespace oidc
