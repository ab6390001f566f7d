/*
 * Builds the entity layer's errors and recognises them again. Each constructor attaches a detail
 * record, and the matching Is function looks for that record's type, so rewording a message does
 * not break the test. ClassifyWriteError works the other way round: it has only SQLite's message
 * to go by.
 */
#include "ent/errors.hpp"

#include "base/strings.hpp"

namespace ent {

base::Error NewNotFoundError(std::string_view label) {
  return base::Error::WithDetail(base::ErrorKind::NotFound,
                                 "ent: " + std::string(label) + " not found",
                                 NotFoundError{std::string(label)});
}

base::Error NewNotSingularError(std::string_view label) {
  return base::Error::WithDetail(base::ErrorKind::NotSingular,
                                 "ent: " + std::string(label) + " not singular",
                                 NotSingularError{std::string(label)});
}

base::Error NewNotLoadedError(std::string_view edge) {
  return base::Error::WithDetail(base::ErrorKind::NotLoaded,
                                 "ent: " + std::string(edge) + " edge was not loaded",
                                 NotLoadedError{std::string(edge)});
}

base::Error NewConstraintError(const base::Error& db) {
  // The record keeps the database text without the prefix that the full message carries.
  return base::Error::WrapWithDetail(base::ErrorKind::Constraint, "ent: constraint failed: ", db,
                                     ConstraintError{db.message()});
}

base::Error NewValidationError(std::string_view name, const base::Error& cause) {
  // The empty prefix leaves the message exactly as `cause` has it. The field name is found only in
  // the detail record.
  return base::Error::WrapWithDetail(base::ErrorKind::Validation, "", cause,
                                     ValidationError{std::string(name)});
}

bool IsNotFound(const base::Error& err) {
  return err.As<NotFoundError>() != nullptr;
}
bool IsNotSingular(const base::Error& err) {
  return err.As<NotSingularError>() != nullptr;
}
bool IsNotLoaded(const base::Error& err) {
  return err.As<NotLoadedError>() != nullptr;
}
bool IsConstraintError(const base::Error& err) {
  return err.As<ConstraintError>() != nullptr;
}
bool IsValidationError(const base::Error& err) {
  return err.As<ValidationError>() != nullptr;
}

// Apply it once per error: the new message still contains the matched text, so a second pass would
// wrap it again. A "NOT NULL constraint failed" matches none of the three and stays as it is.
base::Error ClassifyWriteError(const base::Error& err) {
  const std::string& text = err.message();
  if (base::Contains(text, "UNIQUE constraint failed") ||
      base::Contains(text, "FOREIGN KEY constraint failed") ||
      base::Contains(text, "CHECK constraint failed")) {
    return NewConstraintError(err);
  }
  return err;
}

const base::Error& ErrTxStarted() {
  // Built on the first call and kept until the program ends, so the returned reference can be
  // held.
  static const base::Error err(base::ErrorKind::InvalidArgument,
                               "ent: cannot start a transaction within a transaction");
  return err;
}

}  // namespace ent
