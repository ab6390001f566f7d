// TRY: passes the error of a failed result up to the caller.
//
//   base::Result<Page> LoadPage(...) {
//     Row row = TRY(LoadRow(ctx, id));   // a failed LoadRow returns its error from LoadPage
//     TRY(Check(row));                   // a Status: nothing to take
//     return Page{row};
//   }
//
// The expression is any std::expected (base::Result, base::Status, or a handler's
// std::expected<T, apiError>); the enclosing function must return an expected whose error type
// the expression's error converts to. The value of TRY(...) is the result's value, moved out.
// It is a statement expression, so it may stand wherever an expression may inside a function
// body (not in a default argument or a member initializer).
#pragma once

#include <expected>
#include <type_traits>
#include <utility>

namespace base::detail {

// Also takes types derived from std::expected (base::Result, base::Status).
template <class E>
void TryValue(std::expected<void, E>&&) {}

template <class T, class E>
T TryValue(std::expected<T, E>&& r) {
  return std::move(*r);
}

}  // namespace base::detail

#define TRY(...)                                                                  \
  ({                                                                              \
    auto&& try_result_ = (__VA_ARGS__);                                           \
    if (!try_result_) return ::std::unexpected(::std::move(try_result_).error()); \
    ::base::detail::TryValue(::std::move(try_result_));                           \
  })
