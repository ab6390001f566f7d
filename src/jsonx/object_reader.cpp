/*
 * Reads members of a parsed JSON object into typed variables and keeps the first error instead of
 * stopping the caller at each step. Each reading call looks its member up with Find, which also
 * marks it as used, and converts it with a ReadInto overload or a callback. Once an error is
 * stored, Find returns nothing, so the rest of a call chain has no effect. Finish must come last:
 * it returns that error or looks for members left unmarked.
 */
#include "jsonx/object_reader.hpp"

#include <algorithm>
#include <boost/json.hpp>
#include <cmath>

#include "base/strings.hpp"
#include "base/try.hpp"

namespace jsonx {
namespace {

base::Error Invalid(std::string message) {
  return base::Error(base::ErrorKind::InvalidArgument, std::move(message));
}

// The text names only the two types, since ReadInto does not know the field; the reader adds the
// field path when it wraps the error.
base::Status WrongType(const boost::json::value& v, std::string_view want) {
  return base::Fail(
      Invalid("cannot read " + std::string(KindName(v)) + " as " + std::string(want)));
}

// Decoded strings hold valid UTF-8: invalid bytes become U+FFFD.
std::string ValidText(const boost::json::string& s) {
  std::string_view in(s.data(), s.size());
  if (base::ValidUTF8(in)) return std::string(in);
  std::string out;
  out.reserve(in.size() + 8);
  // DecodeRune moves i forward. A replaced byte grows to the three bytes of U+FFFD, so the result
  // can be longer than the input; the 8 extra bytes reserved above are headroom, not a limit.
  for (size_t i = 0; i < in.size();) base::AppendRune(out, base::DecodeRune(in, i));
  return out;
}

}  // namespace

// Called for every member against every field a record reads, so the common answer (a
// different ASCII name) comes from the first bytes that differ. Simple folding maps each
// character to one character, so while both names are ASCII they compare byte by byte; from the
// first byte that is not ASCII on either side, the rest compares as folded Unicode text.
bool MemberNameMatches(std::string_view key, std::string_view name) {
  // Unequal sizes do not rule out a match here, because folding can pair characters of different
  // lengths: the Kelvin sign takes three bytes and folds to the one-byte "k". Sizes decide only
  // when the whole common part is ASCII.
  size_t n = std::min(key.size(), name.size());
  for (size_t i = 0; i < n; ++i) {
    char a = key[i];
    char b = name[i];
    if ((static_cast<unsigned char>(a) | static_cast<unsigned char>(b)) >= 0x80) {
      return base::EqualFold(key.substr(i), name.substr(i));
    }
    if (a != b && base::ToLowerASCII(a) != base::ToLowerASCII(b)) return false;
  }
  return key.size() == name.size();
}

std::string_view KindName(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null:
      return "null";
    case boost::json::kind::bool_:
      return "bool";
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_:
      return "number";
    case boost::json::kind::string:
      return "string";
    case boost::json::kind::array:
      return "array";
    case boost::json::kind::object:
      return "object";
  }
  return "value";
}

base::Status ReadInto(const boost::json::value& v, std::string& out) {
  if (v.is_null()) return base::Ok();
  if (!v.is_string()) return WrongType(v, "string");
  out = ValidText(v.get_string());
  return base::Ok();
}

base::Status ReadInto(const boost::json::value& v, bool& out) {
  if (v.is_null()) return base::Ok();
  if (!v.is_bool()) return WrongType(v, "bool");
  out = v.get_bool();
  return base::Ok();
}

base::Status ReadInto(const boost::json::value& v, int64_t& out) {
  if (v.is_null()) return base::Ok();
  if (v.is_int64()) {
    out = v.get_int64();
    return base::Ok();
  }
  // For example, 9223372036854775808 is one past the largest int64 and arrives as uint64, so it is
  // out of range, while 1.0 and 1e3 arrive as doubles and are refused although their values are
  // whole.
  if (v.is_uint64() || v.is_double()) {
    // The parser makes an integer of every integral literal that fits; anything else (a
    // fraction, an exponent, too many digits) is not a 64-bit integer.
    return base::Fail(
        Invalid(v.is_uint64() ? "number out of range for integer" : "number is not an integer"));
  }
  return WrongType(v, "integer");
}

base::Status ReadInto(const boost::json::value& v, double& out) {
  if (v.is_null()) return base::Ok();
  if (v.is_int64()) {
    // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    out = static_cast<double>(v.get_int64());
  } else if (v.is_uint64()) {
    out = static_cast<double>(v.get_uint64());
  } else if (v.is_double()) {
    if (!std::isfinite(v.get_double())) return base::Fail(Invalid("number out of range for float"));
    out = v.get_double();
  } else {
    return WrongType(v, "number");
  }
  return base::Ok();
}

// Null empties the list here, whereas the scalar overloads leave their target alone. A null item
// becomes an empty string, because it leaves the fresh s unchanged: ["a", null] gives "a" and "".
base::Status ReadInto(const boost::json::value& v, std::vector<std::string>& out) {
  if (v.is_null()) {
    out.clear();
    return base::Ok();
  }
  if (!v.is_array()) return WrongType(v, "array of strings");
  // Items are gathered aside and moved over at the end, so a bad item leaves out as it was.
  std::vector<std::string> items;
  items.reserve(v.get_array().size());
  for (const auto& e : v.get_array()) {
    std::string s;
    TRY(ReadInto(e, s));
    items.push_back(std::move(s));
  }
  out = std::move(items);
  return base::Ok();
}

