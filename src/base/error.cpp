/*
 * Builds errors as handles on a shared record, and searches the tree they form. Wrap hangs one
 * cause below a new error, Join hangs several parts, and Is walks both kinds of link depth first.
 * Records are filled in before the new error is returned.
 */
#include "base/error.hpp"

namespace base {

std::string_view KindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Unknown: return "unknown";
    case ErrorKind::Canceled: return "canceled";
    case ErrorKind::DeadlineExceeded: return "deadline exceeded";
    case ErrorKind::InvalidArgument: return "invalid argument";
    case ErrorKind::NotFound: return "not found";
    case ErrorKind::NotSingular: return "not singular";
    case ErrorKind::NotLoaded: return "not loaded";
    case ErrorKind::Constraint: return "constraint";
    case ErrorKind::Validation: return "validation";
    case ErrorKind::TooLarge: return "too large";
    case ErrorKind::Closed: return "closed";
    case ErrorKind::Io: return "io";
    case ErrorKind::Database: return "database";
    case ErrorKind::Network: return "network";
    case ErrorKind::Protocol: return "protocol";
    case ErrorKind::Unavailable: return "unavailable";
  }
  // Reached only for a value that is none of the enumerators.
  return "unknown";
}

Error::Error(ErrorKind kind, std::string message) : impl_(std::make_shared<Impl>()) {
  impl_->kind = kind;
  impl_->message = std::move(message);
}

Error Error::Wrap(std::string_view prefix, const Error& cause) {
  return Wrap(cause.kind(), prefix, cause);
}

Error Error::Wrap(ErrorKind kind, std::string_view prefix, const Error& cause) {
  Error e(kind, std::string(prefix) + cause.message());
  // Copies the handle, not the record, so cause() is still SameAs the error passed in.
  e.impl_->cause = std::make_shared<const Error>(cause);
  return e;
}

Error Error::Join(const std::vector<Error>& parts) {
  // A single part comes back as it is, keeping its identity, detail and cause.
  if (parts.size() == 1) return parts.front();
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) text += '\n';
    text += parts[i].message();
  }
  // The first part gives the kind, so the order of parts matters to kind() though not to Is(). No
  // parts give Unknown with an empty text.
  Error e(parts.empty() ? ErrorKind::Unknown : parts.front().kind(), std::move(text));
  e.impl_->joined = parts;
  return e;
}

bool Error::Is(ErrorKind kind) const {
  if (impl_->kind == kind) return true;
  if (impl_->cause && impl_->cause->Is(kind)) return true;
  for (const Error& part : impl_->joined) {
    if (part.Is(kind)) return true;
  }
  return false;
}

Status ErrorList::Result() const {
  if (errors_.empty()) return {};
  return Fail(Error::Join(errors_));
}

}  // namespace base
