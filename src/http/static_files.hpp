// StaticFiles: serves a FileTree. Content type from the extension, else sniffed; single byte
// ranges (206, 416); "Accept-Ranges: bytes"; no Last-Modified and no ETag. A path ending in
// "/index.html" is redirected to "./"; a folder serves its index.html and is never listed.
//
// Encoded forms made beforehand: "x.br" and "x.gz" beside a file "x" of the tree are its Brotli
// and gzip forms, never files of their own. A request for "x" without "Range" gets the form its
// "Accept-Encoding" picks, with "Content-Encoding"; a range request gets the bytes of "x". Every
// answer for a file that has an encoded form says "Vary: Accept-Encoding".
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "http/file_tree.hpp"
#include "http/handler.hpp"

namespace http {

class StaticFiles {
 public:
  explicit StaticFiles(FileTree tree);

  void ServeHTTP(ResponseWriter& w, Request& r) const;

  // Whether the cleaned, unrooted name ("assets/app.js") is a file or a folder of the tree.
  bool IsFile(std::string_view name) const;
  bool IsFolder(std::string_view name) const;

 private:
  struct File {
    std::string_view data;
    std::string_view type;
    std::string_view br;    // empty when the tree has no Brotli form
    std::string_view gzip;  // empty when the tree has no gzip form
  };
  void ServeContent(ResponseWriter& w, const Request& r, const File& f) const;

  std::map<std::string, File, std::less<>> files_;
  std::set<std::string, std::less<>> folders_;  // "" is the root
};

// The web client handler over a tree: GET and HEAD receive the named file, or else the content
// of index.html with 200 (404 when the tree has none); every other method gets a plain-text 404.
Handler embeddedClientHandler(FileTree tree);

}  // namespace http
