// GET and PATCH /api/client/v1/settings.
#include <boost/json/object.hpp>

#include "clientserver/respond.hpp"
#include "clientserver/server.hpp"
#include "clientserver/settings.hpp"
#include "clientserver/user.hpp"

namespace clientserver {
namespace {

// Gives reads and updates the same answer shape. The status is fixed at 200, so callers must have
// dealt with failures before they get here.
void writeSettings(http::ResponseWriter& w, const ClientSettingsDTO& d) {
  boost::json::object body;
  body["settings"] = d.ToJSON();
  writeJSON(w, 200, body);
}

// Every row of one update, written in the caller's transaction; the document of the values
// stored.
base::Result<ClientSettingsDTO> saveClientSettings(const base::Context& ctx,
                                                   const ent::EntityClients& tx,
                                                   std::string_view user,
                                                   const ClientSettingsUpdateDTO& in) {
  // The cleaned texts are both stored and returned, so the client sees what was kept: a title of
  // 90 letters comes back with 80.
  std::string title = sanitizeClientSetting(in.ClientTitle, kMaxClientTitleRunes);
  std::string name = sanitizeClientSetting(in.CommentDisplayName, kMaxCommentDisplayNameRunes);
  // Each failing step returns at once and leaves the rollback to the caller, which owns the
  // transaction.
  if (auto st = storeClientSetting(ctx, tx, user, kSettingClientTitle, title); !st) {
    return base::Fail(st.error());
  }
  if (auto st = storeClientSetting(ctx, tx, user, kSettingCommentDisplayName, name); !st) {
    return base::Fail(st.error());
  }
  // A page size missing from the body arrives as 0 and is stored as 24; 250 is stored as 100.
  int64_t page_size = clampClientPageSize(in.DefaultPageSize);
  if (auto st =
          storeClientSetting(ctx, tx, user, kSettingDefaultPageSize, std::to_string(page_size));
      !st) {
    return base::Fail(st.error());
  }
  int64_t seconds = 0;
  // Here absent and zero differ: a sent 0 is valid and stays 0, while an absent or null member
  // keeps the stored seconds, read through the same transaction.
  if (in.InstallSuccessDismissSeconds.has_value()) {
    seconds = clampInstallSuccessDismissSeconds(in.InstallSuccessDismissSeconds.value());
  } else {
    auto current = loadInstallSuccessDismissSeconds(ctx, tx, user);
    if (!current) return base::Fail(current.error());
    seconds = *current;
  }
  if (auto st = storeClientSetting(ctx, tx, user, kSettingInstallSuccessDismissSeconds,
                                   std::to_string(seconds));
      !st) {
    return base::Fail(st.error());
  }
  auto schedule = storeClientSyncSetting(ctx, tx, user, in);
  if (!schedule) return base::Fail(schedule.error());
  return clientSettingsDTO(std::move(title), std::move(name), page_size, seconds, &*schedule);
}

}  // namespace

void Server::handleGetSettings(http::ResponseWriter& w, http::Request& r) {
  auto settings = clientSettings(r.ctx, currentUserID(r));
  // Missing rows are no error, so a user who has stored nothing gets the defaults with a 200.
  if (!settings) {
    writeError(w, 500, "SETTING_LOAD_FAILED", "Could not load settings");
    return;
  }
  writeSettings(w, *settings);
}

void Server::handleUpdateSettings(http::ResponseWriter& w, http::Request& r) {
  ClientSettingsUpdateDTO in;
  // A refused body has already been answered when this is false, so the handler must return
  // without writing again.
  if (!decodeJSONOrFail(w, r, [&](const boost::json::value& v) {
        return ClientSettingsUpdateDTO::Read(v, in);
      })) {
    return;
  }
  std::string user = currentUserID(r);
  // All rows or none: a failure part-way leaves every setting as it was.
  auto tx = db().Tx(r.ctx);
  if (!tx) {
    writeError(w, 500, "SETTING_SAVE_FAILED", "Could not save settings");
    return;
  }
  auto saved = saveClientSettings(r.ctx, *tx, user, in);
  // The rows written before the failing step are undone here, before the error is answered.
  if (!saved) {
    (void)tx->Rollback();
    writeError(w, 500, "SETTING_SAVE_FAILED", "Could not save settings");
    return;
  }
  // Success is written only after the commit, because until then the values in `saved` are not
  // kept.
  if (auto st = tx->Commit(); !st) {
    writeError(w, 500, "SETTING_SAVE_FAILED", "Could not save settings");
    return;
  }
  writeSettings(w, *saved);
}

}  // namespace clientserver
