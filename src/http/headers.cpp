/*
 * Keeps header fields in a plain vector, searched from the front, so insertion order and repeated
 * fields survive. Names are put in canonical form when a field is added, yet lookups still ignore
 * case, because a caller may spell a name in any way and names with odd bytes are stored
 * unchanged.
 */
#include "http/headers.hpp"

#include "base/strings.hpp"

namespace http {
namespace {

bool IsTokenChar(char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string CanonicalHeaderKey(std::string_view name) {
  std::string out(name);
  for (char c : out) {
    if (!IsTokenChar(c)) return out;
  }
  // A letter is upper case at the start and after each '-', lower case elsewhere:
  // "x-FORWARDED-for" becomes "X-Forwarded-For".
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return out;
}

// The view points into the stored field, so it must not be used after that field is changed or the
// list is modified. An absent field and an empty value look alike here; Has tells them apart.
std::string_view Headers::Get(std::string_view name) const {
  for (const Field& f : fields_) {
    if (base::EqualFoldASCII(f.name, name)) return f.value;
  }
  return {};
}

std::vector<std::string> Headers::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (const Field& f : fields_) {
    if (base::EqualFoldASCII(f.name, name)) out.push_back(f.value);
  }
  return out;
}

bool Headers::Has(std::string_view name) const {
  for (const Field& f : fields_) {
    if (base::EqualFoldASCII(f.name, name)) return true;
  }
  return false;
}

void Headers::Set(std::string_view name, std::string_view value) {
  bool placed = false;
  for (auto it = fields_.begin(); it != fields_.end();) {
    if (!base::EqualFoldASCII(it->name, name)) {
      ++it;
      continue;
    }
    // The first match takes the new value in place; later matches are erased, and erase returns
    // the next position, so the iterator is not advanced there.
    if (!placed) {
      it->value.assign(value);
      placed = true;
      ++it;
    } else {
      it = fields_.erase(it);
    }
  }
  if (!placed) Add(name, value);
}

void Headers::Add(std::string_view name, std::string_view value) {
  fields_.push_back(Field{CanonicalHeaderKey(name), std::string(value)});
}

void Headers::Del(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return base::EqualFoldASCII(f.name, name); });
}

}  // namespace http
