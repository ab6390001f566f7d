/*
 * Turns catalogue versions into JSON text and back. Encoding builds a JSON object from the struct
 * and prints it; decoding parses the text in a scratch arena, then hands the value to the same
 * readers that serve JSON parsed elsewhere. The writer, the reader and the shape each list the
 * same nine keys, so a key added to one belongs in the other two.
 */
#include "catalogmeta/version.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "base/try.hpp"
#include "jsonx/encode.hpp"
#include "jsonx/object_reader.hpp"
#include "jsonx/request_body.hpp"
#include "jsonx/scratch_arena.hpp"
#include "jsonx/writer.hpp"

namespace catalogmeta {

boost::json::object VersionDTO::ToJSON(boost::json::storage_ptr sp) const {
  boost::json::object o(std::move(sp));
  // The version, download URL, digest and size are written even when empty or 0, so a reader finds
  // these four keys in each object.
  o["version"] = Version;
  jsonx::PutIfNotEmpty(o, "changelog", Changelog);
  o["downloadUrl"] = DownloadURL;
  jsonx::PutIfNotEmpty(o, "upstreamDownloadUrl", UpstreamDownloadURL);
  jsonx::PutIfNotEmpty(o, "sourceType", SourceType);
  o["sha256"] = SHA256;
  o["size"] = Size;
  jsonx::PutIfNotEmpty(o, "publishedAt", PublishedAt);
  jsonx::PutIfNotEmpty(o, "createdAt", CreatedAt);
  return o;
}

base::Status ReadVersionDTO(const boost::json::value& v, VersionDTO& out) {
  jsonx::ObjectReader rd(v, jsonx::UnknownMembers::Ignore);
  rd.Field("version", out.Version)
      .Field("changelog", out.Changelog)
      .Field("downloadUrl", out.DownloadURL)
      .Field("upstreamDownloadUrl", out.UpstreamDownloadURL)
      .Field("sourceType", out.SourceType)
      .Field("sha256", out.SHA256)
      .Field("size", out.Size)
      .Field("publishedAt", out.PublishedAt)
      .Field("createdAt", out.CreatedAt);
  // The chained Field calls report nothing at the point of reading; their outcome comes out here,
  // so the status has to be checked before the record is used.
  return rd.Finish();
}

const jsonx::Shape& VersionDTOShape() {
  // Both statics are built on the first call and live until the process ends, so callers may hold
  // on to the returned reference.
  static const jsonx::Shape* s = jsonx::ScalarShape();
  static const jsonx::Shape shape = jsonx::Shape::Record({
      {"version", s},
      {"changelog", s},
      {"downloadUrl", s},
      {"upstreamDownloadUrl", s},
      {"sourceType", s},
      {"sha256", s},
      {"size", s},
      {"publishedAt", s},
      {"createdAt", s},
  });
  return shape;
}

base::Status ReadVersionDTOs(const boost::json::value& v, std::vector<VersionDTO>& out) {
  if (v.is_null()) {
    out.clear();
    return base::Ok();
  }
  if (!v.is_array()) {
    return base::Fail(base::ErrorKind::InvalidArgument,
                      "cannot read " + std::string(jsonx::KindName(v)) + " as versions");
  }
  // Items are gathered aside and moved over only once the last one is read: if the second of three
  // fails, the caller's list keeps its former content.
  std::vector<VersionDTO> items;
  items.reserve(v.get_array().size());
  for (const auto& e : v.get_array()) {
    VersionDTO d;
    TRY(ReadVersionDTO(e, d));
    items.push_back(std::move(d));
  }
  out = std::move(items);
  return base::Ok();
}

std::string EncodeVersionDTO(const VersionDTO& v) {
  return jsonx::Encode(v.ToJSON());
}

std::string EncodeVersionDTOs(const std::vector<VersionDTO>& versions) {
  return jsonx::Encode(jsonx::ArrayOf(versions, [](const VersionDTO& v) { return v.ToJSON(); }));
}

base::Result<VersionDTO> DecodeVersionDTO(std::string_view text) {
  // Declared before the parsed value, so it is destroyed after it. The record holds strings of its
  // own and may outlive the arena.
  jsonx::ScratchArena arena;
  boost::json::value v = TRY(jsonx::ParseValue(text, arena.storage()));
  VersionDTO out;
  TRY(ReadVersionDTO(v, out));
  return out;
}

base::Result<std::vector<VersionDTO>> DecodeVersionDTOs(std::string_view text) {
  jsonx::ScratchArena arena;
  boost::json::value v = TRY(jsonx::ParseValue(text, arena.storage()));
  std::vector<VersionDTO> out;
  TRY(ReadVersionDTOs(v, out));
  return out;
}

}  // namespace catalogmeta
