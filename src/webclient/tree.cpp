/*
 * Builds the web client's file tree from the embedded file table on the first call and returns
 * that same tree afterwards.
 */
#include "webclient/tree.hpp"

#include <cstddef>

namespace store_embed {
struct File {
  const char* path;
  const char* begin;
  const char* end;
};
extern const File kFiles[];
extern const std::size_t kFileCount;
}  // namespace store_embed

namespace webclient {

const http::FileTree& Tree() {
  static const http::FileTree tree = [] {
    http::FileTree t;
    for (std::size_t i = 0; i < store_embed::kFileCount; ++i) {
      const auto& f = store_embed::kFiles[i];
      // The length comes from the two pointers, so content may hold zero bytes.
      t.emplace(f.path, std::string_view(f.begin, static_cast<size_t>(f.end - f.begin)));
    }
    return t;
  }();
  return tree;
}

}  // namespace webclient
