// ClientSetting: per-user key/value settings, one row per user and key.
#pragma once

#include "ent/define.hpp"
#include "ent/entity_client.hpp"

// user_id and key have no default and must not be empty, so a row names both its user and its
// setting; value may be left out on create and then takes its default. All settings share this one
// text column, so a reader converts numbers or flags itself.
#define ENT_CLIENTSETTING_FIELDS(F)                         \
  F(UserID, user_id, String, Required, NoDefault, NotEmpty) \
  F(Key, key, String, Required, NoDefault, NotEmpty)        \
  F(Value, value, Text, Required, Text(""), NoRule)         \
  F(CreatedAt, created_at, Time, Required, Now, NoRule)     \
  F(UpdatedAt, updated_at, Time, Required, NowUpdate, NoRule)

namespace ent {

struct ClientSettingEntity;

struct ClientSetting {
  int64_t ID = 0;
  ENT_RECORD_MEMBERS(ENT_CLIENTSETTING_FIELDS)
};

namespace clientsetting {
using Entity = ClientSettingEntity;
inline constexpr std::string_view Label = "client_setting";
inline constexpr std::string_view Table = "client_settings";
ENT_MODULE(ENT_CLIENTSETTING_FIELDS)
}  // namespace clientsetting

ENT_ENTITY(ClientSetting, clientsetting::CreateSetters, clientsetting::UpdateSetters, NoEdges);

}  // namespace ent
