// Strict reading of a JSON object into a request record. Members are matched to field names
// exactly or, failing that, without regard to letter case; a wrong JSON type is an error; JSON
// null leaves a plain field unchanged, and a null in place of the object reads like an empty
// one; Finish() refuses members that matched no field.
//
//   jsonx::ObjectReader r(value);
//   r.Field("name", in.name).Field("groupCodes", in.group_codes).Field("chatEnabled", in.chat);
//   if (auto st = r.Finish(); !st) return st;
#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace jsonx {

// A member that can be absent, null or hold a value.
template <class T>
class Nullable {
 public:
  enum class State { Absent, Null, Value };
  Nullable() = default;

  State state() const { return state_; }
  bool absent() const { return state_ == State::Absent; }
  bool is_null() const { return state_ == State::Null; }
  bool has_value() const { return state_ == State::Value; }
  const T& value() const { return value_; }
  T& value() { return value_; }
  // The value, or `fallback` when absent or null.
  T value_or(T fallback) const { return has_value() ? value_ : std::move(fallback); }

  void SetNull() {
    state_ = State::Null;
    value_ = T{};
  }
  void Set(T v) {
    state_ = State::Value;
    value_ = std::move(v);
  }

 private:
  State state_ = State::Absent;
  T value_{};
};

// What to do with members that match no field.
enum class UnknownMembers { Refuse, Ignore };

class ObjectReader {
 public:
  // `path` names the object in error texts ("" for the top level).
  explicit ObjectReader(const boost::json::value& v,
                        UnknownMembers unknown = UnknownMembers::Refuse, std::string path = "");

  ObjectReader& Field(std::string_view name, std::string& out);
  ObjectReader& Field(std::string_view name, bool& out);
  ObjectReader& Field(std::string_view name, int64_t& out);
  ObjectReader& Field(std::string_view name, double& out);
  ObjectReader& Field(std::string_view name, std::vector<std::string>& out);
  ObjectReader& Field(std::string_view name, std::map<std::string, std::string>& out);
  // Null empties the optional; a value sets it.
  template <class T>
  ObjectReader& Field(std::string_view name, std::optional<T>& out);
  // Tells absent, null and a value apart.
  template <class T>
  ObjectReader& Field(std::string_view name, Nullable<T>& out);

  // A nested object read by `read` (its own reader is finished afterwards). Null skips it.
  ObjectReader& Object(std::string_view name, const std::function<void(ObjectReader&)>& read);
  // An array of objects: `out` receives one element per item, each filled by `read`. Null
  // empties `out`; a null item gives a default element.
  template <class T>
  ObjectReader& Objects(std::string_view name, std::vector<T>& out,
                        const std::function<void(ObjectReader&, T&)>& read);
  // Any other member shape: `read` gets the member's value (null included) and returns an error
  // for a value it refuses.
  ObjectReader& Custom(std::string_view name,
                       const std::function<base::Status(const boost::json::value&)>& read);

  bool ok() const { return !error_; }
  // The first error met, or else the first member that matched no field.
  base::Status Finish();

 private:
  // The member for `name` (the last exact match, else the last case-insensitive one), or null.
  const boost::json::value* Find(std::string_view name);
  std::string FieldPath(std::string_view name) const;
  void TypeError(std::string_view name, const boost::json::value& v, std::string_view want);
  void Fail(base::Error e);

  template <class T>
  bool ReadScalar(std::string_view name, const boost::json::value& v, T& out);

  const boost::json::object* obj_ = nullptr;
  UnknownMembers unknown_;
  std::string path_;
  std::vector<bool> used_;
  std::optional<base::Error> error_;
};

// Whether a member key reads into the field of this name: the same text or, failing that, the
// same without regard to letter case (Unicode simple folding for text that is not ASCII).
bool MemberNameMatches(std::string_view key, std::string_view name);

// Name of a value's JSON type as error texts show it ("string", "number", "object", ...).
std::string_view KindName(const boost::json::value& v);

// Reads one scalar JSON value strictly; used by the reader and by Custom readers.
base::Status ReadInto(const boost::json::value& v, std::string& out);
base::Status ReadInto(const boost::json::value& v, bool& out);
base::Status ReadInto(const boost::json::value& v, int64_t& out);
base::Status ReadInto(const boost::json::value& v, double& out);
base::Status ReadInto(const boost::json::value& v, std::vector<std::string>& out);
base::Status ReadInto(const boost::json::value& v, std::map<std::string, std::string>& out);

template <class T>
bool ObjectReader::ReadScalar(std::string_view name, const boost::json::value& v, T& out) {
  if (auto st = ReadInto(v, out); !st) {
    Fail(base::Error::Wrap("json: field \"" + FieldPath(name) + "\": ", st.error()));
    return false;
  }
  return true;
}

template <class T>
ObjectReader& ObjectReader::Field(std::string_view name, std::optional<T>& out) {
  const boost::json::value* v = Find(name);
  if (!v) return *this;
  if (v->is_null()) {
    out.reset();
    return *this;
  }
  T tmp{};
  if (ReadScalar(name, *v, tmp)) out = std::move(tmp);
  return *this;
}

template <class T>
ObjectReader& ObjectReader::Field(std::string_view name, Nullable<T>& out) {
  const boost::json::value* v = Find(name);
  if (!v) return *this;
  if (v->is_null()) {
    out.SetNull();
    return *this;
  }
  T tmp{};
  if (ReadScalar(name, *v, tmp)) out.Set(std::move(tmp));
  return *this;
}

template <class T>
ObjectReader& ObjectReader::Objects(std::string_view name, std::vector<T>& out,
                                    const std::function<void(ObjectReader&, T&)>& read) {
  const boost::json::value* v = Find(name);
  if (!v) return *this;
  if (v->is_null()) {
    out.clear();
    return *this;
  }
  if (!v->is_array()) {
    TypeError(name, *v, "array");
    return *this;
  }
  std::vector<T> items;
  const auto& arr = v->get_array();
  items.reserve(arr.size());
  for (size_t i = 0; i < arr.size(); ++i) {
    T item{};
    if (!arr[i].is_null()) {
      ObjectReader sub(arr[i], unknown_, FieldPath(name) + "[" + std::to_string(i) + "]");
      read(sub, item);
      if (auto st = sub.Finish(); !st) {
        Fail(st.error());
        return *this;
      }
    }
    items.push_back(std::move(item));
  }
  out = std::move(items);
  return *this;
}

}  // namespace jsonx
