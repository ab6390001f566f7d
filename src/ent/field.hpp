// Typed access to the fields of entity records, generated from member pointers: converting a
// member to a bound value and reading a result column into it.
#pragma once

#include <optional>
#include <string>
#include <type_traits>

#include "base/error.hpp"
#include "base/time.hpp"
#include "base/try.hpp"
#include "ent/schema/table.hpp"
#include "ent/timeform.hpp"
#include "ent/value.hpp"
#include "sqlite/connection.hpp"

namespace ent {

using schema::Kind;

template <Kind K>
struct KindType {
  using type = std::string;  // String, Text, Enum, Bytes
};
template <>
struct KindType<Kind::Int> {
  using type = int64_t;
};
template <>
struct KindType<Kind::Int64> {
  using type = int64_t;
};
template <>
struct KindType<Kind::Bool> {
  using type = bool;
};
template <>
struct KindType<Kind::Time> {
  using type = base::Time;
};
template <Kind K>
using KindT = typename KindType<K>::type;

template <Kind K>
Value ToValue(KindT<K> v) {
  if constexpr (K == Kind::Bytes) {
    return Blob{std::move(v)};
  } else {
    return Value(std::move(v));
  }
}

template <Kind K>
KindT<K> FromValue(const Value& v) {
  if constexpr (K == Kind::Bytes) {
    if (const auto* b = std::get_if<Blob>(&v)) return b->data;
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    return {};
  } else {
    if (const auto* x = std::get_if<KindT<K>>(&v)) return *x;
    return {};
  }
}

// Binds one value to parameter i (1-based). Times are written in their stored text form.
void BindValue(sqlite::Stmt& st, int i, const Value& v);

// Reads result column `col` as kind K; none for NULL and for a time text that cannot be read;
// an error for a value of another type.
template <Kind K>
base::Result<std::optional<KindT<K>>> ReadColumn(const sqlite::Stmt& st, int col,
                                                 std::string_view name, TimeForm* hint);

base::Error UnexpectedTypeError(std::string_view column, int sqlite_type);

template <class T>
struct MemberTraits;
template <class R, class T>
struct MemberTraits<T R::*> {
  using Record = R;
  using Type = T;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// The record member M (of kind K) as a bound value; NULL for an absent optional member.
template <auto M, Kind K>
Value GetMember(const typename MemberTraits<decltype(M)>::Record& r) {
  using T = typename MemberTraits<decltype(M)>::Type;
  if constexpr (IsOptional<T>::value) {
    if (!(r.*M)) return Null{};
    return ToValue<K>(*(r.*M));
  } else {
    return ToValue<K>(r.*M);
  }
}

// Sets the record member M from a value (of the member's kind; NULL clears an optional).
template <auto M, Kind K>
void SetMember(typename MemberTraits<decltype(M)>::Record& r, const Value& v) {
  using T = typename MemberTraits<decltype(M)>::Type;
  if constexpr (IsOptional<T>::value) {
    if (IsNull(v)) {
      (r.*M).reset();
    } else {
      r.*M = FromValue<K>(v);
    }
  } else {
    if (!IsNull(v)) r.*M = FromValue<K>(v);
  }
}

// Reads a result column into member M: NULL leaves the member as it is.
template <auto M, Kind K>
base::Status ReadMember(typename MemberTraits<decltype(M)>::Record& r, const sqlite::Stmt& st,
                        int col, std::string_view name, TimeForm* hint) {
  if constexpr (K == Kind::String || K == Kind::Text || K == Kind::Enum) {
    // Text goes straight into the member (the hot path of every row read).
    if (st.ColumnType(col) == SQLITE_NULL) return base::Ok();
    std::string_view text = st.ColumnText(col);
    if constexpr (IsOptional<typename MemberTraits<decltype(M)>::Type>::value) {
      (r.*M).emplace(text);
    } else {
      (r.*M).assign(text);
    }
    return base::Ok();
  }
  auto v = TRY(ReadColumn<K>(st, col, name, hint));
  if (v) r.*M = std::move(*v);
  return base::Ok();
}

}  // namespace ent
