/*
 * Converts categories to and from JSON and reduces a received list to a consistent tree.
 * Normalising takes two passes: the first settles which categories survive, with their names and
 * slugs, and the second checks parents against those survivors, since a parent may come later in
 * the list than its child. Encoding, decoding and the id lookup all go through it, so they agree
 * on which categories exist.
 */
#include "clientserver/sources/source_categories.hpp"

#include <unordered_map>

#include "base/strings.hpp"
#include "catalogmeta/localized_text.hpp"
#include "clientserver/sources/source_groups.hpp"
#include "jsonx/encode.hpp"
#include "jsonx/object_reader.hpp"

namespace clientserver {

boost::json::object SourceCategoryDTO::ToJSON() const {
  boost::json::object o;
  o["id"] = ID;
  o["name"] = Name;
  if (!NameI18n.empty()) o["nameI18n"] = jsonx::SortedObject(NameI18n);
  o["slug"] = Slug;
  // Tests for presence, not for zero: a parent id of 0 that was set is written.
  if (ParentID) o["parentId"] = *ParentID;
  if (SortOrder != 0) o["sortOrder"] = SortOrder;
  return o;
}

const jsonx::Shape& SourceCategoryDTO::ReadShape() {
  static const jsonx::Shape* s = jsonx::ScalarShape();
  // The record below stores the address of this shape, so it must be static and outlive the call.
  static const jsonx::Shape text = jsonx::Shape::Map(s);
  static const jsonx::Shape shape = jsonx::Shape::Record({
      {"id", s},
      {"name", s},
      {"nameI18n", &text},
      {"slug", s},
      {"parentId", s},
      {"sortOrder", s},
  });
  return shape;
}

base::Status SourceCategoryDTO::Read(const boost::json::value& v, SourceCategoryDTO& out) {
  jsonx::ObjectReader rd(v, jsonx::UnknownMembers::Ignore);
  rd.Field("id", out.ID)
      .Field("name", out.Name)
      .Field("nameI18n", out.NameI18n)
      .Field("slug", out.Slug)
      .Field("parentId", out.ParentID)
      .Field("sortOrder", out.SortOrder);
  return rd.Finish();
}

std::vector<SourceCategoryDTO> normalizeSourceCategories(
    const std::vector<SourceCategoryDTO>& categories) {
  std::vector<SourceCategoryDTO> kept;
  std::set<int64_t> seen;
  for (const SourceCategoryDTO& c : categories) {
    if (c.ID <= 0 || seen.contains(c.ID)) continue;
    SourceCategoryDTO out = c;
    // Cleaned before the name is settled, because a blank name is filled from these cleaned texts.
    out.NameI18n = catalogmeta::CleanLocalizedText(c.NameI18n);
    out.Name = base::Trim(c.Name);
    if (out.Name.empty()) out.Name = catalogmeta::Fallback(out.NameI18n);
    // A nameless category leaves its id free for a later one.
    if (out.Name.empty()) continue;
    out.Slug = base::Trim(c.Slug);
    if (out.Slug.empty()) out.Slug = "category-" + std::to_string(c.ID);
    seen.insert(c.ID);
    kept.push_back(std::move(out));
  }
  // Parents as received: a category whose parent has a parent of its own (even one that names
  // nothing) cannot be a parent, so the tree keeps two levels.
  std::unordered_map<int64_t, bool> has_parent;
  // A snapshot taken before any parent is cleared; reading live values would make the result
  // depend on list order. If 2 names the unknown 99 and 1 names 2, both lose their parent, even
  // when 2 is handled first.
  for (const SourceCategoryDTO& c : kept) has_parent[c.ID] = c.ParentID.has_value();
  for (SourceCategoryDTO& c : kept) {
    if (!c.ParentID) continue;
    auto it = has_parent.find(*c.ParentID);
    // The end test must come first, as the iterator is read last. Two categories that name each
    // other both become top-level, while in the chain 1 to 2 to 3 only 2 keeps its parent.
    if (it == has_parent.end() || *c.ParentID == c.ID || it->second) c.ParentID.reset();
  }
  return kept;
}

std::string encodeSourceCategories(const std::vector<SourceCategoryDTO>& categories) {
  return encodeRecordList(categories, normalizeSourceCategories);
}

std::vector<SourceCategoryDTO> decodeSourceCategories(std::string_view text) {
  return decodeRecordList<SourceCategoryDTO>(text, normalizeSourceCategories);
}

// Normalises first, so ids of dropped categories, such as nameless ones, are absent.
std::set<int64_t> sourceCategoryIDs(const std::vector<SourceCategoryDTO>& categories) {
  std::set<int64_t> ids;
  for (const SourceCategoryDTO& c : normalizeSourceCategories(categories)) ids.insert(c.ID);
  return ids;
}

}  // namespace clientserver
