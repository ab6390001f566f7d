// sourceFetchKey: what of a source decides the catalogue request its sync sends (the URL, the
// password and the group codes). Overlapping syncs of a source share a fetch only when their keys
// are equal, and an outcome is recorded on the source only while its row still has the key the
// fetch was sent with: a sync asked for after an edit fetches with the edited source, and an
// older fetch, finishing later, is never saved over it.
#pragma once

#include <string>

#include "ent/clientsource/clientsource.hpp"

namespace clientserver {

struct sourceFetchKey {
  std::string URL;
  std::string Password;
  std::string GroupCodesJSON;

  static sourceFetchKey Of(const ent::ClientSource& source);
  bool operator==(const sourceFetchKey&) const = default;
};

// Whether the source's row still sends the request a fetch of `fetched_with` sent.
bool sameFetchKey(const ent::ClientSource& current, const ent::ClientSource& fetched_with);

// Narrows an update of the source row to a row that still sends the request a fetch of
// `fetched_with` sent; on any other row it updates nothing and fails as not found.
template <class Update>
Update& whileFetchKeyHolds(Update& update, const ent::ClientSource& fetched_with) {
  return update.Where(ent::clientsource::URLEQ(fetched_with.URL),
                      ent::clientsource::PasswordEQ(fetched_with.Password),
                      ent::clientsource::GroupCodesJSONEQ(fetched_with.GroupCodesJSON));
}

// Detail of the error of a save that found the source sending another request than its fetch
// sent: nothing of that catalogue was written.
struct sourceFetchSuperseded {};

}  // namespace clientserver
