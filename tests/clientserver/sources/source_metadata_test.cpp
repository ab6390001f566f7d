// The normalisers and stored texts of the documents a catalogue carries about its source:
// categories, announcements, ads and the client policy.
#include <gtest/gtest.h>

#include "clientserver/sources/source_ads.hpp"
#include "clientserver/sources/source_announcements.hpp"
#include "clientserver/sources/source_categories.hpp"
#include "clientserver/sources/source_client_policy.hpp"

namespace clientserver {
namespace {

SourceCategoryDTO Category(int64_t id, std::string name, std::optional<int64_t> parent = {}) {
  SourceCategoryDTO c;
  c.ID = id;
  c.Name = std::move(name);
  c.ParentID = parent;
  return c;
}

TEST(Categories, IdsNamesAndSlugs) {
  SourceCategoryDTO localized = Category(4, " ");
  localized.NameI18n = {{" en ", " Tools "}, {"fr", "  "}};
  SourceCategoryDTO nameless = Category(5, "");
  SourceCategoryDTO slugged = Category(6, "Six");
  slugged.Slug = "  six  ";
  auto out = normalizeSourceCategories(
      {Category(3, " First "), Category(3, "Second"), Category(0, "Zero"), Category(-1, "Neg"),
       localized, nameless, Category(5, "Later five"), Category(7, "Seven"), slugged});
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0].ID, 3);
  EXPECT_EQ(out[0].Name, "First");
  EXPECT_EQ(out[0].Slug, "category-3");
  EXPECT_EQ(out[1].Name, "Tools");  // the localized fallback, from the cleaned map
  EXPECT_EQ(out[1].NameI18n, (std::map<std::string, std::string>{{"en", "Tools"}}));
  EXPECT_EQ(out[2].Name, "Later five");  // the nameless 5 left its id free
  EXPECT_EQ(out[3].Slug, "category-7");
  EXPECT_EQ(out[4].Slug, "six");
}

TEST(Categories, ParentsMakeAtMostTwoLevels) {
  // A (1, parent 2), B (2), C (3, parent 1), D (4, parent 4), E (5, parent 99),
  // F (6, parent 7), G (7, parent 98): G's parent names nothing, yet G had a parent, so F
  // loses its own.
  auto out = normalizeSourceCategories({Category(1, "A", 2), Category(2, "B"), Category(3, "C", 1),
                                        Category(4, "D", 4), Category(5, "E", 99),
                                        Category(6, "F", 7), Category(7, "G", 98)});
  ASSERT_EQ(out.size(), 7u);
  EXPECT_EQ(out[0].ParentID, std::optional<int64_t>(2));
  EXPECT_FALSE(out[1].ParentID);
  EXPECT_FALSE(out[2].ParentID);
  EXPECT_FALSE(out[3].ParentID);
  EXPECT_FALSE(out[4].ParentID);
  EXPECT_FALSE(out[5].ParentID);
  EXPECT_FALSE(out[6].ParentID);
}

TEST(Categories, StoredText) {
  SourceCategoryDTO c = Category(2, "Games", 1);
  c.NameI18n = {{"zh", "游戏"}, {"en", "Games"}};
  c.SortOrder = 3;
  std::string text = encodeSourceCategories({Category(1, "Root"), c});
  EXPECT_EQ(text,
            "[{\"id\":1,\"name\":\"Root\",\"slug\":\"category-1\"},{\"id\":2,\"name\":\"Games\","
            "\"nameI18n\":{\"en\":\"Games\",\"zh\":\"游戏\"},\"slug\":\"category-2\","
            "\"parentId\":1,\"sortOrder\":3}]");
  auto back = decodeSourceCategories(text);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].ParentID, std::optional<int64_t>(1));
  EXPECT_EQ(back[1].NameI18n.at("zh"), "游戏");
  EXPECT_EQ(encodeSourceCategories({Category(0, "x")}), "");
  EXPECT_EQ(sourceCategoryIDs({Category(9, "a"), Category(9, "b"), Category(2, "")}),
            (std::set<int64_t>{9}));
  for (std::string bad : {"", "nope", "{}", "[{\"id\":\"1\",\"name\":\"x\"}]",
                          "[{\"id\":1.5,\"name\":\"x\"}]", "[{\"id\":1,\"name\":\"x\"},3]"}) {
    EXPECT_TRUE(decodeSourceCategories(bad).empty()) << bad;
  }
  // Members that name no field are ignored.
  EXPECT_EQ(decodeSourceCategories("[{\"id\":1,\"name\":\"x\",\"icon\":{}}]").size(), 1u);
}

SourceAnnouncementDTO Announcement(std::string title, std::string level = "info") {
  SourceAnnouncementDTO a;
  a.Enabled = true;
  a.Title = std::move(title);
  a.Level = std::move(level);
  return a;
}

