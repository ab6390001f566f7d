#include "clientserver/sync/sync_flight.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

namespace clientserver {

struct sourceSyncFlights::Flight {
  base::Context ctx = base::Context::Background();
  base::Context::CancelFunc cancel;
  size_t boarded = 0;  // callers on board that have not left
  std::optional<base::Result<SourceDTO>> outcome;
};

struct sourceSyncFlights::Table {
  mutable std::mutex mu;
  std::condition_variable cv;                           // an outcome came, or a caller left
  std::map<int64_t, std::shared_ptr<Flight>> boarding;  // per source, the flight boarding now

  // Under mu: later syncs of the source no longer board this flight.
  void Close(int64_t source_id, const std::shared_ptr<Flight>& flight) {
    auto it = boarding.find(source_id);
    if (it != boarding.end() && it->second == flight) boarding.erase(it);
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
        // Nobody waits for the work any more: it stops, and the next sync starts afresh.
        table->Close(source_id, flight);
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
    boarding_->Finish(base::Fail(base::ErrorKind::Unknown, "source sync ended without an outcome"));
  }
  boarding_->Leave();
}

const base::Context& sourceSyncFlights::Seat::FlightContext() const {
  return boarding_->flight->ctx;
}

void sourceSyncFlights::Seat::Finish(base::Result<SourceDTO> outcome) {
  boarding_->Finish(std::move(outcome));
}

base::Result<SourceDTO> sourceSyncFlights::Seat::Wait() {
  Boarding& b = *boarding_;
  std::unique_lock lock(b.table->mu);
  b.table->cv.wait(lock, [&] { return b.flight->outcome.has_value() || b.left; });
  if (b.flight->outcome) return *b.flight->outcome;
  return base::Fail(
      caller_.Err().value_or(base::Error(base::ErrorKind::Canceled, "context canceled")));
}

sourceSyncFlights::Seat sourceSyncFlights::Board(int64_t source_id, const base::Context& caller) {
  auto boarding = std::make_shared<Seat::Boarding>();
  boarding->table = table_;
  boarding->source_id = source_id;
  bool leads;
  {
    std::lock_guard lock(table_->mu);
    std::shared_ptr<Flight>& flight = table_->boarding[source_id];
    leads = !flight;
    if (leads) {
      flight = std::make_shared<Flight>();
      std::tie(flight->ctx, flight->cancel) = base::Context::Background().WithCancel();
    }
    ++flight->boarded;
    boarding->flight = flight;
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
  return it == table_->boarding.end() ? 0 : it->second->boarded;
}

}  // namespace clientserver
