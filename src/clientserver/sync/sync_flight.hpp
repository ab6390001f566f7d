// sourceSyncFlights: the syncs of a source under way, shared by everyone who asks for the same
// one. A sync asked for while one of the same source runs with the same request (the source's
// URL, password and group codes, sourceFetchKey, and the entity tag its cache has unless the
// flight asks with none) boards that flight instead of starting its own: one fetch and one
// outcome (the failure recorded, the not-modified answer recorded, or the save), which every
// caller on board answers with. A sync of a source whose request has changed since (an edit in
// between) flies on its own.
//
// The first caller leads: it fetches under the flight's own context and hands the result over
// with Fetched. From then on the first caller on board to ask for the outcome settles it, so a
// caller never waits for more than the fetch and the settling: a sync of all sources that leads a
// flight and settles it only after all its other fetches is overtaken by a single sync that
// boards meanwhile. The flight's context is done only when every caller on board has gone (each
// leaves when its own context is done or its seat goes), so a caller that goes away, the leader
// included, never fails the flight for the others, and the work stops once nobody waits for it.
// A flight that has its outcome, or that everyone has left, is no longer boarded: the next sync
// of the source starts a flight of its own.
//
//   sourceSyncFlights::Seat seat = flights.Board(source, ctx);
//   if (seat.Leads()) seat.Fetched(fetch(seat.FlightContext()));
//   base::Result<SourceDTO> outcome = seat.Outcome(settle);
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/context.hpp"
#include "base/error.hpp"
#include "clientserver/sources/sources.hpp"
#include "clientserver/sync/feed_document.hpp"
#include "ent/clientsource/clientsource.hpp"

namespace clientserver {

class sourceSyncFlights {
  struct Flight;
  struct Table;

 public:
  // Turns a flight's fetch result into its outcome (records it or saves it), under the flight's
  // context.
  using Settle = std::function<base::Result<SourceDTO>(const base::Context& flight,
                                                       base::Result<sourceFeedFetch> fetched)>;

  sourceSyncFlights();
  ~sourceSyncFlights();
  sourceSyncFlights(const sourceSyncFlights&) = delete;
  sourceSyncFlights& operator=(const sourceSyncFlights&) = delete;

  // One caller's place in a flight. Leaving it (its destruction) takes the caller off board; a
  // leader's seat that goes before handing its fetch over ends the flight with an error for the
  // others.
  class Seat {
   public:
    Seat(Seat&&) noexcept;
    Seat& operator=(Seat&&) = delete;
    ~Seat();

    // Whether this caller fetches for the flight.
    bool Leads() const { return leads_; }
    // The context of the flight's work: done once every caller on board has gone.
    const base::Context& FlightContext() const;
    // The leader's fetch result, handed over once; from then on any caller on board may settle
    // it.
    void Fetched(base::Result<sourceFeedFetch> fetched);
    // The flight's outcome: once the fetch is handed over, settles it with `settle` unless
    // another caller on board has begun to, and otherwise waits for that one's outcome. The
    // caller's context ending first ends only this wait, with that context's error.
    base::Result<SourceDTO> Outcome(const Settle& settle);

   private:
    friend class sourceSyncFlights;
    struct Boarding;
    Seat(std::shared_ptr<Boarding> boarding, bool leads);
    std::shared_ptr<Boarding> boarding_;
    bool leads_;
    base::Context caller_ = base::Context::Background();
    base::Context::Registration watch_;  // leaves when the caller's context is done
  };

  // Boards the flight of the source with its request as the record has it (the record's tag
  // counts only against a flight whose leader had a tag), or starts one that this caller leads.
  // The caller has checked that the source is the user's.
  Seat Board(const ent::ClientSource& source, const base::Context& caller);

  // Callers on board of the source's flights now (0 when none flies).
  size_t Boarded(int64_t source_id) const;

 private:
  std::shared_ptr<Table> table_;
};

}  // namespace clientserver
