// Creating and upgrading the tables of the database file at start-up. The file is compared with
// the declared tables; missing tables are created, missing columns and indexes added in place,
// and a table with any other difference is rebuilt with its rows, all in one transaction with
// foreign-key enforcement suspended and checked again before the commit. No table other than a
// rebuilt table's old copy is ever dropped, and no column or index is. An up-to-date file is only
// read.
#pragma once

#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "ent/driver.hpp"
#include "ent/schema/table.hpp"
#include "sqlite/connection.hpp"

namespace ent {
class Client;
}

namespace ent::migrate {

// Brings the file behind the connection up to `tables` (in that creation order). The whole step
// runs on this one connection, which must have foreign-key enforcement on and no open
// transaction when there is something to change.
base::Status Create(const base::Context& ctx, sqlite::Connection& conn,
                    const std::vector<const schema::Table*>& tables);
// The same on one connection of the driver (leased from the pool for the whole step).
base::Status Create(const base::Context& ctx, Driver& driver,
                    const std::vector<const schema::Table*>& tables);
// All tables of schema::Tables(), through the client's driver: the start-up step.
base::Status CreateAll(const base::Context& ctx, const Client& client);

}  // namespace ent::migrate
