/*
 * Derives a per-source pseudonym for the user and writes it, with the other relay headers, onto an
 * outgoing request; each header goes through SetHeader, so applying them twice still leaves one
 * value per name.
 */
#include "clientserver/relay/relay_headers.hpp"

#include "base/sha256.hpp"
#include "base/strings.hpp"
#include "clientserver/frame/user.hpp"
#include "clientserver/sources/source_groups.hpp"

namespace clientserver {
namespace {

void SetHeader(httpclient::Request& req, std::string_view name, std::string value) {
  // Removes all entries whose name matches without regard to case, so "x-group-codes" cannot
  // remain beside "X-Group-Codes".
  std::erase_if(req.headers, [&](const auto& h) { return base::EqualFoldASCII(h.first, name); });
  req.headers.emplace_back(std::string(name), std::move(value));
}

}  // namespace

std::string pseudonymousClientUserID(std::string_view sourceURL, std::string_view userID) {
  std::string input(base::TrimSpace(sourceURL));
  // The separator keeps the two parts distinct: "ab" with "c" and "a" with "bc" would otherwise
  // hash alike.
  input.push_back('\0');
  input.append(base::TrimSpace(userID));
  // Changing the hashed input or the length kept would give existing users new ids at their
  // sources.
  return "nm_" + base::Sha256Hex(input).substr(0, 24);
}

void applySourceProxyHeaders(httpclient::Request& outgoing, const http::Request& incoming,
                             const ent::ClientSource& source, std::string_view displayName,
                             relayKind kind) {
  SetHeader(outgoing, "X-Nimbro-Client-User-ID",
            pseudonymousClientUserID(source.URL, currentUserID(incoming)));
  SetHeader(outgoing, "X-Nimbro-Client-Display-Name", std::string(displayName));
  SetHeader(outgoing, "X-Nimbro-Client-Device-ID",
            base::Trim(incoming.headers.Get("x-vq-device-id")));
  SetHeader(outgoing, "X-Nimbro-Client-Proxy", "nimbro-appstore-client");
  if (!source.Password.empty()) SetHeader(outgoing, "X-Source-Password", source.Password);
  if (kind == relayKind::kChat) {
    std::vector<std::string> codes = decodeStringSlice(source.GroupCodesJSON);
    if (!codes.empty()) SetHeader(outgoing, "X-Group-Codes", base::Join(codes, ","));
  }
}

}  // namespace clientserver
