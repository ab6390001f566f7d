// The flights that overlapping syncs of one source share: every caller on board gets the leader's
// outcome; the flight's work goes on while anyone still waits, whoever left first, and stops when
// the last one has gone; a finished or deserted flight is never boarded again.
#include "clientserver/sync/sync_flight.hpp"

#include <gtest/gtest.h>

#include <future>

namespace clientserver {
namespace {

base::Result<SourceDTO> Saved(int64_t id) {
  SourceDTO dto;
  dto.ID = id;
  dto.LastAppCount = 3;
  return dto;
}

TEST(SyncFlights, JoinersTakeTheLeadersOutcomeAndTheNextSyncFliesAnew) {
  sourceSyncFlights flights;
  base::Context ctx = base::Context::Background();
  auto leader = flights.Board(7, ctx);
  auto joiner = flights.Board(7, ctx);
  auto other_source = flights.Board(8, ctx);
  EXPECT_TRUE(leader.Leads());
  EXPECT_FALSE(joiner.Leads());
  EXPECT_TRUE(other_source.Leads());
  EXPECT_EQ(flights.Boarded(7), 2u);

  auto answer = std::async(std::launch::async, [&] { return joiner.Wait(); });
  leader.Finish(Saved(7));
  auto got = answer.get();
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->ID, 7);
  EXPECT_EQ(got->LastAppCount, 3);

  // A sync asked for once the outcome is out fetches again.
  auto later = flights.Board(7, ctx);
  EXPECT_TRUE(later.Leads());
  EXPECT_FALSE(later.FlightContext().Done());

  // A leader that goes without an outcome fails its joiners rather than leaving them waiting.
  auto left_behind = flights.Board(7, ctx);
  { auto gone = std::move(later); }
  auto failed = left_behind.Wait();
  EXPECT_FALSE(failed);
}

TEST(SyncFlights, TheWorkGoesOnWhileAnyoneWaitsAndStopsWithTheLast) {
  sourceSyncFlights flights;
  auto [leader_ctx, cancel_leader] = base::Context::Background().WithCancel();
  auto [first_ctx, cancel_first] = base::Context::Background().WithCancel();
  auto [last_ctx, cancel_last] = base::Context::Background().WithCancel();
  auto leader = flights.Board(7, leader_ctx);
  auto first = flights.Board(7, first_ctx);
  auto last = flights.Board(7, last_ctx);
  const base::Context& work = leader.FlightContext();

  cancel_leader();  // the first caller went away: the others still wait
  EXPECT_FALSE(work.Done());
  EXPECT_EQ(flights.Boarded(7), 2u);

  cancel_first();  // a joiner going away ends its own wait only
  auto first_answer = first.Wait();
  ASSERT_FALSE(first_answer);
  EXPECT_TRUE(first_answer.error().Is(base::ErrorKind::Canceled));
  EXPECT_FALSE(work.Done());

  auto answer = std::async(std::launch::async, [&] { return last.Wait(); });
  cancel_last();  // nobody is left: the work stops, and the next sync does not board it
  EXPECT_FALSE(answer.get());
  EXPECT_TRUE(work.Done());
  auto next = flights.Board(7, base::Context::Background());
  EXPECT_TRUE(next.Leads());
  EXPECT_FALSE(next.FlightContext().Done());
  EXPECT_EQ(flights.Boarded(7), 1u);

  // A caller that is done before it boards leaves at once.
  auto late = flights.Board(7, first_ctx);
  EXPECT_FALSE(late.Wait());
  EXPECT_EQ(flights.Boarded(7), 1u);
}

}  // namespace
}  // namespace clientserver
