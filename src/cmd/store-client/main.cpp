#include <sqlite3.h>

#include "clientcmd/clientcmd.hpp"

// Database reads map the file (up to 256 MiB) instead of copying each page through SQLite's
// small default page cache: a list or search of the cached apps scans every row of the user's
// catalogue, and would otherwise read the whole table from the file again on each request.
// Set before SQLite is first used; a connection string's own mmap_size pragma still wins.
constexpr sqlite3_int64 kMapSize = sqlite3_int64{256} << 20;

int main() {
  (void)sqlite3_config(SQLITE_CONFIG_MMAP_SIZE, kMapSize, kMapSize);
  return clientcmd::Execute();
}
