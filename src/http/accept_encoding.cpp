/*
 * Picks the content coding for a response from the Accept-Encoding lines and the codings on offer.
 * It first records the q-value of each offered coding, of `*` and of identity, and then compares
 * them, so the order of the header's members does not affect precedence between them. An empty
 * result means that no coding is to be applied; otherwise it is an entry of `available`, whose
 * text must outlive it.
 */
#include "http/accept_encoding.hpp"

#include <optional>
#include <vector>

#include "base/strings.hpp"

namespace http {
namespace {

// A q-value in thousandths: "0" ["." up to 3 digits] or "1" ["." up to 3 zeros].
std::optional<int> ParseQValue(std::string_view v) {
  if (v.empty() || v.size() > 5 || (v[0] != '0' && v[0] != '1')) return std::nullopt;
  int q = (v[0] - '0') * 1000;
  if (v.size() == 1) return q;
  if (v[1] != '.') return std::nullopt;
  // "0.5" adds 5 * 100 and gives 500; "1.001" reaches 1001 and is refused below.
  int scale = 100;
  for (char c : v.substr(2)) {
    if (c < '0' || c > '9') return std::nullopt;
    q += (c - '0') * scale;
    scale /= 10;
  }
  if (q > 1000) return std::nullopt;
  return q;
}

// The q-value among a member's parameters ("q=0.5" of "gzip;q=0.5"): 1 when it has none; a
// malformed one makes the member unacceptable.
int QOf(const std::vector<std::string>& parts) {
  int q = 1000;
  for (size_t i = 1; i < parts.size(); ++i) {
    std::string_view param = base::TrimSpace(parts[i]);
    size_t eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    if (base::EqualFoldASCII(base::TrimSpace(param.substr(0, eq)), "q")) {
      q = ParseQValue(base::TrimSpace(param.substr(eq + 1))).value_or(0);
    }
  }
  return q;
}

}  // namespace

std::string_view NegotiateEncoding(std::span<const std::string> accept_encoding,
                                   std::span<const std::string_view> available) {
  constexpr int kUnlisted = -1;
  std::vector<int> listed(available.size(), kUnlisted);
  int star = kUnlisted;
  int identity = kUnlisted;
  for (const std::string& line : accept_encoding) {
    for (const std::string& member : base::Split(line, ',')) {
      std::vector<std::string> parts = base::Split(member, ';');
      std::string_view coding = base::TrimSpace(parts.front());
      if (coding.empty()) continue;
      if (base::EqualFoldASCII(coding, "x-gzip")) coding = "gzip";
      int q = QOf(parts);
      if (coding == "*") {
        star = q;
      } else if (base::EqualFoldASCII(coding, "identity")) {
        identity = q;
      } else {
        for (size_t i = 0; i < available.size(); ++i) {
          // If a coding is listed twice, the last q-value counts.
          if (base::EqualFoldASCII(coding, available[i])) listed[i] = q;
        }
      }
    }
  }
  int best_q = 0;
  std::string_view best;
  for (size_t i = 0; i < available.size(); ++i) {
    // `*` covers only codings not named: with "gzip;q=0, *" gzip stays at 0 while br gets 1000.
    int q = listed[i] != kUnlisted ? listed[i] : (star != kUnlisted ? star : 0);
    // Strictly greater, so a q of 0 cannot win and a tie goes to the earlier entry of `available`.
    if (q > best_q) {
      best_q = q;
      best = available[i];
    }
  }
  // Identity wins only if listed with a higher q: "gzip;q=0.5, identity" compares 1000 with 500
  // and returns nothing.
  if (identity > best_q) return {};
  return best;
}

}  // namespace http
