/*
 * Carries values across the border between C++ and SQLite: BindValue picks the binding by the type
 * a Value holds, and ReadColumn converts a result column to the type its Kind asks for. SQLite
 * attaches types to values, not strictly to columns, so a read looks at the stored type first and
 * accepts more than one form for numbers and booleans. ReadColumn's body is visible only here, so
 * other files depend on the instantiations at the end.
 */
#include "ent/field.hpp"

#include "base/strings.hpp"

namespace ent {

// A type added to Value without a branch here would still compile, but nothing would be bound and
// SQLite would treat the parameter as NULL.
void BindValue(sqlite::Stmt& st, int i, const Value& v) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Null>) {
          st.BindNull(i);
        } else if constexpr (std::is_same_v<T, int64_t>) {
          st.BindInt(i, x);
        } else if constexpr (std::is_same_v<T, double>) {
          st.BindDouble(i, x);
        } else if constexpr (std::is_same_v<T, std::string>) {
          st.BindText(i, x);
        } else if constexpr (std::is_same_v<T, bool>) {
          st.BindInt(i, x ? 1 : 0);
        } else if constexpr (std::is_same_v<T, base::Time>) {
          // The formatted text is a temporary that is gone after this statement, so binding it in
          // place would not do.
          st.BindText(i, FormatTime(x));
        } else if constexpr (std::is_same_v<T, Blob>) {
          st.BindBlob(i, x.data);
        }
      },
      v);
}

base::Error UnexpectedTypeError(std::string_view column, int sqlite_type) {
  // Indexed by SQLite's type codes, which run from 1 for integer to 5 for null; slot 0 is a
  // filler. Code 4 on field age gives "unexpected type blob for field age".
  static const char* names[] = {"", "integer", "float", "text", "blob", "null"};
  const char* tn = (sqlite_type >= 1 && sqlite_type <= 5) ? names[sqlite_type] : "value";
  return base::Error(base::ErrorKind::Database,
                     std::string("unexpected type ") + tn + " for field " + std::string(column));
}

template <Kind K>
base::Result<std::optional<KindT<K>>> ReadColumn(const sqlite::Stmt& st, int col,
                                                 std::string_view name, TimeForm* hint) {
  // Taken before any value is read, because SQLite leaves a column's type undefined once a read
  // has converted it.
  int type = st.ColumnType(col);
  if (type == SQLITE_NULL) return std::optional<KindT<K>>();
  if constexpr (K == Kind::Int || K == Kind::Int64) {
    if (type == SQLITE_INTEGER) return std::optional<int64_t>(st.ColumnInt(col));
    if (type == SQLITE_FLOAT)
      return std::optional<int64_t>(static_cast<int64_t>(st.ColumnDouble(col)));
    if (type == SQLITE_TEXT) {
      // Text that is no integer falls through to the type error: "12" reads as 12, while "abc"
      // fails.
      if (auto v = base::ParseInt64(st.ColumnText(col))) return std::optional<int64_t>(*v);
    }
    return base::Fail(UnexpectedTypeError(name, type));
  } else if constexpr (K == Kind::Bool) {
    if (type == SQLITE_INTEGER) return std::optional<bool>(st.ColumnInt(col) != 0);
    if (type == SQLITE_TEXT) {
      // Case does not matter, so "TRUE" reads as true. Other words, such as "yes", end in the type
      // error.
      std::string t = base::ToLowerASCII(st.ColumnText(col));
      if (t == "1" || t == "true" || t == "t") return std::optional<bool>(true);
      if (t == "0" || t == "false" || t == "f") return std::optional<bool>(false);
    }
    return base::Fail(UnexpectedTypeError(name, type));
  } else if constexpr (K == Kind::Time) {
    // Text that is no time (a year before 1 written by an older version) reads as absent: the
    // one value is lost, never the row or the query that holds it.
    if (type == SQLITE_TEXT) return ParseTime(st.ColumnText(col), hint);
    // A time stored as a number is an error, unlike unreadable text, which only reads as absent.
    return base::Fail(UnexpectedTypeError(name, type));
  } else if constexpr (K == Kind::Bytes) {
    // Copied into a string because SQLite's buffer is valid only until the statement moves on.
    return std::optional<std::string>(std::string(st.ColumnBlob(col)));
  } else {
    (void)name;
    // Accepts any stored type, since SQLite converts on request: the integer 42 reads as "42".
    return std::optional<std::string>(std::string(st.ColumnText(col)));
  }
}

// One instantiation per Kind, even where two share a C++ type, as Int and Int64 do. A new Kind
// without one fails at link time when another file reads it.
template base::Result<std::optional<int64_t>> ReadColumn<Kind::Int>(const sqlite::Stmt&, int,
                                                                    std::string_view, TimeForm*);
template base::Result<std::optional<int64_t>> ReadColumn<Kind::Int64>(const sqlite::Stmt&, int,
                                                                      std::string_view, TimeForm*);
template base::Result<std::optional<std::string>> ReadColumn<Kind::String>(const sqlite::Stmt&, int,
                                                                           std::string_view,
                                                                           TimeForm*);
template base::Result<std::optional<std::string>> ReadColumn<Kind::Text>(const sqlite::Stmt&, int,
                                                                         std::string_view,
                                                                         TimeForm*);
template base::Result<std::optional<std::string>> ReadColumn<Kind::Enum>(const sqlite::Stmt&, int,
                                                                         std::string_view,
                                                                         TimeForm*);
template base::Result<std::optional<std::string>> ReadColumn<Kind::Bytes>(const sqlite::Stmt&, int,
                                                                          std::string_view,
                                                                          TimeForm*);
template base::Result<std::optional<bool>> ReadColumn<Kind::Bool>(const sqlite::Stmt&, int,
                                                                  std::string_view, TimeForm*);
template base::Result<std::optional<base::Time>> ReadColumn<Kind::Time>(const sqlite::Stmt&, int,
                                                                        std::string_view,
                                                                        TimeForm*);

}  // namespace ent
