// The client's own schema upgrades: changes of stored content that newer versions need, made
// once per database at start-up by numbered steps, after the tables are created or upgraded and
// before anything else reads or writes. The number of the last step applied is the "_system"
// setting "schema_version":
//   1  inline data-URL icons of cached apps move into the image store
//   2  nothing
//   3  the cached apps' update times and the sources' entity tags are reset, so that the next
//      sync of every source fetches and rewrites its catalogue
#pragma once

#include <cstdint>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "clientserver/server.hpp"

namespace ent {
class Client;
}

namespace clientserver {

inline constexpr std::string_view kSystemUserID = "_system";
inline constexpr std::string_view kSchemaVersionKey = "schema_version";
inline constexpr int64_t kClientSchemaVersion = 3;

// Runs the steps above the stored version in order, storing each step's number right after it;
// the first failure is returned unchanged and the versions stored before it stay. s is the
// service as New has it at that point: it holds only its database.
base::Status migrateSchema(const base::Context& ctx, Server& s);

// The stored version: 0 when there is none, it cannot be read, or it is not a non-negative
// decimal integer once trimmed.
int64_t storedClientSchemaVersion(const base::Context& ctx, const ent::Client& db);

// Writes one "_system" settings row: updates its value when it exists, creates it otherwise.
base::Status setSystemClientSetting(const base::Context& ctx, const ent::Client& db,
                                    std::string_view key, std::string_view value);

// Step 1: every cached app whose icon is an accepted inline image (at most 2 MiB) gets the local
// URL of its stored image and a link to it; other inline icons stay as they are.
base::Status migrateClientIconDataURLs(Server& s, const base::Context& ctx);
// Step 3: every cached app's update time becomes the Unix epoch, every source's entity tag "".
base::Status invalidateLegacySourceUpdateTimes(Server& s, const base::Context& ctx);

}  // namespace clientserver
