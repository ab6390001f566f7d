// Naming rules shared by the table definitions and the entity layer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ent::schema {

// Words of a CamelCase name; a run of capitals counts as one word ("QVBInspectionJob" gives
// "QVB", "Inspection", "Job").
std::vector<std::string> EntityWords(std::string_view entity);
// "ClientSourceApp" -> "client_source_apps"; a final y after a consonant becomes "ies".
std::string TableName(std::string_view entity);
// "ClientSourceApp" -> "client_source_app"
std::string Label(std::string_view entity);
// "ClientSourceApp" -> "clientsourceapp"
std::string ModuleName(std::string_view entity);
// "icon_origin_url" -> "IconOriginURL"; the parts id, url and json are written in capitals.
std::string FieldName(std::string_view column);
// Names over 64 characters become the first 31, "_" and the MD5 of the whole name in hex.
std::string ShortenName(const std::string& name);

}  // namespace ent::schema
