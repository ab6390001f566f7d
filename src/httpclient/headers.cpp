/*
 * Keeps fields as a flat list of name and value pairs in the order added, found by a linear scan
 * that ignores ASCII case. Repeated names stay separate entries.
 */
#include "httpclient/headers.hpp"

#include "base/strings.hpp"

namespace httpclient {

void Headers::Add(std::string name, std::string value) {
  fields_.emplace_back(std::move(name), std::move(value));
}

void Headers::Set(std::string name, std::string value) {
  // Every earlier value goes first, so the new field lands at the end; name is moved from only
  // after this use.
  Del(name);
  Add(std::move(name), std::move(value));
}

void Headers::Del(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return base::EqualFoldASCII(f.first, name); });
}

bool Headers::Has(std::string_view name) const {
  for (const Field& f : fields_) {
    if (base::EqualFoldASCII(f.first, name)) return true;
  }
  return false;
}

std::string Headers::Get(std::string_view name) const {
  for (const Field& f : fields_) {
    if (base::EqualFoldASCII(f.first, name)) return f.second;
  }
  // An absent field and an empty value look alike here; Has tells them apart.
  return "";
}

std::vector<std::string> Headers::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (const Field& f : fields_) {
    if (base::EqualFoldASCII(f.first, name)) out.push_back(f.second);
  }
  return out;
}

}  // namespace httpclient
