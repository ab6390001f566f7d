// Catalogue documents for the sync tests, and the service's database as the tests inspect it.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <set>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "base/strings.hpp"
#include "ent/client.hpp"
#include "support/service_db.hpp"

namespace synctest {

// One app object of a catalogue document; `extra` is spliced in as further members.
inline std::string App(const std::string& package, const std::string& extra = "") {
  std::string o = "{\"id\":7,\"packageId\":\"" + package + "\",\"name\":\"" + package +
                  "\",\"slug\":\"" + package + "\"";
  if (!extra.empty()) o += "," + extra;
  return o + "}";
}

// A catalogue document of these apps; `extra` is spliced in as further top-level members.
inline std::string Catalogue(const std::vector<std::string>& apps, const std::string& extra = "") {
  std::string doc = "{\"schema\":\"v2\",";
  if (!extra.empty()) doc += extra + ",";
  doc += "\"apps\":[";
  for (size_t i = 0; i < apps.size(); ++i) doc += (i ? "," : "") + apps[i];
  return doc + "]}";
}

// Apps "<prefix>0" ... "<prefix>(n-1)".
inline std::vector<std::string> Apps(const std::string& prefix, int n) {
  std::vector<std::string> apps;
  for (int i = 0; i < n; ++i) apps.push_back(App(prefix + std::to_string(i)));
  return apps;
}

// A small PNG image of one colour of its own (seed).
inline std::string PNG(uint32_t seed) {
  auto u32 = [](std::string& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xff);
  };
  auto chunk = [&](std::string& out, const char* type, const std::string& data) {
    u32(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    u32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                         static_cast<uInt>(body.size()))));
  };
  std::string raw;
  for (int y = 0; y < 4; ++y) {
    raw += '\0';
    for (int x = 0; x < 4; ++x) raw += std::string{char(seed), char(seed >> 8), char(seed >> 16)};
  }
  uLongf len = compressBound(static_cast<uLong>(raw.size()));
  std::string z(len, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  z.resize(len);
  std::string ihdr;
  u32(ihdr, 4);
  u32(ihdr, 4);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", "");
  return png;
}

inline std::string PNGDataURL(uint32_t seed) {
  return "data:image/png;base64," + base::Base64StdEncode(PNG(seed));
}

// An app's "iconUrl" member holding PNGDataURL(seed).
inline std::string DataIcon(uint32_t seed) {
  return "\"iconUrl\":\"" + PNGDataURL(seed) + "\"";
}

inline constexpr std::string_view kLocalImagePrefix = "/api/client/v1/assets/";

class Store : public testsupport::ServiceDB {
 public:
  using ServiceDB::ServiceDB;
  ent::ClientSource Source(int64_t id) {
    auto s = db_->ClientSource().Get(ctx, id);
    EXPECT_TRUE(s) << s.error().message();
    return s.value_or(ent::ClientSource{});
  }
  std::vector<ent::ClientSourceApp> Apps(int64_t source) {
    auto rows = db_->ClientSourceApp()
                    .Query()
                    .Where(ent::clientsourceapp::SourceIDEQ(source))
                    .Order(ent::Asc(ent::clientsourceapp::FieldID))
                    .All(ctx);
    EXPECT_TRUE(rows) << rows.error().message();
    return rows.value_or(std::vector<ent::ClientSourceApp>{});
  }
  // The image of a cached row's local icon URL, 0 when the icon is not a stored image.
  static int64_t ImageID(const ent::ClientSourceApp& row) {
    if (!base::StartsWith(row.IconURL, kLocalImagePrefix)) return 0;
    return base::ParseInt64(row.IconURL.substr(kLocalImagePrefix.size())).value_or(0);
  }
  // The image store agrees with the cached rows: every local icon names a stored image and has
  // its link, every icon link belongs to a current row and names a stored image, and every
  // stored image has a link.
  void ExpectImagesConsistent() {
    auto rows = db_->ClientSourceApp().Query().All(ctx).value();
    auto links = db_->ClientAssetLink().Query().All(ctx).value();
    auto images = db_->ClientAsset().Query().All(ctx).value();
    std::set<int64_t> row_ids, image_ids, linked;
    std::set<std::pair<int64_t, int64_t>> link_pairs;
    for (const auto& r : rows) row_ids.insert(r.ID);
    for (const auto& i : images) image_ids.insert(i.ID);
    for (const auto& l : links) {
      EXPECT_EQ(l.OwnerType, "source_app");
      EXPECT_EQ(l.Role, "icon");
      EXPECT_TRUE(row_ids.contains(l.OwnerID)) << "link of a deleted row " << l.OwnerID;
      EXPECT_TRUE(image_ids.contains(l.AssetID)) << "link to a deleted image " << l.AssetID;
      linked.insert(l.AssetID);
      link_pairs.insert({l.OwnerID, l.AssetID});
    }
    for (const auto& r : rows) {
      int64_t image = ImageID(r);
      if (image == 0) continue;
      EXPECT_TRUE(image_ids.contains(image)) << r.PackageID << " shows a deleted image";
      EXPECT_TRUE(link_pairs.contains({r.ID, image})) << r.PackageID << " has no link";
    }
    for (int64_t id : image_ids) EXPECT_TRUE(linked.contains(id)) << "image " << id << " left";
  }
  std::vector<std::string> PackageIDs(int64_t source) {
    std::vector<std::string> out;
    for (const auto& a : Apps(source)) out.push_back(a.PackageID);
    return out;
  }
};

}  // namespace synctest
