// Icon materialisation of a catalogue save: before the save's transaction every app's icon URL
// gets its final form. Inline data URLs and icons on the source's own scheme and host become
// stored images (local image URLs); an unchanged icon of a reusable origin keeps its stored image
// without a fetch; every other URL stays as the catalogue gives it and is never fetched. Each
// app also gets its icon origin, which lets the next save recognise an unchanged icon.
//
// Fetches and stores run on up to 8 worker threads owned by the call. Fetches share one 20 s
// batch deadline and have 5 s each; images are stored a batch at a time under the caller's
// context, so the batch deadline only leaves icons remote and never aborts the save. Every image
// an app ends with is pinned for the save (asset_lock.hpp) when it is chosen; nothing that other
// saves or clean-ups wait for is held while icons are fetched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assetdata/image_payload.hpp"
#include "base/context.hpp"
#include "base/error.hpp"
#include "clientserver/assets/asset_lock.hpp"
#include "clientserver/server.hpp"
#include "ent/clientsource/clientsource.hpp"
#include "ent/clientsourceapp/clientsourceapp.hpp"
#include "httpclient/client.hpp"

namespace clientserver {

// The deadlines when the configuration sets none (Config::IconBatchTimeout, IconFetchTimeout).
inline constexpr auto kIconBatchTimeout = std::chrono::seconds(20);
inline constexpr auto kIconFetchTimeout = std::chrono::seconds(5);
inline constexpr int kIconWorkers = 8;
// Images stored in one transaction: at most this many, or until they hold this many bytes.
inline constexpr size_t kIconStoreBatch = 256;
inline constexpr size_t kIconStoreBatchBytes = 4 * 1024 * 1024;

// One catalogue app's icon: the catalogue's icon URL, settled by the icon step into the URL to
// store and its origin.
struct sourceAppIcon {
  std::string PackageID;
  std::string IconURL;
  std::string IconOriginURL;
};

// Settles every catalogue app's IconURL and IconOriginURL in place, in catalogue order, against
// the source's cached rows as they were before this save (only rows with a local image URL can
// lend theirs). Only a failure to read which old images still exist, or to store an image, is
// an error (the first in catalogue order); images stored before it stay without a link. The
// stored images and the old ones kept are pinned to `pins`, which the caller holds until its new
// rows are linked.
base::Status materializeSourceIcons(Server& s, const base::Context& ctx, clientAssetPins& pins,
                                    const ent::ClientSource& source,
                                    std::vector<sourceAppIcon>& apps,
                                    const std::vector<ent::ClientSourceApp>& old_rows);

// The origin of an icon URL: empty for none; "data:sha256:<hex digest of the trimmed text>" for
// a data URL; the resolved absolute URL (origin in normal form) for an icon on the source's
// origin; else the trimmed text. Data URLs and own-origin icons are fetchable.
struct sourceIconOriginResult {
  std::string origin;
  bool fetchable = false;
};
sourceIconOriginResult sourceIconOrigin(std::string_view source_url, std::string_view icon_url);

// Whether an unchanged icon of this origin may keep its stored image: a data-URL digest, or an
// image address of the source server ("/api/v1/assets/<id>", also inside an absolute URL).
bool reusableSourceIconOrigin(std::string_view origin);

// Whether the icon step can make an icon of this origin anything but its trimmed URL: only one
// that is fetchable or of a reusable origin. Any other keeps its URL and this origin.
bool sourceIconNeedsStep(const sourceIconOriginResult& origin);

// The icon URL resolved against the source URL, its scheme and host lower-cased and a default
// port dropped (none when either does not parse or the source URL has no scheme or host), and
// whether it is an http(s) URL on the source's origin (scheme, host and effective port).
struct sameOriginResult {
  std::optional<std::string> resolved;
  bool same = false;
};
sameOriginResult sameOriginIconURL(std::string_view source_url, std::string_view icon_url);

// One icon's final URL and stored image id (0 for none), the image pinned to `pins`. Only a
// store failure is an error. Fetches run under fetch_ctx (the batch deadline), stores under
// store_ctx (the caller's). An icon of the source's own host is fetched with the source URL's
// user information (HTTP Basic); when it stays remote, its URL is kept without it.
struct materializedIcon {
  std::string url;
  int64_t id = 0;
};
base::Result<materializedIcon> materializeSourceIcon(Server& s, clientAssetPins& pins,
                                                     const base::Context& store_ctx,
                                                     const base::Context& fetch_ctx,
                                                     std::string_view source_url,
                                                     std::string_view password,
                                                     std::string_view icon_url);

// GET of the icon with "X-Source-Password" when the password is not empty: a 2xx answer whose
// body (read to limit + 1 bytes) is an accepted image of its declared "Content-Type".
base::Result<assetdata::ImagePayload> fetchSourceIcon(const base::Context& ctx,
                                                      const httpclient::Client& client,
                                                      std::string_view url,
                                                      std::string_view password, int64_t limit);

}  // namespace clientserver
