// The catalogue document a source publishes (feedIndex), its reader, and its normalisation into
// the record of one fetch (sourceFeedFetch): mirrors rebuilt, categories, announcements, ads and
// the client policy cleaned, incomplete apps dropped. No I/O; every failure is a "format"
// sourceSyncError with the fetch's message.
#pragma once

#include <boost/json/fwd.hpp>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "catalogmeta/feed_app.hpp"
#include "clientserver/sources/source_ads.hpp"
#include "clientserver/sources/source_announcements.hpp"
#include "clientserver/sources/source_categories.hpp"
#include "clientserver/sources/source_client_policy.hpp"
#include "clientserver/sources/source_groups.hpp"
#include "clientserver/sync/feed_apps.hpp"
#include "clientserver/sync/feed_reader.hpp"
#include "jsonx/shaped_parser.hpp"
#include "mirror/mirror.hpp"

namespace clientserver {

using catalogmeta::feedApp;

struct feedChatMeta {
  bool Enabled = false;  // "enabled"
};

struct feedSiteMeta {
  SourceClientPolicyDTO ClientPolicy;  // "clientPolicy"
  feedChatMeta Chat;                   // "chat"
};

// The document as read, but for its apps (feed_reader.hpp reads those as they arrive). Keys it
// does not know are ignored at every level, null counts as absent, a value of the wrong type
// fails.
struct feedIndex {
  std::string Schema;                                // "schema"
  std::vector<mirror::Entry> GitHubMirrors;          // "githubMirrors"; ids are recomputed
  feedSiteMeta Site;                                 // "site"
  SourceAnnouncementDTO Announcement;                // "announcement"
  std::vector<SourceAnnouncementDTO> Announcements;  // "announcements"
  std::vector<SourceAdDTO> Ads;                      // "ads"
  std::vector<SourceCategoryDTO> Categories;         // "categories"
  std::vector<SourceGroupDTO> Groups;                // "groups"
  std::vector<std::string> InvalidGroupCodes;        // "invalidGroupCodes"
};

// The normalised result of one catalogue fetch.
struct sourceFeedFetch {
  feedAppList apps;                    // kept apps, document order (in the spool)
  std::vector<mirror::Entry> mirrors;  // every "download" entry, then every "raw" one
  std::vector<SourceCategoryDTO> categories;
  std::vector<SourceAnnouncementDTO> announcements;
  std::vector<SourceAdDTO> ads;
  SourceClientPolicyDTO clientPolicy;
  std::vector<SourceGroupDTO> groups;  // as the document gives them
  std::vector<std::string> invalidCodes;
  bool chatAvailable = false;
  std::string etag;
  // The stored tag the request asked with (its "If-None-Match"), "" when it went out
  // unconditionally: a not-modified answer vouches only for the cache that had this tag.
  std::string requestEtag;
  bool notModified = false;  // then every other member but etag and requestEtag is empty
};

// Reads the top-level value; anything but an object (JSON null reads as an empty one) fails.
base::Status ReadFeedIndex(const boost::json::value& v, feedIndex& out);
// What ReadFeedIndex reads of a document, and its "apps" as a stream of catalogmeta feed apps.
const jsonx::Shape& feedIndexShape();

// The document's mirrors rebuilt through the mirror line format, "download" entries before
// "raw" ones, ids computed afresh. Errors: "source feed mirror %q has an invalid kind" (tested
// for the whole list first), then the line parser's own.
base::Result<std::vector<mirror::Entry>> normalizeFeedMirrors(
    const std::vector<mirror::Entry>& mirrors);

// Reads and normalises a document as it was read (feed_reader.hpp), in the order of the fetch's
// checks: the document's shape ("Source feed is not valid JSON"), "apps" present ("Source feed
// apps must be an array"), the mirrors, then the apps themselves; last, a package id that two
// kept apps share ("Source feed lists package id %q more than once"). The etag, requestEtag and
// notModified members are left empty. The apps stay in the spool; a failure to read it back is
// returned unchanged (feedSpoolFailure).
base::Result<sourceFeedFetch> decodeFeedDocument(feedDocumentRead read);

}  // namespace clientserver
