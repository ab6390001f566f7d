// The strict JSON request decoder: one value per body, then the service's request records (a
// source, a settings update) and a record with a member of every kind read from it, unknown
// members refused. The answer writer's text of every accepted value reads back as the same
// value.
#include <boost/json/value.hpp>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/strings.hpp"
#include "clientserver/settings/settings.hpp"
#include "clientserver/sources/source_input.hpp"
#include "fuzz/check.hpp"
#include "jsonx/encode.hpp"
#include "jsonx/object_reader.hpp"
#include "jsonx/request_body.hpp"

namespace {

namespace json = boost::json;

struct Item {
  std::string name;
  int64_t count = 0;
};

// A record with a member of every kind the reader knows.
struct Record {
  std::string text;
  bool flag = false;
  int64_t integer = 0;
  double number = 0;
  std::vector<std::string> list;
  std::map<std::string, std::string> map;
  std::optional<bool> maybe;
  jsonx::Nullable<std::string> nullable;
  Item nested;
  std::vector<Item> items;
  std::string custom;
};

base::Status Read(const json::value& v, Record& r) {
  jsonx::ObjectReader rd(v);
  rd.Field("text", r.text)
      .Field("flag", r.flag)
      .Field("integer", r.integer)
      .Field("number", r.number)
      .Field("list", r.list)
      .Field("map", r.map)
      .Field("maybe", r.maybe)
      .Field("nullable", r.nullable)
      .Object("nested",
              [&](jsonx::ObjectReader& sub) {
                sub.Field("name", r.nested.name).Field("count", r.nested.count);
              })
      .Objects<Item>("items", r.items,
                     [](jsonx::ObjectReader& sub, Item& it) {
                       sub.Field("name", it.name).Field("count", it.count);
                     })
      .Custom("custom", [&](const json::value& c) -> base::Status {
        if (c.is_string()) {
          r.custom = std::string(c.get_string());
          return base::Ok();
        }
        return base::Fail(base::ErrorKind::InvalidArgument, "not a text");
      });
  return rd.Finish();
}

// Whether the writer can give the value back: texts of valid UTF-8 (others are written with
// U+FFFD) and finite numbers (a number beyond the range of a double reads as infinity, which JSON
// cannot write, so the writer puts null).
bool Writable(const json::value& v) {
  switch (v.kind()) {
    case json::kind::double_:
      return std::isfinite(v.get_double());
    case json::kind::string:
      return base::ValidUTF8(std::string_view(v.get_string()));
    case json::kind::array:
      for (const auto& e : v.get_array()) {
        if (!Writable(e)) return false;
      }
      return true;
    case json::kind::object:
      for (const auto& m : v.get_object()) {
        if (!base::ValidUTF8(std::string_view(m.key())) || !Writable(m.value())) return false;
      }
      return true;
    default:
      return true;
  }
}

double AsDouble(const json::value& v) {
  if (v.is_int64()) return static_cast<double>(v.get_int64());
  if (v.is_uint64()) return static_cast<double>(v.get_uint64());
  return v.get_double();
}

// The same JSON value. Numbers compare by their numeric value, since the writer may choose
// another form of the same number; a double may come back as a neighbouring one, since this
// JSON parser rounds numbers of more than about 16 significant digits within a few units in the
// last place (the writer's shortest form is exact, the reading of it is not).
bool Same(const json::value& a, const json::value& b) {
  if (a.is_number() && b.is_number()) {
    if (a.kind() == b.kind() && !a.is_double()) return a == b;
    double x = AsDouble(a);
    double y = AsDouble(b);
    return x == y || std::fabs(x - y) <= 1e-15 * std::fmax(std::fabs(x), std::fabs(y));
  }
  if (a.kind() != b.kind()) return false;
  if (a.is_array()) {
    const auto& x = a.get_array();
    const auto& y = b.get_array();
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i) {
      if (!Same(x[i], y[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    const auto& x = a.get_object();
    const auto& y = b.get_object();
    if (x.size() != y.size()) return false;
    auto i = x.begin();
    auto j = y.begin();
    for (; i != x.end(); ++i, ++j) {
      if (i->key() != j->key() || !Same(i->value(), j->value())) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body = fuzz::Text(data, size);
  auto v = jsonx::ParseRequestBody(body, false);
  if (!v) {
    FUZZ_CHECK(!v.error().message().empty());
    return 0;
  }
  Record r;
  auto st = Read(*v, r);
  if (!st) FUZZ_CHECK(!st.error().message().empty());
  clientserver::SourceInput source;
  (void)clientserver::readSourceInputJSON(*v, source);
  clientserver::ClientSettingsUpdateDTO settings;
  (void)clientserver::ClientSettingsUpdateDTO::Read(*v, settings);
  if (Writable(*v)) {
    std::string text = jsonx::Encode(*v);
    auto back = jsonx::ParseValue(text);
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(Same(*v, *back));
  }
  return 0;
}
