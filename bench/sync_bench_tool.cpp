// The catalogue of the sync benchmarks and their baseline (scripts/bench-sync).
//   bench_sync_tool generate <dir> <apps> [<file name> <edition>]
//       writes <dir>/catalogue.json (apps of about 4 KB: localized texts, three versions, two
//       screenshots; a third of the icons as PNG data URLs, a third as same-origin PNGs under
//       <dir>/icons/, the rest none) and prints its size in bytes. An edition above 0 writes the
//       same catalogue changed as a source changes it: every version number moves on, and the
//       first app shows another icon (scripts/bench-resync).
//   bench_sync_tool generate-remote-icons <dir> <apps> <url length>
//       writes <dir>/remote-icons.json, the same catalogue with every app's icon a URL of that
//       many characters on another host (which a sync keeps as given and never fetches), and
//       prints its size in bytes.
//   bench_sync_tool generate-small <dir> <apps>
//       writes <dir>/small.json, a catalogue of minimal apps (package id, name and slug only,
//       about 46 bytes each), and prints its size in bytes.
//   bench_sync_tool baseline <catalogue.json> <database file>
//       the limit of a sync as an expert would reach it with the same libraries: the document
//       parsed with Boost.JSON into a monotonic arena, the same rows built, and inserted in one
//       transaction through one prepared statement on SQLite's C API, over the service's own
//       schema and connection pragmas. Prints "baseline_ms=<parse and insert>".
#include <sqlite3.h>
#include <zlib.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "base/base64.hpp"
#include "base/time.hpp"
#include "catalogmeta/localized_text.hpp"
#include "ent/client.hpp"
#include "ent/migrate/migrate.hpp"
#include "ent/timeform.hpp"
#include "jsonx/encode.hpp"
#include "sqlite/pool.hpp"

namespace {

namespace json = boost::json;

// ---- PNG images ----

void PutU32(std::string& out, uint32_t v) {
  // Most significant byte first, as PNG wants its integers: the shift runs 24, 16, 8, 0, so 24 is
  // written as 00 00 00 18.
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xff);
}

