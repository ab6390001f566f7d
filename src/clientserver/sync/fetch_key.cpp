/*
 * Compares two source rows by their three request fields; a difference in any one makes the keys
 * unequal.
 */
#include "clientserver/sync/fetch_key.hpp"

namespace clientserver {

sourceFetchKey sourceFetchKey::Of(const ent::ClientSource& source) {
  return {source.URL, source.Password, source.GroupCodesJSON};
}

bool sameFetchKey(const ent::ClientSource& current, const ent::ClientSource& fetched_with) {
  return sourceFetchKey::Of(current) == sourceFetchKey::Of(fetched_with);
}

}  // namespace clientserver
