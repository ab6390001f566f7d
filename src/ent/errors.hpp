// The entity layer's errors. Each is a base::Error of its own kind carrying a detail record, so
// callers test `IsNotFound(err)` (also through wrapping) or read `err.As<ValidationError>()`.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace ent {

struct NotFoundError {
  std::string label;
};
struct NotSingularError {
  std::string label;
};
struct NotLoadedError {
  std::string edge;
};
struct ConstraintError {
  std::string msg;
};
struct ValidationError {
  std::string Name;
};

// "ent: <label> not found"
base::Error NewNotFoundError(std::string_view label);
// "ent: <label> not singular"
base::Error NewNotSingularError(std::string_view label);
// "ent: <edge> edge was not loaded"
base::Error NewNotLoadedError(std::string_view edge);
// "ent: constraint failed: <db text>", wrapping the database error.
base::Error NewConstraintError(const base::Error& db);
// The text of `cause`, wrapping it, naming the field.
base::Error NewValidationError(std::string_view name, const base::Error& cause);

bool IsNotFound(const base::Error& err);
bool IsNotSingular(const base::Error& err);
bool IsNotLoaded(const base::Error& err);
bool IsConstraintError(const base::Error& err);
bool IsValidationError(const base::Error& err);

// Database errors that SQLite reports as constraint violations ("UNIQUE constraint failed",
// "FOREIGN KEY constraint failed", "CHECK constraint failed") become ConstraintError; others
// pass unchanged.
base::Error ClassifyWriteError(const base::Error& err);

// The fixed error of a nested transaction.
const base::Error& ErrTxStarted();

}  // namespace ent
