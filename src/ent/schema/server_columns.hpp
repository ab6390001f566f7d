// Compact column and index declarations for the table lists that have no entity records (the
// server-side tables): `Str("slug").NotEmpty().Unique()` reads like the table it declares.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "ent/schema/table.hpp"

namespace ent::schema::decl {

class Field {
 public:
  Field(std::string name, Kind kind) : c_(Col(std::move(name), kind)) {}
  Field& Nullable() {
    c_.nullable = true;
    return *this;
  }
  Field& Default(schema::Default d) {
    c_.def = std::move(d);
    return *this;
  }
  Field& UpdateNow() {
    c_.update_now = true;
    return *this;
  }
  Field& NotEmpty() { return Check(Rule::NotEmpty); }
  Field& Positive() { return Check(Rule::Positive); }
  Field& NonNegative() { return Check(Rule::NonNegative); }
  Field& Unique() {
    c_.unique = true;
    return *this;
  }
  Field& Sensitive() {
    c_.sensitive = true;
    return *this;
  }
  Field& Immutable() {
    c_.immutable = true;
    return *this;
  }
  Field& Values(std::vector<std::string> values) {
    c_.enum_values = std::move(values);
    return Check(Rule::Enum);
  }
  operator Column() const { return c_; }  // NOLINT: declarations list fields as columns

 private:
  Field& Check(Rule r) {
    c_.rule = r;
    return *this;
  }
  Column c_;
};

// NOT NULL columns without a default (required on create); `.Nullable()` makes them optional.
inline Field Int(std::string name) {
  return Field(std::move(name), Kind::Int);
}
inline Field Int64(std::string name) {
  return Field(std::move(name), Kind::Int64);
}
inline Field Str(std::string name) {
  return Field(std::move(name), Kind::String);
}
inline Field Txt(std::string name) {
  return Field(std::move(name), Kind::Text);
}
inline Field Time(std::string name) {
  return Field(std::move(name), Kind::Time);
}
inline Field Bytes(std::string name) {
  return Field(std::move(name), Kind::Bytes);
}
inline Field Enum(std::string name, std::vector<std::string> values) {
  return Field(std::move(name), Kind::Enum).Values(std::move(values));
}

// NOT NULL columns with a fixed default (also the table default).
inline Field Int(std::string name, int64_t def) {
  return Int(std::move(name)).Default(schema::Default::Int(def));
}
inline Field Int64(std::string name, int64_t def) {
  return Int64(std::move(name)).Default(schema::Default::Int(def));
}
inline Field Str(std::string name, std::string def) {
  return Str(std::move(name)).Default(schema::Default::Text(std::move(def)));
}
inline Field Txt(std::string name, std::string def) {
  return Txt(std::move(name)).Default(schema::Default::Text(std::move(def)));
}
inline Field Flag(std::string name, bool def) {
  return Field(std::move(name), Kind::Bool).Default(schema::Default::Bool(def));
}
inline Field Enum(std::string name, std::vector<std::string> values, std::string def) {
  return Enum(std::move(name), std::move(values)).Default(schema::Default::Text(std::move(def)));
}

// A time filled in with the current time by a create; no table default.
inline Field Now(std::string name) {
  return Time(std::move(name)).Default(schema::Default::Now());
}
inline Field CreatedAt() {
  return Now("created_at");
}
inline Field UpdatedAt() {
  return Now("updated_at").UpdateNow();
}

// Declared indexes; names follow from the table's constant module and the columns.
inline Index Ix(std::initializer_list<std::string> columns) {
  return Index{columns, false, ""};
}
inline Index UniqueIx(std::initializer_list<std::string> columns) {
  return Index{columns, true, ""};
}

}  // namespace ent::schema::decl
