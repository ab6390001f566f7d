/*
 * Checks a list of GitHub mirrors from the text a user enters to the rewritten download URL. Parse
 * turns name=>url lines and one kind into entries, cleaning the kind and the URLs and deriving an
 * id from both. Find and FindApplicable then pick an entry by that id, and RewriteGitHub puts the
 * entry's URL in front of a GitHub one. EncodeEntries and DecodeEntries carry the list to JSON
 * text and back. The name plays no part in the id, so renaming a mirror keeps it.
 */
#include "mirror/mirror.hpp"

#include <gtest/gtest.h>

namespace mirror {
namespace {

// Kinds have aliases: release and zip both become download, without regard to case. An unknown
// kind or a refused URL comes out empty, which Parse turns into an error. Trailing slashes and
// spaces are removed in turn until neither is left, so "gh / /" ends as "gh". A space is accepted
// in the path but not in the host.
TEST(Mirror, KindsAndCleanURLs) {
  struct KindCase {
    std::string in, want;
  } kinds[] = {
      {" release ", "download"}, {"RAW", "raw"}, {"Zip", "download"},
      {"download", "download"},  {"", ""},       {"tarball", ""},
      {"raw file", ""},
  };
  for (const auto& c : kinds) EXPECT_EQ(CleanKind(c.in), c.want) << c.in;

  struct URLCase {
    std::string in, want;
  } urls[] = {
      {" https://m.example/gh/// ", "https://m.example/gh"},
      {"https://m.example/gh / /", "https://m.example/gh"},
      {"HTTPS://M.example/", "HTTPS://M.example"},
      {"http://127.0.0.1:8080/x", "http://127.0.0.1:8080/x"},
      {"https://m.example/a b=>c", "https://m.example/a b=>c"},
      {"https://m.example/%zz", ""},
      {"https://bad host/", ""},
      {"https://m.example/\x01", ""},
      {"ftp://m.example", ""},
      {"https://", ""},
      {"https:///path", ""},
      {"m.example/gh", ""},
      {"/", ""},
      {"", ""},
  };
  for (const auto& c : urls) EXPECT_EQ(Clean(c.in), c.want) << c.in;
}

// The ids are fixed literals because they are stored with the entries and looked up later:
// deriving them differently would orphan saved ones. Kind and URL are cleaned first, so zip with
// extra slashes gives the same id as download without.
TEST(Mirror, StableIDs) {
  EXPECT_EQ(ID("download", "https://m.example"), "ghm_d53b01cd52e1");
  EXPECT_EQ(ID(" zip ", " https://m.example// "), "ghm_d53b01cd52e1");
  EXPECT_EQ(ID("raw", "https://m.example"), "ghm_a0eda1218853");
  // Either part may clean to nothing.
  EXPECT_EQ(ID("release", "ftp://x"), "ghm_6c1328274811");
  EXPECT_EQ(ID("x", "y").size(), 16u);
}

TEST(Mirror, Parse) {
  // Covers spaces around both parts, CRLF line ends and blank lines, which are skipped.
  auto ok = Parse(" One => https://one.example/ \r\n\r\n  \nTwo=>http://two.example/a=>b", "zip");
  ASSERT_TRUE(ok) << ok.error().message();
  ASSERT_EQ(ok->size(), 2u);
  EXPECT_EQ((*ok)[0].Name, "One");
  EXPECT_EQ((*ok)[0].URL, "https://one.example");
  EXPECT_EQ((*ok)[0].Kind, "download");
  EXPECT_EQ((*ok)[0].ID, ID("download", "https://one.example"));
  // The URL part may hold "=>" itself.
  EXPECT_EQ((*ok)[1].URL, "http://two.example/a=>b");

  EXPECT_TRUE(Parse("", "raw").value().empty());
  EXPECT_TRUE(Parse(" \n\r\n ", "raw").value().empty());

  struct Case {
    std::string lines, kind, error;
  } errors[] = {
      {"A=>https://a", "mirror", "mirror kind is required"},
      {"", "", "mirror kind is required"},
      {"A https://a", "raw", "mirror entries must use name=>url"},
      {" =>https://a", "raw", "mirror name is required"},
      {"A=>", "raw", "mirror \"A\" must use an http or https URL"},
      {"A=>ftp://a", "raw", "mirror \"A\" must use an http or https URL"},
      {"A=>https://a=>https://b", "raw", "mirror \"A\" must use an http or https URL"},
      {"Fast=>https://a\nfAST=>https://b", "raw", "mirror name \"fAST\" is duplicated"},
      {"A=>https://a/\nB=>https://a", "raw", "mirror URL \"https://a\" is duplicated"},
      // The first failing line decides.
      {"A=>https://a\nbad\n=>x", "raw", "mirror entries must use name=>url"},
      {"Quote\"d=>x", "raw", "mirror \"Quote\\\"d\" must use an http or https URL"},
      // A name with characters that do not print shows them as escapes.
      {"Fast\u200b=>ftp://x", "raw", "mirror \"Fast\\u200b\" must use an http or https URL"},
      {"\u200eA=>https://a\n\u200ea=>https://b", "raw", "mirror name \"\\u200ea\" is duplicated"},
  };
  for (const auto& c : errors) {
    auto r = Parse(c.lines, c.kind);
    ASSERT_FALSE(r) << c.lines;
    EXPECT_EQ(r.error().message(), c.error) << c.lines;
  }

  // One URL under both kinds, in two calls: two entries with different ids.
  auto d = Parse("M=>https://m.example", "download").value();
  auto r = Parse("M=>https://m.example", "raw").value();
  EXPECT_NE(d[0].ID, r[0].ID);
}

TEST(Mirror, FindAndKinds) {
  std::vector<Entry> list = Parse("D=>https://d.example", "download").value();
  auto raw = Parse("R=>https://r.example", "raw").value();
  // One Parse call gives its entries a single kind, so a mixed list is joined from two.
  list.insert(list.end(), raw.begin(), raw.end());
  const std::string d = list[0].ID, r = list[1].ID;

  EXPECT_EQ(Find(list, "  " + d + " ")->Name, "D");
  std::string upper = d;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  // Spaces around an id are ignored but its case is not. The ghm_ prefix has letters, so the
  // upper-case form differs whatever follows it.
  EXPECT_FALSE(Find(list, upper));
  EXPECT_FALSE(Find(list, ""));
  EXPECT_FALSE(Find(list, "ghm_000000000000"));

  const std::string release = "https://github.com/o/r/releases/download/v1/a.qvb";
  const std::string file = "https://raw.githubusercontent.com/o/r/main/a.qvb";
  // Needs both a matching id and an entry of the URL's own kind: the raw mirror is not offered for
  // a release on github.com, nor the download mirror for a host outside GitHub.
  EXPECT_EQ(FindApplicable(list, d, release)->Name, "D");
  EXPECT_FALSE(FindApplicable(list, r, release));
  EXPECT_EQ(FindApplicable(list, r, file)->Name, "R");
  EXPECT_FALSE(FindApplicable(list, d, "https://example.com/a.qvb"));

  struct Case {
    std::string url, kind;
  } cases[] = {
      {release, "download"},
      {" " + file + " ", "raw"},
      {"https://github.com:443/o/r", "download"},
      {"http://GitHub.COM/o/r", "download"},
      {"https://api.github.com/o/r", ""},
      {"https://github.com.evil.example/o", ""},
      {"ftp://github.com/o", ""},
      {"github.com/o/r", ""},
      {"https://gist.githubusercontent.com/x", ""},
      {"", ""},
  };
  // The host must match as a whole. A port or capitals make no difference, but api.github.com and
  // a longer name beginning with github.com do not count.
  for (const auto& c : cases) {
    EXPECT_EQ(KindForURL(c.url), c.kind) << c.url;
    EXPECT_EQ(IsGitHubURL(c.url), !c.kind.empty()) << c.url;
  }
}

TEST(Mirror, RewriteGitHub) {
  // Builds the entry without Parse, so its URL is not cleaned and RewriteGitHub must drop trailing
  // slashes itself. The kind is always download, even for the raw URL below, which is still
  // rewritten.
  auto entry = [](std::string url) { return Entry{"ghm_x", "download", "M", std::move(url)}; };
  const std::string release = "https://github.com/o/r/releases/download/v1/a.qvb?x=1#f";
  struct Case {
    std::string url, base, want;
  } cases[] = {
      // A mirror that only prefixes: base, "/", the whole URL.
      {release, "https://m.example/", "https://m.example/" + release},
      // A mirror whose base names the web host: only the rest after the origin is appended.
      {release, "https://m.example/github.com//",
       "https://m.example/github.com/o/r/releases/download/v1/a.qvb?x=1#f"},
      {release, "https://m.example/https://github.com",
       "https://m.example/https://github.com/o/r/releases/download/v1/a.qvb?x=1#f"},
      {"https://raw.githubusercontent.com/o/r/main/a",
       "https://m.example/raw.githubusercontent.com",
       "https://m.example/raw.githubusercontent.com/o/r/main/a"},
      // The origin is compared byte for byte: another scheme or capitals fall back to prefixing.
      {"http://github.com/o/a", "https://m.example/github.com",
       "https://m.example/github.com/http://github.com/o/a"},
      {"https://GitHub.com/o/a", "https://m.example/github.com",
       "https://m.example/github.com/https://GitHub.com/o/a"},
      // Not on either host, or no mirror URL: unchanged.
      {"https://example.com/a.qvb", "https://m.example", "https://example.com/a.qvb"},
      {release, "", release},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RewriteGitHub(c.url, entry(c.base)), c.want) << c.url << " via " << c.base;
}

TEST(Mirror, StoredList) {
  auto list = Parse("A=>https://a.example\nB=>https://b.example", "raw").value();
  std::string text = EncodeEntries(list);
  // 33 characters are 8 up to the id, 16 of the id and 9 through the kind key, which pins the key
  // names and their order.
  EXPECT_EQ(text.substr(0, 33), "[{\"id\":\"" + list[0].ID + "\",\"kind\":");
  auto back = DecodeEntries(text);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].URL, "https://b.example");
  EXPECT_EQ(EncodeEntries({}), "");
  EXPECT_TRUE(DecodeEntries("").empty());
  // Text that does not parse gives an empty list, not an error.
  EXPECT_TRUE(DecodeEntries("{").empty());
  // The 1 is dropped because it is not an object. The other element survives: its keys match
  // without regard to case, the id is taken as stored, and the number in url reads as empty text.
  auto mixed = DecodeEntries(R"([1,{"ID":"ghm_a","Kind":"raw","name":"N","url":7}])");
  ASSERT_EQ(mixed.size(), 1u);
  EXPECT_EQ(mixed[0].ID, "ghm_a");
  EXPECT_EQ(mixed[0].Kind, "raw");
  EXPECT_EQ(mixed[0].URL, "");
}

}  // namespace
}  // namespace mirror
