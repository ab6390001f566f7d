/*
 * Generates app rows purely from their index and turns a row into a create builder. The same index
 * gives the same row each time, so a shorter catalogue is a prefix of a longer one.
 */
#include "bench/catalogue_rows.hpp"

namespace bench {
namespace {

// Filler(7, 80) appends a 29-byte phrase three times and cuts the 87 bytes to 80. The text is
// plain ASCII without quotes, so the cut splits no character and the text fits into JSON
// unescaped.
std::string Filler(int i, size_t n) {
  std::string s;
  while (s.size() < n) s += "lorem ipsum dolor sit amet " + std::to_string(i) + " ";
  s.resize(n);
  return s;
}

// Three of every seven names hold non-ASCII letters: index 10 has remainder 3 and gives "照片 10".
std::string Name(int i) {
  switch (i % 7) {
    case 0:
      return "Фото редактор " + std::to_string(i);
    case 3:
      return "照片 " + std::to_string(i);
    case 5:
      return "Éditeur " + std::to_string(i);
    default:
      return "Tool " + std::to_string(i);
  }
}

}  // namespace

std::vector<AppRow> CatalogueRows(int n) {
  std::vector<AppRow> out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    AppRow r;
    r.package_id = "com.example.app" + std::to_string(i);
    r.name = Name(i);
    r.slug = "app-" + std::to_string(i);
    r.summary = Filler(i, 80);
    r.description = "{\"en\":\"" + Filler(i, 600) + "\",\"zh-CN\":\"" + Filler(i + 1, 300) + "\"}";
    std::string version = "{\"version\":\"1." + std::to_string(i % 50) + ".0\",\"changelog\":\"" +
                          Filler(i, 200) + "\",\"downloadUrl\":\"https://example.com/d/" +
                          r.package_id + ".qvb\",\"sha256\":\"" + std::string(64, 'a') +
                          "\",\"size\":123456}";
    r.latest = version;
    // The list holds the latest version twice, which adds bulk to the row.
    r.versions = "[" + version + "," + version + "]";
    out.push_back(std::move(r));
  }
  return out;
}

ent::ClientSourceAppCreate CreateApp(const ent::EntityClients& db, int64_t source_id,
                                     const AppRow& r) {
  // The builder is returned without being run; the caller saves it alone or in a batch.
  return db.ClientSourceApp()
      .Create()
      .SetSourceID(source_id)
      .SetPackageID(r.package_id)
      .SetName(r.name)
      .SetSlug(r.slug)
      .SetSummary(r.summary)
      .SetDescriptionI18nJSON(r.description)
      .SetLatestVersionJSON(r.latest)
      .SetVersionsJSON(r.versions);
}

}  // namespace bench
