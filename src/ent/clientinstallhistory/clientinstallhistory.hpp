// ClientInstallHistory: One row per recorded install; rows are never changed or deleted.
#pragma once

#include "ent/define.hpp"
#include "ent/entity_client.hpp"

// source_id and source_app_id are optional plain integers with no edge or foreign key, so a
// history row can outlive the rows they point to, which matters because a sync replaces a source's
// cached apps. The source's name, the package and the app's name are stored in the row itself and
// stay readable after that.
#define ENT_CLIENTINSTALLHISTORY_FIELDS(F)                                  \
  F(UserID, user_id, String, Required, Text(""), NoRule)                    \
  F(SourceID, source_id, Int, Optional, NoDefault, NoRule)                  \
  F(SourceAppID, source_app_id, Int, Optional, NoDefault, NoRule)           \
  F(SourceName, source_name, String, Required, Text(""), NoRule)            \
  F(PackageID, package_id, String, Required, NoDefault, NotEmpty)           \
  F(AppName, app_name, String, Required, NoDefault, NotEmpty)               \
  F(Version, version, String, Required, Text(""), NoRule)                   \
  F(Result, result, Enum, Required, Text("SUCCESS"), EnumOf(kResultValues)) \
  F(DownloadURL, download_url, String, Required, Text(""), NoRule)          \
  F(Sha256, sha256, String, Required, Text(""), NoRule)                     \
  F(Error, error, Text, Required, Text(""), NoRule)                         \
  F(CreatedAt, created_at, Time, Required, Now, NoRule)

namespace ent {

struct ClientInstallHistoryEntity;

struct ClientInstallHistory {
  int64_t ID = 0;
  ENT_RECORD_MEMBERS(ENT_CLIENTINSTALLHISTORY_FIELDS)
};

namespace clientinstallhistory {
using Entity = ClientInstallHistoryEntity;
inline constexpr std::string_view Label = "client_install_history";
inline constexpr std::string_view Table = "client_install_histories";
using Result = std::string;
// The constants are the stored spellings and have to match the entries of kResultValues.
inline constexpr std::string_view ResultSuccess = "SUCCESS";
inline constexpr std::string_view ResultFailed = "FAILED";
// Repeats the default that the field list gives for result; change both together.
inline constexpr std::string_view DefaultResult = "SUCCESS";
// Reaches ResultValidator through the Enum field's description. A new result needs an entry here
// as well as its own constant, or the validator refuses it.
inline constexpr std::string_view kResultValues[] = {"SUCCESS", "FAILED"};
base::Status ResultValidator(std::string_view v);
ENT_MODULE(ENT_CLIENTINSTALLHISTORY_FIELDS)
}  // namespace clientinstallhistory

ENT_ENTITY(ClientInstallHistory, clientinstallhistory::CreateSetters,
           clientinstallhistory::UpdateSetters, NoEdges);

}  // namespace ent
