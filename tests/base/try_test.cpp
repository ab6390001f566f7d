/*
 * Checks that TRY unwraps a successful result and otherwise returns its error from the enclosing
 * function at once.
 */
#include "base/try.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace base {
namespace {

Result<std::unique_ptr<int>> Make(bool ok, int v) {
  if (!ok) return Fail(ErrorKind::NotFound, "no value");
  return std::make_unique<int>(v);
}

Status Check(bool ok) {
  if (!ok) return Fail(ErrorKind::InvalidArgument, "bad");
  return Ok();
}

// Two steps: a Status, then a move-only value that is used afterwards.
Result<int> Twice(bool check_ok, bool make_ok, int* steps) {
  // An error here leaves Twice before the increment, so the caller sees 0 steps; a failure in Make
  // below leaves 1.
  TRY(Check(check_ok));
  ++*steps;
  // A unique_ptr cannot be copied, so this compiles only if TRY moves the value out of the result.
  std::unique_ptr<int> p = TRY(Make(make_ok, 21));
  ++*steps;
  return *p * 2;
}

TEST(Try, PassesTheFirstErrorUpAndStopsThere) {
  struct Case {
    bool check_ok, make_ok;
    int steps;
    std::optional<ErrorKind> error;
  } cases[] = {
      {true, true, 2, std::nullopt},
      {false, true, 0, ErrorKind::InvalidArgument},
      {true, false, 1, ErrorKind::NotFound},
  };
  for (const auto& c : cases) {
    int steps = 0;
    auto r = Twice(c.check_ok, c.make_ok, &steps);
    EXPECT_EQ(steps, c.steps);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().Is(*c.error));
    } else {
      ASSERT_TRUE(r) << r.error().message();
      // Both steps passed, so the 21 held by the pointer comes back doubled.
      EXPECT_EQ(*r, 42);
    }
  }
}

// Any std::expected works, with the error type of the enclosing function's result.
std::expected<std::string, int> Other(bool ok) {
  std::expected<std::string, int> in =
      ok ? std::expected<std::string, int>("x") : std::unexpected(7);
  // The error is a plain int here, which shows that TRY is not tied to base::Error.
  std::string s = TRY(std::move(in));
  return s + s;
}

TEST(Try, WorksWithOtherErrorTypes) {
  EXPECT_EQ(Other(true).value(), "xx");
  EXPECT_EQ(Other(false).error(), 7);
}

}  // namespace
}  // namespace base
