/*
 * Checks that errors keep their kind, detail and identity while they are wrapped, joined and
 * copied.
 */
#include "base/error.hpp"

#include <gtest/gtest.h>

namespace base {
namespace {

struct Label {
  std::string label;
};

// Wrap puts its prefix before the inner message and leaves kind and detail reachable. Given a new
// kind, kind() reports that one, yet Is still finds the NotFound underneath.
TEST(Error, WrapKeepsKindAndDetail) {
  auto inner = Error::WithDetail(ErrorKind::NotFound, "ent: client_source not found",
                                 Label{"client_source"});
  auto outer = Error::Wrap("create client: ", inner);
  EXPECT_EQ(outer.message(), "create client: ent: client_source not found");
  EXPECT_TRUE(outer.Is(ErrorKind::NotFound));
  ASSERT_NE(outer.As<Label>(), nullptr);
  EXPECT_EQ(outer.As<Label>()->label, "client_source");
  auto relabeled = Error::Wrap(ErrorKind::Database, "x: ", outer);
  EXPECT_EQ(relabeled.kind(), ErrorKind::Database);
  EXPECT_TRUE(relabeled.Is(ErrorKind::NotFound));
}

TEST(Error, JoinListsPartsOnePerLine) {
  ErrorList list;
  // A successful status adds nothing, so the result is still a success here and the later message
  // has no blank first line.
  list.Add(Status{});
  EXPECT_TRUE(list.Result().has_value());
  list.Add(Error(ErrorKind::Io, "first"));
  list.Add(Error(ErrorKind::DeadlineExceeded, "context deadline exceeded"));
  auto st = list.Result();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "first\ncontext deadline exceeded");
  EXPECT_TRUE(st.error().Is(ErrorKind::DeadlineExceeded));
  EXPECT_TRUE(st.error().Is(ErrorKind::Io));
  EXPECT_FALSE(st.error().Is(ErrorKind::NotFound));
}

TEST(Error, SentinelIdentity) {
  static const Error sentinel(ErrorKind::InvalidArgument, "sentinel");
  Error copy = sentinel;
  EXPECT_TRUE(copy.SameAs(sentinel));
  // Equal kind and text are not enough for SameAs; only the copy counts as the sentinel.
  EXPECT_FALSE(Error(ErrorKind::InvalidArgument, "sentinel").SameAs(sentinel));
}

}  // namespace
}  // namespace base
