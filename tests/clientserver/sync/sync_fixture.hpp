// Catalogue documents for the sync tests, and the service's database as the tests inspect it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
  std::vector<std::string> PackageIDs(int64_t source) {
    std::vector<std::string> out;
    for (const auto& a : Apps(source)) out.push_back(a.PackageID);
    return out;
  }
};

}  // namespace synctest
