// ClientSetting: per-user key/value settings, one row per user and key.
#pragma once

#include "ent/define.hpp"
#include "ent/entity_client.hpp"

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
ENT_FIELD_CONSTANTS(ENT_CLIENTSETTING_FIELDS)
ENT_PREDICATES(ENT_CLIENTSETTING_FIELDS)
ENT_SETTERS(ENT_CLIENTSETTING_FIELDS)
const std::vector<std::string>& Columns();
bool ValidColumn(std::string_view column);
}  // namespace clientsetting

struct ClientSettingEntity {
  using Record = ClientSetting;
  static const EntityDesc<ClientSetting>& Desc();
  template <class D>
  using CreateSetters = clientsetting::CreateSetters<D>;
  template <class D>
  using UpdateSetters = clientsetting::UpdateSetters<D>;
  template <class D>
  using QueryEdges = NoEdges<D>;
};

using ClientSettingClient = EntityClient<ClientSettingEntity>;
using ClientSettingCreate = CreateBuilder<ClientSettingEntity>;
using ClientSettingCreateBulk = CreateBulkBuilder<ClientSettingEntity>;
using ClientSettingUpdate = UpdateBuilder<ClientSettingEntity>;
using ClientSettingUpdateOne = UpdateOneBuilder<ClientSettingEntity>;
using ClientSettingDelete = DeleteBuilder<ClientSettingEntity>;
using ClientSettingDeleteOne = DeleteOneBuilder<ClientSettingEntity>;
using ClientSettingQuery = Query<ClientSettingEntity>;

}  // namespace ent
