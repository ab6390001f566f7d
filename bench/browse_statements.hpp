// The statements of one apps-list request written by hand on SQLite's C API, as the route's
// query runs them: the count, one page in name-then-id order, and the sources of the page's rows
// by an IN list. Each is prepared once; values are bound in place and rows read into the same
// records that the entity layer makes.
#pragma once

#include <sqlite3.h>

#include <map>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "bench/bench_db.hpp"
#include "ent/client.hpp"

namespace bench {

struct BrowsePage {
  int64_t total = 0;
  std::vector<ent::ClientSourceApp> apps;
};

class RawBrowser {
 public:
  // The apps of the user's sources, matched by the term when it is not empty (it must hold no
  // "%", "_" or "\", so that it needs no escape), limit rows from offset.
  RawBrowser(sqlite3* h, std::string user, std::string term, int64_t limit, int64_t offset);

  base::Status Prepare();
  base::Result<BrowsePage> Browse();

 private:
  base::Status BindWhere(sqlite3_stmt* st);
  base::Result<RawStmt*> SourcesStmt(size_t n);

  sqlite3* h_;
  std::string user_, term_, pattern_;
  int64_t limit_, offset_;
  RawStmt count_, page_;
  std::map<size_t, RawStmt> sources_;  // by the length of the IN list
};

}  // namespace bench
