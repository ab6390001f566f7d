// Errors as values: an Error keeps a kind, its message and an optional wrapped cause, so that a
// wrapped error ("create client: " + cause) still answers to the cause's kind and details.
#pragma once

#include <any>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace base {

enum class ErrorKind {
  Unknown,
  Canceled,          // the context was cancelled
  DeadlineExceeded,  // the context's deadline passed
  InvalidArgument,
  NotFound,
  NotSingular,
  NotLoaded,
  Constraint,
  Validation,
  TooLarge,
  Closed,  // the resource (pool, connection, server) is closed
  Io,
  Database,
  Network,
  Protocol,
  Unavailable,
};

std::string_view KindName(ErrorKind kind);

class Error {
 public:
  Error() : Error(ErrorKind::Unknown, "unknown error") {}
  Error(ErrorKind kind, std::string message);
  // A typed detail (for example a NotFoundError record) travels with the error and can be
  // found again with As<T>() on this error or on any error that wraps it.
  template <class Detail>
  static Error WithDetail(ErrorKind kind, std::string message, Detail detail) {
    Error e(kind, std::move(message));
    e.impl_->detail = std::move(detail);
    return e;
  }

  // A wrapping error (text prefix + cause text) that also carries a detail.
  template <class Detail>
  static Error WrapWithDetail(ErrorKind kind, std::string_view prefix, const Error& cause,
                              Detail detail) {
    Error e = Wrap(kind, prefix, cause);
    e.impl_->detail = std::move(detail);
    return e;
  }

  // New error whose text is prefix + cause text; it keeps the cause reachable.
  static Error Wrap(std::string_view prefix, const Error& cause);
  // Like Wrap, with an own kind (the cause's kind still answers to Is()).
  static Error Wrap(ErrorKind kind, std::string_view prefix, const Error& cause);
  // Joins errors; the text is their texts one per line. Is()/As() search all parts.
  static Error Join(const std::vector<Error>& parts);

  ErrorKind kind() const { return impl_->kind; }
  const std::string& message() const { return impl_->message; }
  const std::string& what() const { return impl_->message; }
  // The wrapped cause, or nullptr.
  const Error* cause() const { return impl_->cause.get(); }
  const std::vector<Error>& joined() const { return impl_->joined; }

  // True when this error or any error it wraps or joins has this kind.
  bool Is(ErrorKind kind) const;
  // The first detail of type T in the chain, or nullptr.
  template <class T>
  const T* As() const {
    if (const T* d = std::any_cast<T>(&impl_->detail)) return d;
    if (impl_->cause) {
      if (const T* d = impl_->cause->As<T>()) return d;
    }
    for (const Error& part : impl_->joined) {
      if (const T* d = part.As<T>()) return d;
    }
    return nullptr;
  }
  // True when this error is the very same value (identity, like a sentinel error).
  bool SameAs(const Error& other) const { return impl_ == other.impl_; }

 private:
  struct Impl {
    ErrorKind kind;
    std::string message;
    std::shared_ptr<const Error> cause;
    std::vector<Error> joined;
    std::any detail;
  };
  std::shared_ptr<Impl> impl_;
};

// The result of an operation: its value or the error. Neither may be dropped unseen: calling a
// function that returns one without using it fails the build; write `(void)` before a call whose
// failure is of no interest, with the reason beside it.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using Base = std::expected<T, Error>;
  using Base::Base;
  using Base::operator=;
  Result() = default;
  Result(Base b) : Base(std::move(b)) {}
};
// The result of an operation without a value.
using Status = Result<void>;

inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> Fail(ErrorKind kind, std::string message) {
  return std::unexpected<Error>(Error(kind, std::move(message)));
}
inline Status Ok() { return {}; }

// Joins the errors of several optional steps; none when every step succeeded.
class ErrorList {
 public:
  void Add(const Status& s) {
    if (!s) errors_.push_back(s.error());
  }
  void Add(const Error& e) { errors_.push_back(e); }
  bool empty() const { return errors_.empty(); }
  Status Result() const;

 private:
  std::vector<Error> errors_;
};

}  // namespace base
