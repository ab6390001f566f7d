#include "clientserver/sync/sync_flight.hpp"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

#include "base/strings.hpp"
#include "clientserver/sync/fetch_key.hpp"

namespace clientserver {

struct sourceSyncFlights::Flight {
  sourceFetchKey key;
  std::string etag;  // the leader's stored tag, which its request may ask with
  base::Context ctx = base::Context::Background();
  base::Context::CancelFunc cancel;
  size_t boarded = 0;  // callers on board that have not left
  // The leader's fetch result, until a caller on board takes it to settle it.
  std::optional<base::Result<sourceFeedFetch>> fetched;
  bool settling = false;  // a caller has taken the fetch result
  std::optional<base::Result<SourceDTO>> outcome;
};

struct sourceSyncFlights::Table {
  mutable std::mutex mu;
  std::condition_variable cv;  // a fetch was handed over, an outcome came, or a caller left
  // Per source, the flights boarding now: one per request under way.
  std::map<int64_t, std::vector<std::shared_ptr<Flight>>> boarding;

  // Under mu: later syncs of the source no longer board this flight.
  void Close(int64_t source_id, const std::shared_ptr<Flight>& flight) {
    auto it = boarding.find(source_id);
    if (it == boarding.end()) return;
    std::erase(it->second, flight);
    if (it->second.empty()) boarding.erase(it);
  }
};

// What a seat shares with the watch on its caller's context, which may fire on another thread
// while the seat goes.
struct sourceSyncFlights::Seat::Boarding {
  std::shared_ptr<Table> table;
  int64_t source_id = 0;
  std::shared_ptr<Flight> flight;
  bool left = false;  // under table->mu

  void Leave() {
    base::Context::CancelFunc stop;
    {
      std::lock_guard lock(table->mu);
      if (left) return;
      left = true;
      if (--flight->boarded == 0 && !flight->outcome) {
        // Nobody waits for the work any more: it stops, a fetch result nobody settled goes with
        // it, and the next sync starts afresh.
        table->Close(source_id, flight);
        flight->fetched.reset();
        stop = flight->cancel;
      }
    }
    table->cv.notify_all();
    if (stop) stop();
  }

  void Finish(base::Result<SourceDTO> outcome) {
    {
      std::lock_guard lock(table->mu);
      if (flight->outcome) return;
      flight->outcome = std::move(outcome);
      flight->fetched.reset();
      table->Close(source_id, flight);
    }
    table->cv.notify_all();
  }
};

sourceSyncFlights::sourceSyncFlights() : table_(std::make_shared<Table>()) {}
sourceSyncFlights::~sourceSyncFlights() = default;

sourceSyncFlights::Seat::Seat(std::shared_ptr<Boarding> boarding, bool leads)
    : boarding_(std::move(boarding)), leads_(leads) {}

sourceSyncFlights::Seat::Seat(Seat&&) noexcept = default;

sourceSyncFlights::Seat::~Seat() {
  if (!boarding_) return;  // moved from
  watch_.Reset();
  if (leads_) {
    bool handed_over;
    {
      std::lock_guard lock(boarding_->table->mu);
      Flight& f = *boarding_->flight;
      handed_over = f.fetched || f.settling || f.outcome;
    }
    if (!handed_over) {
      boarding_->Finish(
          base::Fail(base::ErrorKind::Unknown, "source sync ended without an outcome"));
    }
  }
  boarding_->Leave();
}

const base::Context& sourceSyncFlights::Seat::FlightContext() const {
  return boarding_->flight->ctx;
}

void sourceSyncFlights::Seat::Fetched(base::Result<sourceFeedFetch> fetched) {
  Boarding& b = *boarding_;
  {
    std::lock_guard lock(b.table->mu);
    Flight& f = *b.flight;
    // A flight that everyone has left has no use for it.
    if (f.fetched || f.settling || f.outcome || f.boarded == 0) return;
    f.fetched = std::move(fetched);
  }
  b.table->cv.notify_all();
}

base::Result<SourceDTO> sourceSyncFlights::Seat::Outcome(const Settle& settle) {
  Boarding& b = *boarding_;
  Flight& f = *b.flight;
  std::unique_lock lock(b.table->mu);
  b.table->cv.wait(lock, [&] { return f.outcome || (f.fetched && !f.settling) || b.left; });
  if (f.outcome) return *f.outcome;
  if (b.left) {
    return base::Fail(
        caller_.Err().value_or(base::Error(base::ErrorKind::Canceled, "context canceled")));
  }
  // This caller settles the flight; the others on board wait for its outcome.
  f.settling = true;
  base::Result<sourceFeedFetch> fetched = std::move(*f.fetched);
  f.fetched.reset();
  lock.unlock();
  base::Result<SourceDTO> outcome = settle(f.ctx, std::move(fetched));
  b.Finish(outcome);
  return outcome;
}

sourceSyncFlights::Seat sourceSyncFlights::Board(const ent::ClientSource& source,
                                                 const base::Context& caller) {
  auto boarding = std::make_shared<Seat::Boarding>();
  boarding->table = table_;
  boarding->source_id = source.ID;
  sourceFetchKey key = sourceFetchKey::Of(source);
  bool leads;
  {
    std::lock_guard lock(table_->mu);
    std::vector<std::shared_ptr<Flight>>& flights = table_->boarding[source.ID];
    // A leader without a tag asks for the whole catalogue, which serves any sync of the same
    // request; one with a tag may be answered "not modified", which serves only a sync whose
    // cache has that tag too.
    auto same = std::ranges::find_if(flights, [&](const auto& f) {
      return f->key == key && (base::TrimSpace(f->etag).empty() || f->etag == source.LastEtag);
    });
    leads = same == flights.end();
    if (leads) {
      auto flight = std::make_shared<Flight>();
      flight->key = std::move(key);
      flight->etag = source.LastEtag;
      std::tie(flight->ctx, flight->cancel) = base::Context::Background().WithCancel();
      flights.push_back(flight);
      same = flights.end() - 1;
    }
    ++(*same)->boarded;
    boarding->flight = *same;
  }
  Seat seat(boarding, leads);
  seat.caller_ = caller;
  // Registered outside the lock: a caller that is done already leaves at once, in here.
  seat.watch_ = caller.OnDone([boarding] { boarding->Leave(); });
  return seat;
}

size_t sourceSyncFlights::Boarded(int64_t source_id) const {
  std::lock_guard lock(table_->mu);
  auto it = table_->boarding.find(source_id);
  if (it == table_->boarding.end()) return 0;
  size_t n = 0;
  for (const auto& f : it->second) n += f->boarded;
  return n;
}

}  // namespace clientserver
