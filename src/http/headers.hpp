// Headers: an ordered multi-map of HTTP header fields whose names compare without regard to
// case. Names are stored in canonical form ("content-type" -> "Content-Type").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace http {

class Headers {
 public:
  struct Field {
    std::string name;
    std::string value;
  };

  // First value of the field, or "".
  std::string_view Get(std::string_view name) const;
  std::vector<std::string> Values(std::string_view name) const;
  bool Has(std::string_view name) const;
  // Replaces every value of the field by this one (kept at the first field's place).
  void Set(std::string_view name, std::string_view value);
  void Add(std::string_view name, std::string_view value);
  void Del(std::string_view name);
  void Clear() { fields_.clear(); }
  bool empty() const { return fields_.empty(); }
  size_t size() const { return fields_.size(); }

  // Fields in insertion order.
  std::vector<Field>::const_iterator begin() const { return fields_.begin(); }
  std::vector<Field>::const_iterator end() const { return fields_.end(); }

 private:
  std::vector<Field> fields_;
};

// "content-type" -> "Content-Type"; names with bytes outside the token set stay unchanged.
std::string CanonicalHeaderKey(std::string_view name);

}  // namespace http
