/*
 * Derives table, label, module and field names from entity and column names, and caps long names
 * at 64 bytes. EntityWords does the splitting, Label joins its words in lower case, and TableName
 * puts the label in the plural. The functions keep no state, so equal input gives equal names; a
 * changed rule gives names that differ from those already created in a database.
 */
#include "ent/schema/naming.hpp"

// The one-shot MD5 function needs none of the provider set-up of the EVP interfaces, which
// would cost megabytes of resident memory at every start for one index name.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

#include "base/strings.hpp"

namespace ent::schema {
namespace {
bool Upper(char c) {
  return c >= 'A' && c <= 'Z';
}
// Digits count as lower case, so a capital after a digit starts a new word: "S3Key" gives "S3" and
// "Key".
bool Lower(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
}  // namespace

std::vector<std::string> EntityWords(std::string_view e) {
  std::vector<std::string> words;
  std::string cur;
  for (size_t i = 0; i < e.size(); ++i) {
    char c = e[i];
    bool boundary = false;
    if (i > 0 && Upper(c)) {
      char prev = e[i - 1];
      bool next_lower = i + 1 < e.size() && Lower(e[i + 1]);
      boundary = Lower(prev) || (Upper(prev) && next_lower);
    }
    if (boundary && !cur.empty()) {
      words.push_back(cur);
      cur.clear();
    }
    cur += c;
  }
  if (!cur.empty()) words.push_back(cur);
  return words;
}

std::string Label(std::string_view entity) {
  std::vector<std::string> words = EntityWords(entity);
  for (auto& w : words) w = base::ToLowerASCII(w);
  return base::Join(words, "_");
}

std::string TableName(std::string_view entity) {
  std::string label = Label(entity);
  // The length test protects the look at the letter before the y. "category" becomes "categories",
  // while "key" has a vowel there and becomes "keys".
  if (label.size() >= 2 && label.back() == 'y') {
    char before = label[label.size() - 2];
    bool vowel = before == 'a' || before == 'e' || before == 'i' || before == 'o' || before == 'u';
    if (!vowel) return label.substr(0, label.size() - 1) + "ies";
  }
  return label + "s";
}

std::string ModuleName(std::string_view entity) {
  return base::ToLowerASCII(entity);
}

std::string FieldName(std::string_view column) {
  std::string out;
  for (const std::string& part : base::Split(column, '_')) {
    // Doubled or outer underscores give empty parts; skipping them also keeps part[0] valid below.
    if (part.empty()) continue;
    if (part == "id" || part == "url" || part == "json") {
      out += base::ToUpperASCII(part);
    } else {
      out += static_cast<char>(part[0] >= 'a' && part[0] <= 'z' ? part[0] - 32 : part[0]);
      out += part.substr(1);
    }
  }
  return out;
}

std::string ShortenName(const std::string& name) {
  if (name.size() <= 64) return name;
  unsigned char digest[MD5_DIGEST_LENGTH];
  MD5(reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest);
  // 31 characters, the underscore and 32 hex digits make exactly 64. The digest covers the whole
  // name, so long names with the same beginning still differ.
  return name.substr(0, 31) + "_" + base::HexLower(digest, sizeof digest);
}

}  // namespace ent::schema
