// FileTree: a read-only in-memory file tree, from a path relative to the tree's root
// ("index.html", "assets/app.js") to the file's bytes. Folders are implied by the paths.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace http {

// The bytes are not owned: they must outlive every user of the tree (the embedded web client
// tree lives in the program image).
using FileTree = std::map<std::string, std::string_view, std::less<>>;

}  // namespace http
