// The flights that overlapping syncs of one source share: every caller on board gets one outcome,
// settled by whoever asks for it first once the fetch is in; a source whose request changed flies
// apart, also one whose cache has lost the tag that its flight asks with; the flight's work goes
// on while anyone waits, whoever left first, and stops when the last one has gone; a finished or
// deserted flight is never boarded again.
#include "clientserver/sync/sync_flight.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace clientserver {
namespace {

ent::ClientSource Source(int64_t id, std::string url = "http://h/index.json") {
  ent::ClientSource s;
  s.ID = id;
  s.URL = std::move(url);
  return s;
}

// A settle step that answers the source with `apps` cached apps and counts its calls.
struct CountingSettle {
  int64_t id;
  int64_t apps;
  std::atomic<int> calls{0};
  sourceSyncFlights::Settle Fn() {
    return [this](const base::Context&, base::Result<sourceFeedFetch>) -> base::Result<SourceDTO> {
      ++calls;
      SourceDTO dto;
      dto.ID = id;
      dto.LastAppCount = apps;
      return dto;
    };
  }
};

base::Result<sourceFeedFetch> Fetched() {
  return sourceFeedFetch{};
}

TEST(SyncFlights, OneOutcomeForAllOnBoardSettledOnceAndTheNextSyncFliesAnew) {
  sourceSyncFlights flights;
  base::Context ctx = base::Context::Background();
  auto leader = flights.Board(Source(7), ctx);
  auto joiner = flights.Board(Source(7), ctx);
  auto other_source = flights.Board(Source(8), ctx);
  EXPECT_TRUE(leader.Leads());
  EXPECT_FALSE(joiner.Leads());
  EXPECT_TRUE(other_source.Leads());
  EXPECT_EQ(flights.Boarded(7), 2u);

  CountingSettle settle{7, 3};
  auto answer = std::async(std::launch::async, [&] { return joiner.Outcome(settle.Fn()); });
  leader.Fetched(Fetched());
  auto led = leader.Outcome(settle.Fn());
  auto got = answer.get();
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_TRUE(led) << led.error().message();
  EXPECT_EQ(got->LastAppCount, 3);
  EXPECT_EQ(led->LastAppCount, 3);
  EXPECT_EQ(settle.calls, 1);

  // A sync asked for once the outcome is out fetches again.
  auto later = flights.Board(Source(7), ctx);
  EXPECT_TRUE(later.Leads());
  EXPECT_FALSE(later.FlightContext().Done());

  // A leader that goes without handing a fetch over fails its joiners rather than leaving them
  // waiting.
  auto left_behind = flights.Board(Source(7), ctx);
  { auto gone = std::move(later); }
  EXPECT_FALSE(left_behind.Outcome(settle.Fn()));
  EXPECT_EQ(settle.calls, 1);
}

// A sync of all sources leads a flight and settles it only in its save phase; a single sync that
// boards meanwhile settles the fetched catalogue as soon as it is in, and the leader takes that
// outcome.
TEST(SyncFlights, AJoinerSettlesAFetchTheLeaderHoldsBack) {
  sourceSyncFlights flights;
  base::Context ctx = base::Context::Background();
  auto leader = flights.Board(Source(7), ctx);
  auto joiner = flights.Board(Source(7), ctx);
  CountingSettle by_joiner{7, 5}, by_leader{7, 9};
  auto answer = std::async(std::launch::async, [&] { return joiner.Outcome(by_joiner.Fn()); });
  leader.Fetched(Fetched());
  auto got = answer.get();  // answered while the leader has not asked for the outcome yet
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->LastAppCount, 5);
  auto led = leader.Outcome(by_leader.Fn());
  ASSERT_TRUE(led) << led.error().message();
  EXPECT_EQ(led->LastAppCount, 5);
  EXPECT_EQ(by_joiner.calls, 1);
  EXPECT_EQ(by_leader.calls, 0);
}

