// The connection-string reader: what the configured database setting becomes (the string to
// open, the file URI, the pragmas run on every connection). A pragma that gets through is always
// name(value) with a plain name and value, so no setting can add SQL of its own; adding the
// foreign-key pragma is idempotent; nothing here touches the file system.
#include "dbpool/connection_string.hpp"

#include <cctype>

#include "base/strings.hpp"
#include "clientserver/frame/db.hpp"
#include "fuzz/check.hpp"

namespace {

bool PlainPragma(std::string_view p) {
  size_t open = p.find('(');
  if (open == std::string_view::npos || open == 0 || p.back() != ')') return false;
  for (size_t i = 0; i < p.size(); ++i) {
    auto c = static_cast<unsigned char>(p[i]);
    bool ok = std::isalnum(c) || c == '_' || (i == open) || (i + 1 == p.size()) ||
              ((c == '-' || c == '+') && i == open + 1);
    if (!ok) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view dsn = fuzz::Text(data, size);
  // ":memory:" names a new database per call; every other text maps to one string.
  if (dsn == ":memory:") return 0;
  std::string open = clientserver::sqliteDSN(dsn);
  FUZZ_CHECK(clientserver::isSQLiteConnectionString(open));
  std::string once = clientserver::ensureForeignKeysPragma(open);
  FUZZ_CHECK(once == open);
  FUZZ_CHECK(clientserver::ensureForeignKeysPragma(clientserver::ensureForeignKeysPragma(dsn)) ==
             clientserver::ensureForeignKeysPragma(dsn));
  auto options = dbpool::sqlitePoolOptions(open);
  if (!options) {
    FUZZ_CHECK(!options.error().message().empty());
    return 0;
  }
  FUZZ_CHECK(options->uri.starts_with("file:"));
  bool foreign_keys = false;
  for (const std::string& p : options->pragmas) {
    FUZZ_CHECK(PlainPragma(p));
    foreign_keys = foreign_keys || base::ToLowerASCII(p).starts_with("foreign_keys(");
  }
  // Foreign keys are set on every connection, as configured or else on.
  FUZZ_CHECK(foreign_keys);
  return 0;
}
