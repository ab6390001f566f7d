#include "clientserver/assets/source_icons.hpp"

#include <atomic>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "assetdata/data_url.hpp"
#include "assetdata/local_url.hpp"
#include "base/sha256.hpp"
#include "base/strings.hpp"
#include "base/trim_in_place.hpp"
#include "base/try.hpp"
#include "clientserver/assets/asset_store.hpp"
#include "ent/client.hpp"
#include "httpclient/bounded_body.hpp"
#include "urlcode/origin.hpp"

namespace clientserver {

namespace clientasset = ent::clientasset;

namespace {

// Image addresses of a source server, which name the same bytes for as long as they exist.
constexpr std::string_view kSourceAssetPrefix = "/api/v1/assets";

// The configured icon deadlines; the fixed ones when not set.
std::chrono::nanoseconds IconBatchTimeout(const Server& s) {
  return s.cfg.IconBatchTimeout > std::chrono::nanoseconds::zero()
             ? s.cfg.IconBatchTimeout
             : std::chrono::nanoseconds(kIconBatchTimeout);
}
std::chrono::nanoseconds IconFetchTimeout(const Server& s) {
  return s.cfg.IconFetchTimeout > std::chrono::nanoseconds::zero()
             ? s.cfg.IconFetchTimeout
             : std::chrono::nanoseconds(kIconFetchTimeout);
}

struct sourceIconJob {
  std::string origin;
  std::string raw;  // the trimmed icon URL of the first app with this origin
};

struct sourceIconResult {
  std::string url;
  std::optional<base::Error> err;
};

// Which of the old rows' local images still exist, asked in one query. Of those, the ones that
// unchanged icons keep (`kept`) are pinned for the save in the same section, so that no clean-up
// deletes one between this answer and the save's link.
base::Result<std::set<int64_t>> ExistingLocalImages(
    Server& s, const base::Context& ctx, clientAssetPins& pins,
    const std::vector<ent::ClientSourceApp>& old_rows, const std::set<int64_t>& kept) {
  std::vector<int64_t> ids;
  std::set<int64_t> seen;
  for (const ent::ClientSourceApp& row : old_rows) {
    auto id = assetdata::AssetIDFromURL(assetdata::kClientAssetPrefix, row.IconURL);
    if (id && seen.insert(*id).second) ids.push_back(*id);
  }
  std::set<int64_t> existing;
  if (ids.empty()) return existing;
  clientAssetSection section = TRY(enterClientAssetSection(s, ctx));
  std::vector<ent::ClientAsset> found = TRY(s.db->ClientAsset()
                                                .Query()
                                                .Where(clientasset::IDIn(ids))
                                                .Select(clientasset::FieldID)
                                                .All(ctx));
  std::vector<int64_t> keeping;
  for (const ent::ClientAsset& a : found) {
    existing.insert(a.ID);
    if (kept.contains(a.ID)) keeping.push_back(a.ID);
  }
  section.Pin(pins, keeping);
  return existing;
}

// An icon URL of the source's own host that a row keeps for the browser: without the source's
// user information, which only the service's own fetches use.
std::string WithoutUserinfo(const std::string& url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed || !parsed->has_userinfo()) return url;
  boost::urls::url u(*parsed);
  u.remove_userinfo();
  return std::string(u.buffer());
}

base::Result<materializedIcon> Stored(Server& s, const base::Context& ctx, clientAssetPins& pins,
                                      const assetdata::ImagePayload& payload) {
  std::vector<ent::ClientAsset> saved = TRY(saveClientAssets(s, ctx, pins, {&payload, 1}));
  return materializedIcon{assetdata::URL(assetdata::kClientAssetPrefix, saved[0].ID), saved[0].ID};
}

}  // namespace

sameOriginResult sameOriginIconURL(std::string_view source_url, std::string_view icon_url) {
  namespace urls = boost::urls;
  auto base = urls::parse_uri(base::TrimSpace(source_url));
  if (!base || base->scheme().empty() || base->encoded_host_and_port().empty()) return {};
  auto ref = urls::parse_uri_reference(base::TrimSpace(icon_url));
  if (!ref) return {};
  urls::url resolved;
  if (!urls::resolve(*base, *ref, resolved)) return {};
  // Dot segments above the root are dropped (RFC 3986, 5.2.4), which the resolver keeps.
  std::string_view path = resolved.encoded_path();
  while (path == "/.." || base::StartsWith(path, "/../")) path.remove_prefix(3);
  if (path.size() != resolved.encoded_path().size()) {
    resolved.set_encoded_path(path.empty() ? std::string("/") : std::string(path));
  }
  sameOriginResult out;
  out.resolved = urlcode::NormalizeOrigin(resolved.buffer());
  std::string scheme = base::ToLowerASCII(resolved.scheme());
  out.same = (scheme == "http" || scheme == "https") &&
             urlcode::SameOrigin(resolved.buffer(), base->buffer());
  return out;
}

