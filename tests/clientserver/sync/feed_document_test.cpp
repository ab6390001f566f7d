// The catalogue document: what is refused and with which message, in the order of the checks,
// and what the normalisation keeps.
#include "clientserver/sync/feed_document.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "clientserver/sync/feed_reader.hpp"
#include "clientserver/sync/sync_error.hpp"
#include "httpclient/reader.hpp"

namespace clientserver {
namespace {

// Through the reader of arriving bodies, as a fetch reads a document.
base::Result<sourceFeedFetch> Decode(std::string_view text) {
  httpclient::BytesReader body(text);
  auto spool = feedSpool::Create(std::filesystem::temp_directory_path());
  if (!spool) return base::Fail(spool.error());
  auto doc = readFeedJSON(body, 1 << 20, *spool);
  EXPECT_TRUE(doc) << text;
  if (!doc) return base::Fail(doc.error());
  return decodeFeedDocument(std::move(*doc));
}

// The kept apps, read back from the spool.
std::vector<feedApp> AppsOf(const sourceFeedFetch& f) {
  std::vector<feedApp> apps;
  auto st = f.apps.ForEach([&](feedApp& a) {
    apps.push_back(std::move(a));
    return base::Ok();
  });
  EXPECT_TRUE(st) << st.error().message();
  return apps;
}

std::string Failure(std::string_view text) {
  auto r = Decode(text);
  if (r) return "(accepted)";
  const auto* e = r.error().As<sourceSyncError>();
  if (!e) return "(no sync error) " + r.error().message();
  EXPECT_EQ(e->code, "format") << text;
  EXPECT_EQ(e->status, 422) << text;
  return e->message;
}

TEST(FeedDocument, RefusalsInCheckOrder) {
  const std::string not_json = "Source feed is not valid JSON";
  const std::string apps = "Source feed apps must be an array";
  struct Case {
    std::string doc, message;
  } cases[] = {
      {"null", apps},
      {"{}", apps},
      {R"({"apps":null})", apps},
      {"[]", not_json},
      {R"("text")", not_json},
      {R"({"schema":1,"apps":[]})", not_json},
      {R"({"site":{"chat":{"enabled":"yes"}},"apps":[]})", not_json},
      {R"({"categories":{},"apps":[]})", not_json},
      {R"({"invalidGroupCodes":[1],"apps":[]})", not_json},
      {R"({"apps":{}})", apps},
      {R"({"apps":[{"id":"7"}]})", apps},
      {R"({"apps":[{"screenshots":[{"createdAt":"soon"}]}]})", apps},
      {R"({"apps":[1]})", apps},
      // Mirror kinds are tested over the whole list before any line is parsed, and the mirrors
      // before the apps; an absent "apps" is reported before the mirrors.
      {R"({"githubMirrors":[{"kind":"zip","name":"A","url":"ftp://a"},{"kind":"tar","name":" B\"1 ","url":"https://b"}],"apps":[]})",
       "source feed mirror \"B\\\"1\" has an invalid kind"},
      {R"({"githubMirrors":[{"kind":"raw","name":"A","url":"ftp://a"}],"apps":{}})",
       "mirror \"A\" must use an http or https URL"},
      {R"({"githubMirrors":[{"kind":"tar","name":"A"}]})", apps},
      {R"({"githubMirrors":[{"kind":"raw","name":"A","url":"https://a"},{"kind":"raw","name":"a","url":"https://b"}],"apps":[]})",
       "mirror name \"a\" is duplicated"},
      // A name holding a line break becomes two lines of the mirror format.
      {R"({"githubMirrors":[{"kind":"raw","name":"A\nB","url":"https://a"}],"apps":[]})",
       "mirror entries must use name=>url"},
      {R"({"apps":[{"packageId":"p","name":"n","slug":"s"},{"packageId":" p ","name":"m","slug":"t"}]})",
       "Source feed lists package id \"p\" more than once"},
  };
  for (const auto& c : cases) EXPECT_EQ(Failure(c.doc), c.message) << c.doc;
}

// The apps read as they arrive are the ones the document's reader picks: the last member named
// exactly "apps", else one named so in other letter case.
TEST(FeedDocument, WhichAppsMemberCounts) {
  struct Case {
    std::string doc;
    std::vector<std::string> packages;  // empty: refused as apps that are no array
  } cases[] = {
      {R"({"apps":[{"packageId":"a","name":"a","slug":"a"}]})", {"a"}},
      {R"({"Apps":[{"packageId":"f","name":"f","slug":"f"}]})", {"f"}},
      {R"({"APPS":[{"packageId":"f","name":"f","slug":"f"}],"apps":[null,{"packageId":"e","name":"e","slug":"e"}]})",
       {"e"}},
      {R"({"apps":[{"packageId":"1","name":"1","slug":"1"}],"apps":[{"packageId":"2","name":"2","slug":"2"}]})",
       {"2"}},
      {R"({"apps":[{"packageId":"1","name":"1","slug":"1"}],"apps":{}})", {}},
      {R"({"apps":[[1],{"packageId":"1","name":"1","slug":"1"}]})", {}},
      {R"({"site":{"apps":[1]},"apps":[{"packageId":"n","name":"n","slug":"n","versions":[{"version":"1"}]}]})",
       {"n"}},
  };
  for (const auto& c : cases) {
    auto r = Decode(c.doc);
    if (c.packages.empty()) {
      EXPECT_EQ(Failure(c.doc), "Source feed apps must be an array") << c.doc;
      continue;
    }
    ASSERT_TRUE(r) << c.doc << ": " << r.error().message();
    std::vector<std::string> got;
    for (const auto& a : AppsOf(*r)) got.push_back(a.PackageID);
    EXPECT_EQ(got, c.packages) << c.doc;
  }
}

TEST(FeedDocument, NormalisedRecord) {
  auto r = Decode(R"({
    "schema": "v2",
    "githubMirrors": [
      {"id": "ignored", "kind": "raw", "name": " R1 ", "url": "https://r1.example/"},
      {"kind": "release", "name": "D", "url": "https://d.example"},
      {"kind": "RAW", "name": "R2", "url": "https://r2.example"}],
    "site": {"clientPolicy": {"minVersion": " 1.2 ", "message": " update "}},
    "announcement": {"enabled": true, "title": "single"},
    "announcements": [{"enabled": false, "title": "off"}],
    "ads": [{"enabled": true, "title": "Ad", "imageUrl": "ftp://x"}],
    "categories": [{"id": 1, "name": "Tools"}, {"id": 2, "name": "", "nameI18n": {"en": " Games "}}],
    "groups": [{"name": " Staff ", "code": "abc"}],
    "invalidGroupCodes": ["abc123", "bad", "ABC123"],
    "apps": [
      {"packageId": " com.a ", "name": " A ", "slug": " a ", "iconUrl": " i.png ", "categoryId": 9},
      {"packageId": "com.b", "name": "B", "slug": "  "},
      null,
      {"packageId": "com.c", "name": "C", "slug": "c", "categoryId": 2, "author": " kept "}],
    "extra": {"deep": [[[]]]}
  })");
  ASSERT_TRUE(r) << r.error().message();
  std::vector<feedApp> apps = AppsOf(*r);
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0].PackageID, "com.a");
  EXPECT_EQ(apps[0].Name, "A");
  EXPECT_EQ(apps[0].Slug, "a");
  EXPECT_EQ(apps[0].IconURL, "i.png");
  EXPECT_FALSE(apps[0].CategoryID);  // names no kept category
  EXPECT_EQ(apps[1].CategoryID, 2);
  EXPECT_EQ(apps[1].Author, " kept ");  // trimmed only when the row is built

  ASSERT_EQ(r->mirrors.size(), 3u);
  EXPECT_EQ(r->mirrors[0].Kind, "download");
  EXPECT_EQ(r->mirrors[1].Name, "R1");
  EXPECT_EQ(r->mirrors[1].URL, "https://r1.example");
  EXPECT_EQ(r->mirrors[1].ID, mirror::ID("raw", "https://r1.example"));
  EXPECT_EQ(r->mirrors[2].Name, "R2");

  ASSERT_EQ(r->categories.size(), 2u);
  EXPECT_EQ(r->categories[1].Name, "Games");
  ASSERT_EQ(r->announcements.size(), 1u);  // the list kept nothing: the single one counts
  EXPECT_EQ(r->announcements[0].Title, "single");
  ASSERT_EQ(r->ads.size(), 1u);
  EXPECT_EQ(r->ads[0].ImageURL, "");
  EXPECT_EQ(r->clientPolicy.MinVersion, "1.2");
  EXPECT_EQ(r->clientPolicy.Message, "update");
  ASSERT_EQ(r->groups.size(), 1u);
  EXPECT_EQ(r->groups[0].Name, " Staff ");  // passed on as given
  EXPECT_EQ(r->invalidCodes, (std::vector<std::string>{"ABC123"}));
  EXPECT_FALSE(r->chatAvailable);
  EXPECT_FALSE(r->notModified);

  // A kept announcement list ignores the single one; chat comes from site.chat.enabled.
  auto list = Decode(R"({"announcement":{"enabled":true,"title":"single"},
      "announcements":[{"enabled":true,"title":"listed"}],"site":{"chat":{"enabled":true}},"apps":[]})");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->announcements.size(), 1u);
  EXPECT_EQ(list->announcements[0].Title, "listed");
  EXPECT_TRUE(list->chatAvailable);
  EXPECT_TRUE(list->apps.empty());
}