base::Status ReadInto(const boost::json::value& v, std::map<std::string, std::string>& out) {
  if (v.is_null()) {
    out.clear();
    return base::Ok();
  }
  if (!v.is_object()) return WrongType(v, "object of strings");
  std::map<std::string, std::string> m;
  for (const auto& member : v.get_object()) {
    std::string s;
    TRY(ReadInto(member.value(), s));
    // Different keys can become the same text once their invalid bytes are replaced; the later
    // member then overwrites the earlier one.
    m[ValidText(boost::json::string(member.key()))] = std::move(s);
  }
  out = std::move(m);
  return base::Ok();
}

ObjectReader::ObjectReader(const boost::json::value& v, UnknownMembers unknown, std::string path)
    : unknown_(unknown), path_(std::move(path)) {
  // JSON null reads like an empty object: every field keeps its value.
  if (v.is_null()) return;
  if (!v.is_object()) {
    Fail(Invalid("json: cannot read " + std::string(KindName(v)) + " as object" +
                 (path_.empty() ? "" : " for field \"" + path_ + "\"")));
    return;
  }
  // Points into v without copying it, so v must stay alive and unchanged while the reader is in
  // use. used_ has one flag per member, matched by position.
  obj_ = &v.get_object();
  used_.assign(obj_->size(), false);
}

// Goes through all members even after a match, so that each spelling of the name is marked and
// Finish does not refuse the extra ones. With "name" wanted, {"name": "a", "NAME": "b"} gives "a",
// since an exact match wins wherever it stands, and both members count as used.
const boost::json::value* ObjectReader::Find(std::string_view name) {
  if (error_ || !obj_) return nullptr;
  const boost::json::value* exact = nullptr;
  const boost::json::value* folded = nullptr;
  size_t i = 0;
  for (const auto& member : *obj_) {
    std::string_view key(member.key().data(), member.key().size());
    if (key == name) {
      exact = &member.value();
      used_[i] = true;
    } else if (MemberNameMatches(key, name)) {
      folded = &member.value();
      used_[i] = true;
    }
    ++i;
  }
  return exact ? exact : folded;
}

// Nested readers start from the path built here, so a member "b" inside "a" is reported as a.b.
std::string ObjectReader::FieldPath(std::string_view name) const {
  if (path_.empty()) return std::string(name);
  return path_ + "." + std::string(name);
}

void ObjectReader::TypeError(std::string_view name, const boost::json::value& v,
                             std::string_view want) {
  Fail(Invalid("json: field \"" + FieldPath(name) + "\": cannot read " + std::string(KindName(v)) +
               " as " + std::string(want)));
}

// Later errors are dropped, so the one reported is the first met in the order of the calls, not in
// the order of the text.
void ObjectReader::Fail(base::Error e) {
  if (!error_) error_ = std::move(e);
}

// An absent member leaves out untouched, and so does a failed conversion, as ReadInto assigns only
// after its checks. The overloads below work alike and differ in the ReadInto that the type of out
// selects.
ObjectReader& ObjectReader::Field(std::string_view name, std::string& out) {
  if (const auto* v = Find(name)) ReadScalar(name, *v, out);
  return *this;
}

ObjectReader& ObjectReader::Field(std::string_view name, bool& out) {
  if (const auto* v = Find(name)) ReadScalar(name, *v, out);
  return *this;
}

ObjectReader& ObjectReader::Field(std::string_view name, int64_t& out) {
  if (const auto* v = Find(name)) ReadScalar(name, *v, out);
  return *this;
}

ObjectReader& ObjectReader::Field(std::string_view name, double& out) {
  if (const auto* v = Find(name)) ReadScalar(name, *v, out);
  return *this;
}

ObjectReader& ObjectReader::Field(std::string_view name, std::vector<std::string>& out) {
  if (const auto* v = Find(name)) ReadScalar(name, *v, out);
  return *this;
}

ObjectReader& ObjectReader::Field(std::string_view name, std::map<std::string, std::string>& out) {
  if (const auto* v = Find(name)) ReadScalar(name, *v, out);
  return *this;
}

ObjectReader& ObjectReader::Object(std::string_view name,
                                   const std::function<void(ObjectReader&)>& read) {
  const auto* v = Find(name);
  if (!v || v->is_null()) return *this;
  ObjectReader sub(*v, unknown_, FieldPath(name));
  // When the value is not an object, read is not called, but Finish still returns the error stored
  // by the constructor.
  if (sub.ok()) read(sub);
  // The nested reader's errors are passed on without another prefix, because it was given the full
  // path and builds its own texts.
  if (auto st = sub.Finish(); !st) Fail(st.error());
  return *this;
}

ObjectReader& ObjectReader::Custom(
    std::string_view name, const std::function<base::Status(const boost::json::value&)>& read) {
  const auto* v = Find(name);
  if (!v) return *this;
  // The callback's error is not expected to name the field, so the path is put in front here.
  if (auto st = read(*v); !st) {
    Fail(base::Error::Wrap("json: field \"" + FieldPath(name) + "\": ", st.error()));
  }
  return *this;
}

base::Status ObjectReader::Finish() {
  // This comes before the search for unknown members because Find marks nothing after an error,
  // and members not reached would wrongly look unknown.
  if (error_) return base::Fail(*error_);
  if (unknown_ == UnknownMembers::Refuse && obj_) {
    size_t i = 0;
    for (const auto& member : *obj_) {
      if (!used_[i]) {
        std::string key(member.key().data(), member.key().size());
        // Stored as well as returned, so ok() turns false and a second call gives the same error.
        Fail(Invalid("json: unknown field " + base::Quote(key)));
        return base::Fail(*error_);
      }
      ++i;
    }
  }
  return base::Ok();
}

}  // namespace jsonx