sourceIconOriginResult sourceIconOrigin(std::string_view source_url, std::string_view icon_url) {
  std::string_view icon = base::TrimSpace(icon_url);
  if (icon.empty()) return {};
  if (base::StartsWith(icon, "data:")) return {"data:sha256:" + base::Sha256Hex(icon), true};
  sameOriginResult same = sameOriginIconURL(source_url, icon);
  if (same.same) return {*same.resolved, true};
  return {std::string(icon), false};
}

bool reusableSourceIconOrigin(std::string_view origin) {
  return base::StartsWith(origin, "data:sha256:") ||
         assetdata::AssetIDFromURL(kSourceAssetPrefix, origin).has_value();
}

bool sourceIconNeedsStep(const sourceIconOriginResult& origin) {
  return origin.fetchable || reusableSourceIconOrigin(origin.origin);
}

base::Result<assetdata::ImagePayload> fetchSourceIcon(const base::Context& ctx,
                                                      const httpclient::Client& client,
                                                      std::string_view url,
                                                      std::string_view password, int64_t limit) {
  httpclient::Request req;
  req.url = std::string(url);
  if (!password.empty()) req.headers.emplace_back("X-Source-Password", std::string(password));
  httpclient::Response resp = TRY(client.Send(ctx, req));
  if (resp.status < 200 || resp.status > 299) {
    return base::Fail(base::ErrorKind::Protocol,
                      "source icon returned HTTP " + std::to_string(resp.status));
  }
  std::string body = TRY(httpclient::readLimitedBody(*resp.body, limit + 1));
  return assetdata::NewImagePayload(body, resp.headers.Get("Content-Type"), limit);
}

namespace {

// An icon before it is stored: the bytes to store, or the URL it keeps without an image (empty
// for an icon that is dropped).
struct resolvedIcon {
  std::optional<assetdata::ImagePayload> payload;
  std::string url;
};

resolvedIcon ResolveSourceIcon(Server& s, const base::Context& fetch_ctx,
                               std::string_view source_url, std::string_view password,
                               std::string_view icon_url) {
  std::string_view icon = base::TrimSpace(icon_url);
  if (icon.empty()) return {};
  if (base::StartsWith(icon, "data:")) {
    auto payload = assetdata::ParseDataURL(icon, assetdata::kMaxImageBytes);
    if (!payload) return {};  // an icon that is not one is dropped
    return {std::move(*payload), ""};
  }
  sameOriginResult same = sameOriginIconURL(source_url, icon);
  if (!same.same) return {std::nullopt, std::string(icon)};
  auto [ctx, cancel] = fetch_ctx.WithTimeout(IconFetchTimeout(s));
  s.ensureHTTPClients();
  httpclient::Client client = httpclient::noRedirectClient(*s.httpClient);
  auto payload = fetchSourceIcon(ctx, client, *same.resolved, password, assetdata::kMaxImageBytes);
  cancel();
  if (!payload) return {std::nullopt, WithoutUserinfo(*same.resolved)};  // stays remote
  return {std::move(*payload), ""};
}

// Images waiting to be stored together, with the jobs they settle.
struct pendingImages {
  std::vector<assetdata::ImagePayload> images;
  std::vector<size_t> jobs;
  size_t bytes = 0;

  bool Full() const { return images.size() >= kIconStoreBatch || bytes >= kIconStoreBatchBytes; }
};

}  // namespace

base::Result<materializedIcon> materializeSourceIcon(Server& s, clientAssetPins& pins,
                                                     const base::Context& store_ctx,
                                                     const base::Context& fetch_ctx,
                                                     std::string_view source_url,
                                                     std::string_view password,
                                                     std::string_view icon_url) {
  resolvedIcon icon = ResolveSourceIcon(s, fetch_ctx, source_url, password, icon_url);
  if (!icon.payload) return materializedIcon{std::move(icon.url), 0};
  return Stored(s, store_ctx, pins, *icon.payload);
}

