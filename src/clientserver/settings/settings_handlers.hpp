// The settings API.
#pragma once

#include "clientserver/frame/respond.hpp"
#include "clientserver/server.hpp"
#include "http/request.hpp"

namespace clientserver {

// "GET /api/client/v1/settings": 200 {"settings": ClientSettingsDTO}; 500 "SETTING_LOAD_FAILED".
apiResponse handleGetSettings(Server& s, http::Request& r);
// "PATCH /api/client/v1/settings", body ClientSettingsUpdateDTO: every row in one transaction;
// 200 {"settings": ...}; 400 "INVALID_JSON"; 500 "SETTING_SAVE_FAILED" (nothing changed).
apiResponse handleUpdateSettings(Server& s, http::Request& r);

}  // namespace clientserver
