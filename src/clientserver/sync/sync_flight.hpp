// sourceSyncFlights: one sync of a source at a time, shared by everyone who asks for it. A sync
// asked for while one of the same source runs (from the API, a sync of all sources or the
// scheduler) boards that flight instead of starting its own: one fetch and one outcome (the
// failure recorded, the not-modified answer recorded, or the save), which every caller on board
// answers with.
//
// The first caller leads: it does the work under the flight's own context and hands the outcome
// over with Finish; the others wait for it. The flight's context is done only when every caller
// on board has gone (each leaves when its own context is done or its seat goes), so a caller
// that goes away, the leader included, never fails the flight for the others, and the work stops
// once nobody waits for it. A flight that has finished, or that everyone has left, is no longer
// boarded: the next sync of the source starts a flight of its own.
//
//   sourceSyncFlights::Seat seat = flights.Board(source.ID, ctx);
//   if (!seat.Leads()) return seat.Wait();
//   base::Result<SourceDTO> outcome = work(seat.FlightContext());
//   seat.Finish(outcome);
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/context.hpp"
#include "base/error.hpp"
#include "clientserver/sources/sources.hpp"

namespace clientserver {

class sourceSyncFlights {
  struct Flight;
  struct Table;

 public:
  sourceSyncFlights();
  ~sourceSyncFlights();
  sourceSyncFlights(const sourceSyncFlights&) = delete;
  sourceSyncFlights& operator=(const sourceSyncFlights&) = delete;

  // One caller's place in a flight. Leaving it (its destruction) takes the caller off board; a
  // leader's seat that goes without Finish ends the flight with an error for the others.
  class Seat {
   public:
    Seat(Seat&&) noexcept;
    Seat& operator=(Seat&&) = delete;
    ~Seat();

    // Whether this caller does the flight's work.
    bool Leads() const { return leads_; }
    // The context of the flight's work: done once every caller on board has gone.
    const base::Context& FlightContext() const;
    // The leader's outcome, for every caller on board; later syncs of the source start anew.
    void Finish(base::Result<SourceDTO> outcome);
    // A joiner's answer: the flight's outcome, or the caller's context's error when that ends
    // first.
    base::Result<SourceDTO> Wait();

   private:
    friend class sourceSyncFlights;
    struct Boarding;
    Seat(std::shared_ptr<Boarding> boarding, bool leads);
    std::shared_ptr<Boarding> boarding_;
    bool leads_;
    base::Context caller_ = base::Context::Background();
    base::Context::Registration watch_;  // leaves when the caller's context is done
  };

  // Boards the source's flight, or starts one that this caller leads. The caller has checked
  // that the source is the user's.
  Seat Board(int64_t source_id, const base::Context& caller);

  // Callers on board of the source's flight now (0 when none flies).
  size_t Boarded(int64_t source_id) const;

 private:
  std::shared_ptr<Table> table_;
};

}  // namespace clientserver
