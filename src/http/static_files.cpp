#include "http/static_files.hpp"

#include <array>
#include <memory>
#include <optional>

#include "base/strings.hpp"
#include "http/accept_encoding.hpp"
#include "http/byte_range.hpp"
#include "http/clean_path.hpp"
#include "http/content_type.hpp"

namespace http {
namespace {

// Redirect relative to the request's path, keeping its query (Location as given: "./").
void LocalRedirect(ResponseWriter& w, const Request& r, std::string target) {
  if (!r.raw_query.empty()) target += "?" + r.raw_query;
  w.Header().Set("Location", target);
  w.WriteHeader(301);
}

constexpr std::string_view kBrotliSuffix = ".br";
constexpr std::string_view kGzipSuffix = ".gz";

// Whether the name is the encoded form of another file of the tree ("app.js.br" of "app.js").
bool IsEncodedForm(const FileTree& tree, std::string_view name) {
  for (std::string_view suffix : {kBrotliSuffix, kGzipSuffix}) {
    if (base::EndsWith(name, suffix) &&
        tree.contains(name.substr(0, name.size() - suffix.size()))) {
      return true;
    }
  }
  return false;
}

struct EncodedForm {
  std::string_view coding;
  std::string_view bytes;
};

// The encoded form (Brotli preferred) that the request's "Accept-Encoding" picks; none for the
// file's own bytes. An empty form is one the tree does not have.
std::optional<EncodedForm> AcceptedForm(const Request& r, std::string_view br,
                                        std::string_view gzip) {
  std::array<EncodedForm, 2> forms;
  std::array<std::string_view, 2> codings;
  size_t n = 0;
  for (EncodedForm form : {EncodedForm{"br", br}, EncodedForm{"gzip", gzip}}) {
    if (form.bytes.empty()) continue;
    codings[n] = form.coding;
    forms[n++] = form;
  }
  std::string_view coding =
      NegotiateEncoding(r.headers.Values("Accept-Encoding"), std::span(codings.data(), n));
  for (size_t i = 0; i < n; ++i) {
    if (forms[i].coding == coding) return forms[i];
  }
  return std::nullopt;
}

std::string_view Lookup(const FileTree& tree, const std::string& name) {
  auto it = tree.find(name);
  return it == tree.end() ? std::string_view() : it->second;
}

}  // namespace

StaticFiles::StaticFiles(FileTree tree) {
  folders_.insert("");
  for (const auto& [name, data] : tree) {
    if (IsEncodedForm(tree, name)) continue;
    std::string_view type = TypeByExtension(name);
    if (type.empty()) type = DetectContentType(data);
    files_.emplace(name, File{data, type, Lookup(tree, name + std::string(kBrotliSuffix)),
                              Lookup(tree, name + std::string(kGzipSuffix))});
    for (size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
      folders_.insert(name.substr(0, slash));
    }
  }
}

bool StaticFiles::IsFile(std::string_view name) const {
  return files_.contains(name);
}

bool StaticFiles::IsFolder(std::string_view name) const {
  return folders_.contains(name);
}

void StaticFiles::ServeHTTP(ResponseWriter& w, Request& r) const {
  std::string upath = r.path;
  if (upath.empty() || upath.front() != '/') upath.insert(upath.begin(), '/');
  if (base::EndsWith(upath, "/index.html")) {
    LocalRedirect(w, r, "./");
    return;
  }
  std::string name = CleanPath(upath).substr(1);
  if (auto it = files_.find(name); it != files_.end()) {
    ServeContent(w, r, it->second);
    return;
  }
  if (!IsFolder(name)) {
    NotFound(w);
    return;
  }
  if (upath.back() != '/') {
    LocalRedirect(w, r, upath.substr(upath.rfind('/') + 1) + "/");
    return;
  }
  auto index = files_.find(name.empty() ? std::string("index.html") : name + "/index.html");
  if (index == files_.end()) {
    NotFound(w);  // folders are never listed
    return;
  }
  ServeContent(w, r, index->second);
}

void StaticFiles::ServeContent(ResponseWriter& w, const Request& r, const File& f) const {
  Headers& h = w.Header();
  // Without an entity tag, only the wildcard forms of the preconditions can hold.
  if (std::string_view im = r.headers.Get("If-Match"); !im.empty() && base::TrimSpace(im) != "*") {
    w.WriteHeader(412);
    return;
  }
  const bool encoded_forms = !f.br.empty() || !f.gzip.empty();
  // Set on the 304 too, as the full answer would carry it.
  if (encoded_forms) h.Set("Vary", "Accept-Encoding");
  if (base::TrimSpace(r.headers.Get("If-None-Match")) == "*" &&
      (r.method == "GET" || r.method == "HEAD")) {
    h.Del("Content-Type");
    h.Del("Content-Length");
    w.WriteHeader(304);
    return;
  }

  if (!h.Has("Content-Type")) h.Set("Content-Type", f.type);
  uint64_t size = f.data.size();
  std::string_view body = f.data;
  int code = 200;
  std::string_view range_header = r.headers.Get("Range");
  // An If-Range can never match (no validators), so it turns a range request into a full one.
  if (r.headers.Has("If-Range")) range_header = {};
  auto ranges = ParseRange(range_header, size);
  if (!ranges) {
    if (IsNoOverlap(ranges.error())) h.Set("Content-Range", "bytes */" + std::to_string(size));
    Error(w, ranges.error().message(), 416);
    return;
  }
  uint64_t sum = 0;
  for (const ByteRange& br : *ranges) sum += br.length;
  // A single range is answered with 206; several ranges (or ones covering more than the whole
  // content) are answered with the whole content.
  if (ranges->size() == 1 && sum <= size) {
    const ByteRange& br = ranges->front();
    code = 206;
    h.Set("Content-Range", "bytes " + std::to_string(br.start) + "-" +
                               std::to_string(br.start + br.length - 1) + "/" +
                               std::to_string(size));
    body = f.data.substr(br.start, br.length);
  }
  // A range request is answered from the bytes of the file, whatever it accepts.
  if (encoded_forms && !r.headers.Has("Range")) {
    if (auto form = AcceptedForm(r, f.br, f.gzip)) {
      h.Set("Content-Encoding", form->coding);
      body = form->bytes;
    }
  }
  h.Set("Accept-Ranges", "bytes");
  h.Set("Content-Length", std::to_string(body.size()));
  w.WriteHeader(code);
  if (r.method != "HEAD") w.Write(body);
}

Handler embeddedClientHandler(FileTree tree) {
  auto files = std::make_shared<const StaticFiles>(std::move(tree));
  return [files](ResponseWriter& w, Request& r) {
    if (r.method != "GET" && r.method != "HEAD") {
      NotFound(w);
      return;
    }
    std::string name = CleanPath(r.path);
    if (!name.empty() && name.front() == '/') name.erase(0, 1);
    if (name.empty() || name == "." || files->IsFile(name)) {
      files->ServeHTTP(w, r);
      return;
    }
    if (!files->IsFile("index.html")) {
      NotFound(w);
      return;
    }
    // Any other name (no such file, or a folder) gets the page itself, so the client can route
    // its own paths: serve the request as if for "/".
    std::string path = std::exchange(r.path, "/");
    std::string raw_path = std::exchange(r.raw_path, "/");
    files->ServeHTTP(w, r);
    r.path = std::move(path);
    r.raw_path = std::move(raw_path);
  };
}

}  // namespace http
