// The category tree a catalogue publishes (two levels at most), its normaliser and its stored
// JSON text (column categories_json).
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "catalogmeta/localized_text.hpp"
#include "jsonx/shaped_parser.hpp"

namespace clientserver {

struct SourceCategoryDTO {
  int64_t ID = 0;
  std::string Name;
  catalogmeta::LocalizedText NameI18n;
  std::string Slug;
  std::optional<int64_t> ParentID;
  int64_t SortOrder = 0;

  // Keys in field order; "nameI18n" (keys in byte order), "parentId" and "sortOrder" left out
  // when empty.
  boost::json::object ToJSON() const;
  // Reads one category object strictly by type; members that name no field are ignored.
  static base::Status Read(const boost::json::value& v, SourceCategoryDTO& out);
  // What Read reads of an object.
  static const jsonx::Shape& ReadShape();
};

// Ids above 0, first of each id kept, names from the localized names when blank (nameless
// categories dropped), slugs defaulted to "category-<id>"; a parent is kept only when it is
// another kept category that has no parent itself. Order kept.
std::vector<SourceCategoryDTO> normalizeSourceCategories(
    const std::vector<SourceCategoryDTO>& categories);
// "" when nothing is left after normalising, else the JSON array.
std::string encodeSourceCategories(const std::vector<SourceCategoryDTO>& categories);
// The normalised categories of a stored text; blank or unreadable text gives none.
std::vector<SourceCategoryDTO> decodeSourceCategories(std::string_view text);
// The ids of the normalised list.
std::set<int64_t> sourceCategoryIDs(const std::vector<SourceCategoryDTO>& categories);

}  // namespace clientserver