// Appends one PNG chunk: length, four-letter type, data, checksum. The length counts the data
// alone, while the CRC covers type and data, which is why the two are joined in body first. type
// must point to at least four characters, since exactly four are read.
void Chunk(std::string& out, const char* type, const std::string& data) {
  PutU32(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  PutU32(out,
         static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// A 24x24 RGB image in one colour of its own, so that every icon has its own digest.
std::string PNG(uint32_t seed) {
  const int w = 24, h = 24;
  std::string raw;
  for (int y = 0; y < h; ++y) {
    // Each row starts with a filter byte, 0 for unfiltered, so raw holds 24 * (1 + 24 * 3) = 1752
    // bytes.
    raw += '\0';
    for (int x = 0; x < w; ++x) {
      // Red and green are the two low bytes of the seed over the whole image. Blue adds the seed's
      // third byte to x * y, so it varies from pixel to pixel. Seeds that differ in their low 24
      // bits therefore give different pixels.
      raw += static_cast<char>(seed & 0xff);
      raw += static_cast<char>((seed >> 8) & 0xff);
      raw += static_cast<char>((x * y + (seed >> 16)) & 0xff);
    }
  }
  // compressBound gives the worst-case size, and compress replaces len with the size really used.
  // The resize below cuts z to that, or the IDAT chunk would carry the unused zero bytes too.
  uLongf len = compressBound(raw.size());
  std::string z(len, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(raw.data()),
           raw.size());
  z.resize(len);
  std::string ihdr;
  PutU32(ihdr, w);
  PutU32(ihdr, h);
  // The length is passed because the literal holds zero bytes, at which a plain C string would
  // end.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  Chunk(png, "IHDR", ihdr);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", "");
  return png;
}

// ---- the catalogue ----

std::string Words(int n, uint32_t seed) {
  // Picks n words by stepping 7 places through the table of 12. As 7 and 12 share no factor,
  // twelve words in a row all differ before the sequence repeats. Words(4, 0) takes indexes 0, 7,
  // 2, 9: "media stream backup tasks". Seeds 12 apart give the same text.
  static const char* words[] = {"media", "server", "backup", "photo", "sync",  "files",
                                "share", "stream", "notes",  "tasks", "music", "home"};
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i) out += ' ';
    out += words[(seed + i * 7) % 12];
  }
  return out;
}

// Builds one version entry from its arguments alone. App 13 with v 2 is "1.2.3" in edition 0 and
// "2.2.3" in edition 1. The download URL contains the version and moves with it, while changelog,
// digest, size and date stay the same across editions.
json::object Version(int app, int v, int edition) {
  std::string ver =
      std::to_string(1 + edition) + "." + std::to_string(v) + "." + std::to_string(app % 10);
  // v is expected to be small: the digest repeats the letter 'a' + v, a hex digit only up to v =
  // 5, and the day is a single digit after a 0. Generate passes 0 to 2.
  return json::object{{"version", ver},
                      {"changelog", Words(24, app + v)},
                      {"downloadUrl", "https://github.com/owner" + std::to_string(app) +
                                          "/app/releases/download/v" + ver + "/app.qvb"},
                      {"sha256", std::string(64, static_cast<char>('a' + v))},
                      {"size", 1048576 + app},
                      {"publishedAt", "2024-05-0" + std::to_string(v + 1) + "T10:00:00Z"}};
}

// An icon URL of `length` characters (at least its fixed part) on a host other than the source's.
std::string RemoteIconURL(const std::string& pkg, size_t length) {
  std::string url = "https://icons.example.net/" + pkg + "/";
  const std::string end = ".png";
  // Pads with 'x' to the exact length. For "com.bench.app0" the fixed part is 41 + 4 = 45
  // characters, so a length of 100 adds 55. The comparison also keeps the unsigned subtraction
  // from wrapping when the length asked for is shorter than that.
  if (url.size() + end.size() < length) url.append(length - url.size() - end.size(), 'x');
  return url + end;
}

// Builds the whole document in memory and writes it once. The output depends only on the
// arguments, so two runs with the same ones can be compared byte for byte. A remote_icon_chars of
// 0 selects the mixed icons.
int Generate(const std::filesystem::path& dir, int apps, const std::string& file = "catalogue.json",
             int edition = 0, size_t remote_icon_chars = 0) {
  // Creates dir itself as well, as the parent of icons; the streams below don't create
  // directories.
  std::filesystem::create_directories(dir / "icons");
  json::array list;
  for (int i = 0; i < apps; ++i) {
    std::string pkg = "com.bench.app" + std::to_string(i);
    // The numeric members cycle with i at different periods. App 7 gets id 8, categoryId 3,
    // outdatedMarks 1 and no install protection, which falls on each eleventh app starting with
    // the first.
    json::object a{
        {"id", i + 1},
        {"packageId", pkg},
        {"name", "App " + std::to_string(i) + " " + Words(2, i)},
        {"nameI18n",
         json::object{{"en", "App " + std::to_string(i)}, {"zh-CN", "应用 " + std::to_string(i)}}},
        {"slug", "app-" + std::to_string(i)},
        {"summary", Words(12, i)},
        {"summaryI18n", json::object{{"en", Words(12, i)}, {"zh", "摘要 " + Words(6, i)}}},
        {"updatedAt", "2024-05-01T10:00:00+08:00"},
        {"descriptionI18n",
         json::object{{"en", Words(90, i)}, {"zh-CN", "说明 " + Words(40, i + 1)}}},
        {"author", "Author " + std::to_string(i % 97)},
        {"homepage", "https://example.com/apps/" + pkg},
        {"license", "MIT"},
        {"minOSVersion", "5.1.0"},
        {"categoryId", 1 + i % 5},
        {"category", "Tools"},
        {"categoryI18n", json::object{{"en", "Tools"}, {"zh", "工具"}}},
        {"installProtected", i % 11 == 0},
        {"outdatedMarks", i % 3}};
    // Remote icons replace the mix entirely. In the mix, apps with i % 3 == 2 get no iconUrl
    // member at all, which Baseline reads as empty text.
    if (remote_icon_chars > 0) {
      a["iconUrl"] = RemoteIconURL(pkg, remote_icon_chars);
    } else if (i % 3 == 0) {
      // App 0 alone takes its seed from the edition: 0 in edition 0, 100003 in edition 1. That
      // stays clear of the other apps' seeds, which are their indexes, as long as there are no
      // more than 100003 apps.
      const uint32_t seed = i == 0 ? static_cast<uint32_t>(edition) * 100003u : i;
      a["iconUrl"] = "data:image/png;base64," + base::Base64StdEncode(PNG(seed));
    } else if (i % 3 == 1) {
      std::string name = "i" + std::to_string(i) + ".png";
      // The temporary stream is flushed and closed at the end of this statement, so one file is
      // open at a time.
      std::ofstream(dir / "icons" / name, std::ios::binary) << PNG(i);
      a["iconUrl"] = "/icons/" + name;
    }
    json::array shots;
    // The screenshot URLs are only text in the document; no image is written for them.
    for (int k = 0; k < 2; ++k) {
      shots.push_back(json::object{
          {"id", k + 1},
          {"appId", i + 1},
          {"imageUrl", "https://cdn.example.com/" + pkg + "/" + std::to_string(k) + ".png"},
          {"caption", Words(4, i + k)},
          {"deviceType", k ? "MOBILE" : "DESKTOP"},
          {"sortOrder", k},
          {"createdAt", "2024-04-01T08:00:00Z"}});
    }
    a["screenshots"] = std::move(shots);
    json::array versions;
    // Newest first, so versions[0] is the entry for v = 2. latestVersion copies it, and must do so
    // before the array is moved into the app.
    for (int v = 2; v >= 0; --v) versions.push_back(Version(i, v, edition));
    a["latestVersion"] = versions[0];
    a["versions"] = std::move(versions);
    list.push_back(std::move(a));
  }
  // The ids 1 to 5 are the values that 1 + i % 5 gives the apps as categoryId, so each app's
  // category is listed.
  json::array categories;
  for (int c = 1; c <= 5; ++c) {
    categories.push_back(json::object{{"id", c}, {"name", "Category " + std::to_string(c)}});
  }
  json::object doc{
      {"schema", "v2"},
      {"githubMirrors",
       json::array{json::object{
           {"kind", "download"}, {"name", "M"}, {"url", "https://mirror.example.com/gh"}}}},
      {"site", json::object{{"chat", json::object{{"enabled", true}}}}},
      {"categories", std::move(categories)},
      {"apps", std::move(list)}};
  std::string text = json::serialize(doc);
  std::ofstream(dir / file, std::ios::binary) << text;
  std::cout << text.size() << "\n";
  return 0;
}

// Writes the JSON text directly, without building a document tree. The only varying value is a
// number, so nothing needs escaping.
int GenerateSmall(const std::filesystem::path& dir, int apps) {
  std::filesystem::create_directories(dir);
  std::string text = "{\"schema\":\"v2\",\"apps\":[";
  char app[64];
  for (int i = 0; i < apps; ++i) {
    // snprintf returns the length it wanted to write, so the append is right only while the entry
    // fits. An entry with its comma takes 46 characters up to index 999999 and one more for each
    // further digit, well within 64.
    int n =
        std::snprintf(app, sizeof app, "%s{\"packageId\":\"p%06d\",\"name\":\"n\",\"slug\":\"s\"}",
                      i ? "," : "", i);
    text.append(app, static_cast<size_t>(n));
  }
  text += "]}";
  std::ofstream(dir / "small.json", std::ios::binary) << text;
  std::cout << text.size() << "\n";
  return 0;
}

// ---- the baseline ----

std::string Str(const json::object& o, std::string_view key) {
  // A missing member, null or any other non-string value all come back as empty text.
  auto it = o.find(key);
  return it != o.end() && it->value().is_string() ? std::string(it->value().get_string()) : "";
}

std::string LocalizedJSON(const json::object& o, std::string_view key) {
  // Members that are not strings are dropped, and a missing or non-object value is encoded as an
  // empty map.
  catalogmeta::LocalizedText t;
  if (auto it = o.find(key); it != o.end() && it->value().is_object()) {
    for (const auto& m : it->value().get_object()) {
      if (m.value().is_string()) t[std::string(m.key())] = std::string(m.value().get_string());
    }
  }
  return catalogmeta::EncodeLocalizedText(t);
}

// Runs one or more statements separated by semicolons and reports the first failure. The message
// is allocated by SQLite, so it must go back through sqlite3_free.
bool Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::cerr << sql << ": " << (err ? err : "?") << "\n";
    sqlite3_free(err);
    return false;
  }
  return true;
}