TEST(Announcements, Normalising) {
  SourceAnnouncementDTO disabled = Announcement("Off");
  disabled.Enabled = false;
  SourceAnnouncementDTO empty = Announcement("  ");
  SourceAnnouncementDTO link1 = Announcement("Same");
  link1.LinkURL = " ftp://h.example/a ";
  SourceAnnouncementDTO link2 = Announcement("Same");
  link2.LinkURL = "https://other.example";
  SourceAnnouncementDTO id1 = Announcement("Twin");
  id1.ID = 1;
  SourceAnnouncementDTO id2 = Announcement("Twin");
  id2.ID = 2;
  auto out = normalizeSourceAnnouncements(
      {Announcement(" Heads up ", " Warning "), Announcement("Danger", "danger"),
       Announcement("None", ""), disabled, empty, link1, link2, id1, id2});
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[0].Title, "Heads up");
  EXPECT_EQ(out[0].Level, "warning");
  EXPECT_EQ(out[1].Level, "info");
  EXPECT_EQ(out[2].Level, "info");
  EXPECT_EQ(out[3].LinkURL, "ftp://h.example/a");  // an announcement link is not checked
  EXPECT_EQ(out[4].ID, 1);
  EXPECT_EQ(out[5].ID, 2);
}

TEST(Announcements, Times) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"2024-05-01T10:30:00.75+02:00", "2024-05-01T08:30:00Z"},
      {" 2024-05-01T08:30:00Z ", "2024-05-01T08:30:00Z"},
      {"2024-05-01T23:30:00-01:00", "2024-05-02T00:30:00Z"},
      {"2024-05-01", ""},
      {"2024-05-01T08:30:00", ""},
      {"yesterday", ""},
      {"", ""},
      // Impossible dates and times are dropped, never moved into the next day.
      {"2024-02-30T00:00:00Z", ""},
      {"2023-02-29T12:00:00Z", ""},
      {"2024-02-29T12:00:00Z", "2024-02-29T12:00:00Z"},
      {"2024-05-01T24:00:00Z", ""},
      {"2024-05-01T08:60:00Z", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeAnnouncementTimeString(c.in), c.want) << c.in;

  SourceAnnouncementDTO a = Announcement("Timed");
  a.StartsAt = "2024-05-01";
  a.EndsAt = "2024-05-02T00:00:00+00:00";
  auto out = normalizeSourceAnnouncements({a});
  ASSERT_EQ(out.size(), 1u);  // kept, with the unreadable time empty
  EXPECT_EQ(out[0].StartsAt, "");
  EXPECT_EQ(out[0].EndsAt, "2024-05-02T00:00:00Z");
}

TEST(Announcements, StoredText) {
  SourceAnnouncementDTO a = Announcement("T");
  a.Body = "<b>";
  EXPECT_EQ(encodeSourceAnnouncements({a}),
            "[{\"enabled\":true,\"level\":\"info\",\"title\":\"T\",\"body\":\"\\u003cb\\u003e\"}]");
  EXPECT_EQ(encodeSourceAnnouncements({}), "");
  auto back = decodeSourceAnnouncements(encodeSourceAnnouncements({a}));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].Body, "<b>");
  EXPECT_TRUE(decodeSourceAnnouncements("[{\"enabled\":\"yes\",\"title\":\"x\"}]").empty());
  EXPECT_TRUE(decodeSourceAnnouncements("not json").empty());
}

SourceAdDTO Ad(std::string title) {
  SourceAdDTO a;
  a.Enabled = true;
  a.Title = std::move(title);
  return a;
}

TEST(Ads, Normalising) {
  SourceAdDTO image_only = Ad("");
  image_only.ImageURL = "ftp://h.example/banner.png";
  SourceAdDTO image = Ad("");
  image.ImageURL = " https://h.example/banner.png/ ";
  SourceAdDTO link = Ad("Link");
  link.LinkURL = "mailto:x@h.example";
  SourceAdDTO dup = Ad("Link");
  dup.LinkLabel = "other label";  // not part of the key
  auto out = normalizeSourceAds({image_only, image, link, dup});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].ImageURL, "https://h.example/banner.png");
  EXPECT_EQ(out[1].Title, "Link");
  EXPECT_EQ(out[1].LinkURL, "");  // a non-web link is dropped, the ad kept
  EXPECT_EQ(encodeSourceAds({Ad(" ")}), "");
  EXPECT_EQ(encodeSourceAds({Ad("A")}), "[{\"enabled\":true,\"title\":\"A\"}]");
  EXPECT_EQ(decodeSourceAds("[{\"enabled\":true,\"title\":\"A\",\"unknown\":[1]}]").size(), 1u);
  EXPECT_TRUE(decodeSourceAds("[{\"enabled\":true,\"title\":7}]").empty());
}

TEST(ClientPolicy, TrimAndCut) {
  std::string v41(41, 'v');
  std::string m300;
  for (int i = 0; i < 300; ++i) m300 += "字";
  auto p = normalizeSourceClientPolicy("  " + v41 + " ", m300);
  EXPECT_EQ(p.MinVersion, std::string(40, 'v'));
  EXPECT_EQ(p.Message, m300);
  EXPECT_EQ(normalizeSourceClientPolicy(" 1.2.0 ", " ").MinVersion, "1.2.0");
  // An invalid byte counts as one character and becomes U+FFFD when the text is cut.
  std::string bad = "\xFF" + std::string(40, 'x');
  EXPECT_EQ(normalizeSourceClientPolicy(bad, "").MinVersion, "\xEF\xBF\xBD" + std::string(39, 'x'));
  EXPECT_TRUE(normalizeSourceClientPolicy("", "").ToJSON().empty());
}

}  // namespace
}  // namespace clientserver