// Catalogues built by JavaScript carry lone surrogate escapes: they read as U+FFFD, as invalid
// UTF-8 does, in names of members too, and a pair still reads as its character.
TEST(FeedDocument, LoneSurrogatesReadAsReplacementCharacters) {
  auto r = Decode(R"({"apps":[{"packageId":"p","name":"a\ud83db","slug":"\ud83d\ude00",
      "summary":"\udc00\ud83d","nameI18n":{"\ud83d":"x"}}]})");
  ASSERT_TRUE(r) << r.error().message();
  std::vector<feedApp> apps = AppsOf(*r);
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].Name,
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(apps[0].Slug, "\xF0\x9F\x98\x80");
  EXPECT_EQ(apps[0].Summary, "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(apps[0].NameI18n.at("\xEF\xBF\xBD"), "x");
}

// A number beyond the range of a double reads as an infinity. Where the fetch keeps it without
// reading it (the twin of a field named in other letter case, which loses to the exact name),
// the spool holds it in a form that reads back, so the kept app reads back as the fetch kept
// it; where it is the value read, the app has the wrong shape.
TEST(FeedDocument, NumbersBeyondADoubleReadBackFromTheSpool) {
  auto r = Decode(R"({"apps":[
      {"packageId":"c","name":"c","slug":"c","id":7,"ID":5e400},
      {"packageId":"d","name":"d","slug":"d","OutdatedMarks":-1e999,"outdatedMarks":2,
       "latestVersion":{"version":"1","size":3,"Size":1e999}}]})");
  ASSERT_TRUE(r) << r.error().message();
  std::vector<feedApp> apps = AppsOf(*r);
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0].ID, 7);
  EXPECT_EQ(apps[1].OutdatedMarks, 2);
  ASSERT_TRUE(apps[1].LatestVersion);
  EXPECT_EQ(apps[1].LatestVersion->Size, 3);

  EXPECT_EQ(Failure(R"({"apps":[{"packageId":"e","name":"e","slug":"e","id":5e400}]})"),
            "Source feed apps must be an array");
}

}  // namespace
}  // namespace clientserver
