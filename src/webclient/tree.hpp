// The web client tree (the build's dist/ folder), built into the program.
#pragma once

#include "http/file_tree.hpp"

namespace webclient {

// Every file of the tree by its path relative to dist ("index.html", "assets/index-abc.js").
const http::FileTree& Tree();

}  // namespace webclient
