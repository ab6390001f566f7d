/*
 * Answers reads and updates of one user's settings. A read gets the whole document from
 * clientSettings in the store; an update is parsed first, then cleaned and written row by row in
 * one transaction, and its answer is built from the values just written instead of a second read.
 * Both successful paths end in SettingsAnswer, which adds the default display name because that
 * depends on the languages of the request.
 */
#include "clientserver/settings/settings_handlers.hpp"

#include <boost/json/object.hpp>

#include "base/try.hpp"
#include "clientserver/frame/user.hpp"
#include "clientserver/settings/settings.hpp"
#include "clientserver/settings/settings_store.hpp"
#include "ent/client.hpp"

namespace clientserver {
namespace {

// The settings with the name the relays would send for this request when none is stored.
apiAnswer SettingsAnswer(ClientSettingsDTO d, const http::Request& r) {
  d.DefaultCommentDisplayName = defaultClientCommentDisplayName(r);
  return {200, boost::json::object{{"settings", d.ToJSON()}}};
}

// Every row of one update, written in the caller's transaction; the document of the values
// stored.
base::Result<ClientSettingsDTO> saveClientSettings(const base::Context& ctx,
                                                   const ent::EntityClients& tx,
                                                   std::string_view user,
                                                   const ClientSettingsUpdateDTO& in) {
  std::string title = sanitizeClientSetting(in.ClientTitle, kMaxClientTitleRunes);
  std::string name = sanitizeClientSetting(in.CommentDisplayName, kMaxCommentDisplayNameRunes);
  TRY(storeClientSetting(ctx, tx, user, kSettingClientTitle, title));
  TRY(storeClientSetting(ctx, tx, user, kSettingCommentDisplayName, name));
  int64_t page_size = clampClientPageSize(in.DefaultPageSize);
  TRY(storeClientSetting(ctx, tx, user, kSettingDefaultPageSize, std::to_string(page_size)));
  // Absent or null seconds are read through the same transaction and written again, so even a
  // first update leaves a row: with none stored, "3" is written. A sent 90 is stored as 60.
  int64_t seconds = in.InstallSuccessDismissSeconds.has_value()
                        ? clampInstallSuccessDismissSeconds(in.InstallSuccessDismissSeconds.value())
                        : TRY(loadInstallSuccessDismissSeconds(ctx, tx, user));
  TRY(storeClientSetting(ctx, tx, user, kSettingInstallSuccessDismissSeconds,
                         std::to_string(seconds)));
  // Takes the raw update because storeClientSyncSetting applies the schedule rules itself. The row
  // it returns also supplies the last-run members of the answer.
  ent::ClientSyncSetting schedule = TRY(storeClientSyncSetting(ctx, tx, user, in));
  return clientSettingsDTO(std::move(title), std::move(name), page_size, seconds, &schedule);
}

}  // namespace

apiResponse handleGetSettings(Server& s, http::Request& r) {
  const apiError load_failed{500, "SETTING_LOAD_FAILED", "Could not load settings"};
  ClientSettingsDTO settings = TRY(failAs(clientSettings(s, r.ctx, currentUserID(r)), load_failed));
  return SettingsAnswer(std::move(settings), r);
}

apiResponse handleUpdateSettings(Server& s, http::Request& r) {
  const apiError save_failed{500, "SETTING_SAVE_FAILED", "Could not save settings"};
  ClientSettingsUpdateDTO in;
  // The lambda fills `in` by reference. Parsing comes before the transaction is opened, so a
  // refused body touches no row.
  TRY(readJSONBody(
      r, [&](const boost::json::value& v) { return ClientSettingsUpdateDTO::Read(v, in); }));
  std::string user = currentUserID(r);
  // All rows or none: a failure part-way leaves every setting as it was.
  ent::Tx tx = TRY(failAs(s.db->Tx(r.ctx), save_failed));
  auto saved = saveClientSettings(r.ctx, tx, user, in);
  // Tested by hand and not with TRY, so that the rollback runs before the handler returns.
  if (!saved) {
    (void)tx.Rollback();
    return apiFail(save_failed);
  }
  TRY(failAs(tx.Commit(), save_failed));
  return SettingsAnswer(std::move(*saved), r);
}

}  // namespace clientserver
