// The version order of updates on two texts (the input split at its first NUL byte): the result
// is -1, 0 or 1; swapping the texts negates it; a text equals itself, also with blanks around it
// or with a "v" before a numeric reading; equal numeric readings compare equal.
#include <algorithm>
#include <string>
#include <vector>

#include "base/strings.hpp"
#include "clientserver/installs/version_order.hpp"
#include "fuzz/check.hpp"

namespace {

// Equal part lists once missing parts count as 0.
bool SameParts(const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    if ((i < a.size() ? a[i] : 0) != (i < b.size() ? b[i] : 0)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in = fuzz::Text(data, size);
  size_t nul = in.find('\0');
  std::string_view a = in.substr(0, nul);
  std::string_view b = nul == std::string_view::npos ? std::string_view() : in.substr(nul + 1);

  int ab = clientserver::compareUpdateVersions(a, b);
  FUZZ_CHECK(ab == -1 || ab == 0 || ab == 1);
  FUZZ_CHECK(clientserver::compareUpdateVersions(b, a) == -ab);
  FUZZ_CHECK(clientserver::compareUpdateVersions(a, a) == 0);
  std::string padded = " " + std::string(a) + "\t";
  FUZZ_CHECK(clientserver::compareUpdateVersions(padded, b) == ab);

  auto na = clientserver::numericVersionParts(a);
  auto nb = clientserver::numericVersionParts(b);
  if (na && nb) FUZZ_CHECK((ab == 0) == SameParts(*na, *nb));
  if (na && a == base::TrimSpace(a) && a[0] != 'v' && a[0] != 'V') {
    FUZZ_CHECK(clientserver::compareUpdateVersions("v" + std::string(a), a) == 0);
  }
  return 0;
}