base::Status materializeSourceIcons(Server& s, const base::Context& ctx, clientAssetPins& pins,
                                    const ent::ClientSource& source,
                                    std::vector<sourceAppIcon>& apps,
                                    const std::vector<ent::ClientSourceApp>& old_rows) {
  std::map<std::string_view, const ent::ClientSourceApp*> old_by_package;
  for (const ent::ClientSourceApp& row : old_rows) old_by_package.emplace(row.PackageID, &row);

  // The origins, and the old image that each unchanged icon of a reusable origin would keep.
  std::vector<sourceIconOriginResult> origins(apps.size());
  std::vector<int64_t> keeps(apps.size(), 0);
  std::set<int64_t> kept;
  for (size_t i = 0; i < apps.size(); ++i) {
    sourceAppIcon& app = apps[i];
    base::TrimInPlace(app.IconURL);
    origins[i] = sourceIconOrigin(source.URL, app.IconURL);
    app.IconOriginURL = origins[i].origin;
    if (app.IconURL.empty()) continue;
    auto old = old_by_package.find(app.PackageID);
    if (old == old_by_package.end()) continue;
    const ent::ClientSourceApp& row = *old->second;
    auto id = assetdata::AssetIDFromURL(assetdata::kClientAssetPrefix, row.IconURL);
    if (id && row.IconOriginURL == origins[i].origin &&
        reusableSourceIconOrigin(origins[i].origin)) {
      keeps[i] = *id;
      kept.insert(*id);
    }
  }
  std::set<int64_t> existing = TRY(ExistingLocalImages(s, ctx, pins, old_rows, kept));

  std::vector<sourceIconJob> jobs;
  std::map<std::string, size_t> job_of_origin;
  std::vector<std::optional<size_t>> waits(apps.size());
  for (size_t i = 0; i < apps.size(); ++i) {
    sourceAppIcon& app = apps[i];
    if (app.IconURL.empty()) continue;
    if (keeps[i] > 0 && existing.contains(keeps[i])) {
      app.IconURL = old_by_package.find(app.PackageID)->second->IconURL;
      continue;
    }
    if (origins[i].fetchable) {
      auto [it, added] = job_of_origin.emplace(origins[i].origin, jobs.size());
      if (added) jobs.push_back({origins[i].origin, app.IconURL});
      waits[i] = it->second;
    }
  }
  if (jobs.empty()) return base::Ok();

  auto [batch, end_batch] = ctx.WithTimeout(IconBatchTimeout(s));
  std::vector<sourceIconResult> results(jobs.size());
  // Fetched and decoded images are stored a batch at a time, each batch in one transaction by
  // the worker that fills it, so that neither the commits nor the waiting bytes grow with the
  // catalogue.
  std::mutex pending_mu;
  pendingImages pending;
  auto store = [&](pendingImages done) {
    auto saved = saveClientAssets(s, ctx, pins, done.images);
    for (size_t k = 0; k < done.jobs.size(); ++k) {
      sourceIconResult& r = results[done.jobs[k]];
      if (saved) {
        r.url = assetdata::URL(assetdata::kClientAssetPrefix, (*saved)[k].ID);
      } else {
        r.err = saved.error();
      }
    }
  };
  {
    std::atomic<size_t> next{0};
    std::vector<std::jthread> workers;
    size_t count = std::min<size_t>(jobs.size(), kIconWorkers);
    workers.reserve(count);
    for (size_t w = 0; w < count; ++w) {
      workers.emplace_back([&, batch = batch] {
        for (size_t j; (j = next.fetch_add(1)) < jobs.size();) {
          resolvedIcon icon = ResolveSourceIcon(s, batch, source.URL, source.Password, jobs[j].raw);
          if (!icon.payload) {
            results[j].url = std::move(icon.url);
            continue;
          }
          pendingImages full;
          {
            std::lock_guard lock(pending_mu);
            pending.bytes += icon.payload->Data.size();
            pending.images.push_back(std::move(*icon.payload));
            pending.jobs.push_back(j);
            if (!pending.Full()) continue;
            full = std::exchange(pending, {});
          }
          store(std::move(full));
        }
      });
    }
  }  // the workers are joined here
  end_batch();
  store(std::move(pending));
  for (size_t i = 0; i < apps.size(); ++i) {
    if (!waits[i]) continue;
    sourceIconResult& r = results[*waits[i]];
    if (r.err) return base::Fail(*r.err);
    apps[i].IconURL = r.url;
  }
  return base::Ok();
}

}  // namespace clientserver
