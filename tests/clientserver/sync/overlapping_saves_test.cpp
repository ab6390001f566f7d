// Two saves of one source that overlap after their commits: a committed save runs to its end
// after its caller has left, and by then a second fetch may bring the source's next catalogue.
// The sync routes let one save of a source run at a time; the save itself keeps its tag to its
// own rows whatever runs beside it, which the test drives two saves directly to show. In-process
// over two connections, so that each save can be held between two of its statements.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "clientserver/server.hpp"
#include "clientserver/sync/cache_replace.hpp"
#include "clientserver/sync/feed_fetch.hpp"
#include "sqlite/pool.hpp"
#include "tests/clientserver/sync/in_process_service.hpp"
#include "tests/clientserver/sync/sync_fixture.hpp"

namespace clientserver {
namespace {

using synctest::App;
using synctest::Catalogue;
using synctest::Gate;

class OverlappingSaves : public synctest::InProcessService {
 protected:
  OverlappingSaves() : InProcessService(2) {}

  // Has `fn` see the text of each statement as it begins on any of the service's connections,
  // before the statement takes a lock (SQLite's statement trace).
  void OnStatements(std::function<void(std::string_view)> fn) {
    {
      std::lock_guard lock(trace_.mu);
      trace_.fn = std::move(fn);
    }
    std::vector<sqlite::Lease> leases;
    for (int i = 0; i < connections_; ++i) {
      auto lease = server_->sqlDB->Acquire(base::Context::Background());
      ASSERT_TRUE(lease) << lease.error().message();
      ASSERT_EQ(sqlite3_trace_v2((*lease)->raw(), SQLITE_TRACE_STMT, &Trace::Call, &trace_),
                SQLITE_OK);
      leases.push_back(std::move(*lease));
    }
  }

  struct Trace {
    std::mutex mu;
    std::function<void(std::string_view)> fn;
    static int Call(unsigned, void* self, void*, void* sql) {
      auto* t = static_cast<Trace*>(self);
      std::function<void(std::string_view)> f;
      {
        std::lock_guard lock(t->mu);
        f = t->fn;
      }
      if (f && sql) f(static_cast<const char*>(sql));
      return 0;
    }
  };
  Trace trace_;  // the service closes its connections in TearDown, before this goes
};

// The first save has committed catalogue X; the source changes to Y, and a second fetch (the
// committed X left no tag) brings Y, whose save commits. The first save's tag write then comes,
// after the second's commit and before the second's own tag: it writes nothing, so that X's tag
// never stands for Y's rows. When the source returns to X, its next sync brings X's rows back.
TEST_F(OverlappingSaves, ASavesTagIsWrittenOnlyOnTheRowsItCommitted) {
  const std::string path = "/feeds/a.json";
  const std::string x = Catalogue({App("x.1"), App("x.2")}), y = Catalogue({App("y.1")});
  const base::Context& ctx = store_->ctx;
  Serve(path, x);
  const int64_t source = AddSource("a", path);

  // Each save is held as its tag's write transaction begins, before that statement takes a lock:
  // the second write transaction on its thread (the catalogues have no icons to link).
  Gate first, second;
  std::mutex mu;
  std::map<std::thread::id, int> writes;  // per thread: the write transactions begun
  int held = 0;
  OnStatements([&](std::string_view sql) {
    if (!sql.starts_with("BEGIN IMMEDIATE")) return;
    Gate* gate = nullptr;
    {
      std::lock_guard lock(mu);
      if (++writes[std::this_thread::get_id()] == 2 && held < 2) {
        gate = held++ == 0 ? &first : &second;
      }
    }
    if (!gate) return;
    gate->Arrive();
    gate->Hold();
  });
  // A fetch of the source as it stands, and its save on a thread of its own.
  auto save = [&](base::Result<SourceDTO>& saved) {
    const ent::ClientSource loaded = store_->Source(source);
    base::Result<sourceFeedFetch> fetched = fetchSourceApps(*server_, ctx, loaded);
    EXPECT_TRUE(fetched) << fetched.error().message();
    return std::jthread([&, loaded, fetched = std::move(fetched)]() mutable {
      if (fetched) saved = saveSourceApps(*server_, ctx, loaded, std::move(*fetched));
    });
  };

  base::Result<SourceDTO> saved_x = base::Fail(base::ErrorKind::Unknown, "not run");
  base::Result<SourceDTO> saved_y = saved_x;
  std::jthread one = save(saved_x);
  ASSERT_TRUE(first.WaitArrived());
  Serve(path, y);
  std::jthread two = save(saved_y);
  ASSERT_TRUE(second.WaitArrived());
  first.Open();
  one.join();
  second.Open();
  two.join();
  EXPECT_TRUE(saved_x) << saved_x.error().message();
  ASSERT_TRUE(saved_y) << saved_y.error().message();
  EXPECT_EQ(store_->PackageIDs(source), std::vector<std::string>{"y.1"});
  const std::string tag = store_->Source(source).LastEtag;
  EXPECT_TRUE(tag.empty() || tag == TagOf(y)) << tag << " is X's tag: " << TagOf(x);

  OnStatements(nullptr);
  Serve(path, x);
  ASSERT_EQ(Sync("a", source).Status(), 200);
  EXPECT_EQ(store_->PackageIDs(source), (std::vector<std::string>{"x.1", "x.2"}));
  EXPECT_EQ(store_->Source(source).LastEtag, TagOf(x));
}

}  // namespace
}  // namespace clientserver