TEST(SyncFlights, ASourceWhoseRequestChangedFliesApart) {
  sourceSyncFlights flights;
  base::Context ctx = base::Context::Background();
  auto first = flights.Board(Source(7), ctx);
  ent::ClientSource password = Source(7);
  password.Password = "right";
  ent::ClientSource url = Source(7, "http://other/index.json");
  ent::ClientSource codes = Source(7);
  codes.GroupCodesJSON = "[\"ABC\"]";
  ent::ClientSource renamed = Source(7);
  renamed.Name = "Renamed";  // the name is not sent: the request is the same
  renamed.LastEtag = "\"t\"";
  for (const auto& edited : {password, url, codes}) {
    auto seat = flights.Board(edited, ctx);
    EXPECT_TRUE(seat.Leads()) << edited.URL << " " << edited.Password << edited.GroupCodesJSON;
  }
  auto same = flights.Board(renamed, ctx);
  EXPECT_FALSE(same.Leads());
  EXPECT_EQ(flights.Boarded(7), 2u);

  // A leader whose cache has a tag may be answered "not modified", which vouches only for a
  // cache with that tag: a sync whose cache has another tag, or none since an edit emptied it,
  // flies apart; one with the same tag boards.
  ent::ClientSource tagged = Source(9);
  tagged.LastEtag = "\"t1\"";
  auto tagged_leader = flights.Board(tagged, ctx);
  EXPECT_TRUE(tagged_leader.Leads());
  for (std::string other : {"", "\"t2\""}) {
    ent::ClientSource edited = Source(9);
    edited.LastEtag = other;
    auto seat = flights.Board(edited, ctx);
    EXPECT_TRUE(seat.Leads()) << other;
  }
  auto same_tag = flights.Board(tagged, ctx);
  EXPECT_FALSE(same_tag.Leads());
  EXPECT_EQ(flights.Boarded(9), 2u);
}

TEST(SyncFlights, TheWorkGoesOnWhileAnyoneWaitsAndStopsWithTheLast) {
  sourceSyncFlights flights;
  auto [leader_ctx, cancel_leader] = base::Context::Background().WithCancel();
  auto [first_ctx, cancel_first] = base::Context::Background().WithCancel();
  auto [last_ctx, cancel_last] = base::Context::Background().WithCancel();
  auto leader = flights.Board(Source(7), leader_ctx);
  auto first = flights.Board(Source(7), first_ctx);
  auto last = flights.Board(Source(7), last_ctx);
  const base::Context& work = leader.FlightContext();
  CountingSettle settle{7, 1};

  cancel_leader();  // the first caller went away: the others still wait
  EXPECT_FALSE(work.Done());
  EXPECT_EQ(flights.Boarded(7), 2u);

  cancel_first();  // a joiner going away ends its own wait only
  auto first_answer = first.Outcome(settle.Fn());
  ASSERT_FALSE(first_answer);
  EXPECT_TRUE(first_answer.error().Is(base::ErrorKind::Canceled));
  EXPECT_FALSE(work.Done());

  auto answer = std::async(std::launch::async, [&] { return last.Outcome(settle.Fn()); });
  cancel_last();  // nobody is left: the work stops, and the next sync does not board it
  EXPECT_FALSE(answer.get());
  EXPECT_TRUE(work.Done());
  leader.Fetched(Fetched());  // too late: nobody settles it
  EXPECT_EQ(settle.calls, 0);
  auto next = flights.Board(Source(7), base::Context::Background());
  EXPECT_TRUE(next.Leads());
  EXPECT_FALSE(next.FlightContext().Done());
  EXPECT_EQ(flights.Boarded(7), 1u);

  // A caller that is done before it boards leaves at once.
  auto late = flights.Board(Source(7), first_ctx);
  EXPECT_FALSE(late.Outcome(settle.Fn()));
  EXPECT_EQ(flights.Boarded(7), 1u);
}

}  // namespace
}  // namespace clientserver