// Needs a catalogue with the members Generate writes: the at() and as_ calls below throw when one
// is missing or of another type, so the minimal catalogue doesn't fit. The database should be new,
// because the apps are stored under source_id 1, the id the first source row gets.
int Baseline(const std::string& file, const std::string& db_path) {
  // The service's schema, created by its own migration.
  {
    sqlite::PoolOptions opts;
    opts.uri = "file:" + db_path;
    opts.pragmas = {"busy_timeout(10000)", "foreign_keys(1)", "journal_mode(WAL)",
                    "synchronous(NORMAL)"};
    auto pool = sqlite::Pool::Create(opts);
    auto client = ent::Client::New(pool);
    if (auto st = ent::migrate::CreateAll(base::Context::Background(), client); !st) {
      std::cerr << st.error().message() << "\n";
      return 1;
    }
    (void)pool->Close();
  }
  // The file is read before the clock starts, so disk reading is not part of the result.
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  sqlite3* db = nullptr;
  if (sqlite3_open(db_path.c_str(), &db) != SQLITE_OK) return 1;
  // foreign_keys and synchronous belong to a connection, not to the file, so the pool's settings
  // above don't carry over to this one.
  if (!Exec(db, "PRAGMA foreign_keys=1; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"))
    return 1;
  // The apps refer to this row through source_id. It is inserted outside the timed span.
  if (!Exec(db,
            "INSERT INTO client_sources(user_id,name,url,password,default_download_mirror_id,"
            "default_raw_mirror_id,group_codes_json,group_names_json,"
            "last_invalid_group_codes_json,mirrors_json,categories_json,announcements_json,"
            "ads_json,min_client_version,min_client_version_message,chat_available,"
            "chat_enabled,ads_preference,last_etag,last_app_count,last_installable_count,"
            "created_at,updated_at) VALUES('local','b','u','','','','','','','','','','','','',"
            "0,1,'unset','',0,0,'2024-01-01 00:00:00 +0000 UTC','2024-01-01 00:00:00 +0000 UTC')"))
    return 1;

  // The timed span covers parsing, building the rows, the inserts and the commit.
  auto start = std::chrono::steady_clock::now();
  // Declared before doc so that it is destroyed after it: doc keeps its memory here and doesn't
  // own the arena.
  json::monotonic_resource mr;
  json::value doc = json::parse(text, &mr);
  const char* sql =
      "INSERT INTO client_source_apps(source_id,external_id,package_id,name,name_i18n_json,slug,"
      "summary,summary_i18n_json,description_i18n_json,author,homepage,license,min_os_version,"
      "category_id,category,category_i18n_json,icon_url,icon_origin_url,install_protected,"
      "comments_enabled,outdated_marks,screenshots_json,latest_version_json,versions_json,"
      "created_at,updated_at) VALUES(1,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
    std::cerr << sqlite3_errmsg(db) << "\n";
    return 1;
  }
  std::string now = ent::FormatTime(base::Now());
  // Takes the write lock at once. The delete and all the inserts then share one commit instead of
  // paying for one per row.
  Exec(db, "BEGIN IMMEDIATE");
  Exec(db, "DELETE FROM client_source_apps WHERE source_id = 1");
  for (const auto& v : doc.at("apps").as_array()) {
    const json::object& a = v.as_object();
    // cols[c] feeds placeholder c + 1. Entries 12, 17, 18 and 19 stay empty here, because the
    // switch below binds those columns as integers.
    std::string cols[24];
    cols[0] = std::to_string(a.at("id").as_int64());
    cols[1] = Str(a, "packageId");
    cols[2] = Str(a, "name");
    cols[3] = LocalizedJSON(a, "nameI18n");
    cols[4] = Str(a, "slug");
    cols[5] = Str(a, "summary");
    cols[6] = LocalizedJSON(a, "summaryI18n");
    cols[7] = LocalizedJSON(a, "descriptionI18n");
    cols[8] = Str(a, "author");
    cols[9] = Str(a, "homepage");
    cols[10] = Str(a, "license");
    cols[11] = Str(a, "minOSVersion");
    cols[13] = Str(a, "category");
    cols[14] = LocalizedJSON(a, "categoryI18n");
    cols[15] = Str(a, "iconUrl");
    cols[16] = cols[15];
    cols[20] = jsonx::Encode(a.at("screenshots"));
    cols[21] = jsonx::Encode(a.at("latestVersion"));
    cols[22] = jsonx::Encode(a.at("versions"));
    // The offset is converted away: 10:00 at +08:00 becomes 02:00 UTC. value() requires a date
    // that parses.
    cols[23] = ent::FormatTime(base::ParseRFC3339(Str(a, "updatedAt")).value().UTC());
    // SQLite counts parameters from 1 and cols from 0, hence the two counters.
    int i = 1;
    for (int c = 0; c < 24; ++c, ++i) {
      switch (c) {
        case 12:
          sqlite3_bind_int64(st, i, a.at("categoryId").as_int64());
          break;
        case 17:
          sqlite3_bind_int(st, i, a.at("installProtected").as_bool());
          break;
        case 18:
          // Fills comments_enabled, for which the catalogue has no member.
          sqlite3_bind_int(st, i, 1);
          break;
        case 19:
          sqlite3_bind_int64(st, i, a.at("outdatedMarks").as_int64());
          break;
        default:
          // SQLITE_STATIC makes SQLite keep the pointer instead of copying the text, so cols must
          // stay unchanged until the step below is done.
          sqlite3_bind_text(st, i, cols[c].data(), static_cast<int>(cols[c].size()), SQLITE_STATIC);
      }
    }
    sqlite3_bind_text(st, 25, now.data(), static_cast<int>(now.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 26, cols[23].data(), static_cast<int>(cols[23].size()), SQLITE_STATIC);
    // An INSERT without results ends in SQLITE_DONE; any other code, such as a constraint failure,
    // ends the run before the commit and without a time.
    if (sqlite3_step(st) != SQLITE_DONE) {
      std::cerr << sqlite3_errmsg(db) << "\n";
      return 1;
    }
    // A statement that has been stepped must be reset before new values can be bound for the next
    // app.
    sqlite3_reset(st);
  }
  if (!Exec(db, "COMMIT")) return 1;
  // The clock is read after the commit but before the statement and connection are closed.
  auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
  sqlite3_finalize(st);
  sqlite3_close(db);
  std::printf("baseline_ms=%.1f\n", ms.count());
  return 0;
}

}  // namespace

// A mode is chosen by its name together with the exact argument count, so a known name with the
// wrong count falls through to the usage text. That exits with 2, while a failed baseline exits
// with 1.
int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "generate") return Generate(argv[2], std::stoi(argv[3]));
  if (argc == 6 && std::string(argv[1]) == "generate") {
    return Generate(argv[2], std::stoi(argv[3]), argv[4], std::stoi(argv[5]));
  }
  if (argc == 5 && std::string(argv[1]) == "generate-remote-icons") {
    return Generate(argv[2], std::stoi(argv[3]), "remote-icons.json", 0, std::stoul(argv[4]));
  }
  if (argc == 4 && std::string(argv[1]) == "generate-small") {
    return GenerateSmall(argv[2], std::stoi(argv[3]));
  }
  if (argc == 4 && std::string(argv[1]) == "baseline") return Baseline(argv[2], argv[3]);
  std::cerr << "usage: bench_sync_tool generate <dir> <apps> [<file name> <edition>] | "
               "generate-remote-icons <dir> <apps> <url length> | "
               "generate-small <dir> <apps> | "
               "baseline <catalogue.json> <db>\n";
  return 2;
}
