/*
 * Matches requests against one tree of path segments per method, plus one for patterns without a
 * method. Handle walks or grows a tree segment by segment and hangs a Route on the last node;
 * Resolve searches the trees with MatchPath, turns the captured segments into path values and
 * reports how the handler is to be run. Handle changes the trees without a lock, so patterns have
 * to be registered before other threads resolve requests.
 */
#include "http/router.hpp"

#include <cstdlib>

#include "base/log.hpp"
#include "base/strings.hpp"
#include "http/clean_path.hpp"
#include "urlcode/urlcode.hpp"

namespace http {

// Owned through routes_, so its address stays fixed; nodes and the Match that Resolve returns
// point into it.
struct Router::Route {
  std::string pattern;
  std::vector<std::string> names;  // wildcard names in path order
  Handler handler;
  RouteOptions options;
};

struct Router::Node {
  std::map<std::string, std::unique_ptr<Node>, std::less<>> literal;
  std::unique_ptr<Node> wildcard;  // "{name}"
  std::unique_ptr<Node> subtree;   // trailing "/"
  const Route* route = nullptr;
};

namespace {

[[noreturn]] void BadPattern(std::string_view pattern, std::string_view why) {
  base::LogLine("http: pattern " + base::Quote(pattern) + ": " + std::string(why));
  std::abort();
}

// Splits "/a/b" into its first segment ("a", decoded) and the rest ("/b"). The path "/" gives
// the segment "/" (a trailing slash). Returns false when the segment has a bad escape.
bool FirstSegment(std::string_view path, std::string_view& seg, std::string& decoded,
                  std::string_view& rest) {
  if (path == "/") {
    seg = "/";
    rest = {};
    return true;
  }
  path.remove_prefix(1);
  size_t slash = path.find('/');
  if (slash == std::string_view::npos) slash = path.size();
  seg = path.substr(0, slash);
  rest = path.substr(slash);
  // Decoding comes after the split, so an escaped slash stays inside its segment: "/a%2Fb/c" gives
  // "a/b" and "/c". seg then views decoded, which has to outlive it.
  if (seg.find('%') != std::string_view::npos) {
    if (!urlcode::Decode(seg, decoded)) return false;
    seg = decoded;
  }
  return true;
}

using Captures = std::vector<std::string>;

// Tries literal, wildcard and subtree in that order and backs out of a branch that fails deeper
// down. With "/a/b" and "/{x}/c", the path "/a/c" enters literal "a", finds no "c" there, then
// matches through the wildcard with "a" captured.
const Router::Route* MatchPath(const Router::Node* n, std::string_view path, Captures& caps) {
  if (!n) return nullptr;
  if (path.empty()) return n->route;
  std::string_view seg;
  std::string decoded;
  std::string_view rest;
  if (!FirstSegment(path, seg, decoded, rest)) return nullptr;
  if (auto it = n->literal.find(seg); it != n->literal.end()) {
    if (const auto* r = MatchPath(it->second.get(), rest, caps)) return r;
  }
  if (seg != "/" && n->wildcard) {
    // Copied, because seg may view the local decoded. The pop on failure keeps caps in step with
    // the wildcards on the current branch.
    caps.emplace_back(seg);
    if (const auto* r = MatchPath(n->wildcard.get(), rest, caps)) return r;
    caps.pop_back();
  }
  // Takes whatever is left of the path, so "/a/" also serves "/a/b/c"; "/a" itself runs out one
  // node earlier and does not get here.
  if (n->subtree) return n->subtree->route;
  return nullptr;
}

void RedirectToCleanPath(ResponseWriter& w, Request& r) {
  std::string location = CleanRequestPath(r.raw_path);
  if (!r.raw_query.empty()) location += "?" + r.raw_query;
  Redirect(w, r, location, 301);
}

void NotFoundHandler(ResponseWriter& w, Request&) {
  NotFound(w);
}

// "OPTIONS *" asks about the server as a whole: nothing to say beyond that it is there.
void ServerOptionsHandler(ResponseWriter& w, Request&) {
  w.WriteHeader(200);
}

// Resolve hands out pointers to these, so they need static lifetime.
const Handler kRedirectHandler = RedirectToCleanPath;
const Handler kServerOptionsHandler = ServerOptionsHandler;
const Handler kNotFoundHandler = NotFoundHandler;

}  // namespace

Router::Router() : any_method_(std::make_unique<Node>()) {}
// Defined here because Node and Route are incomplete in the header, and unique_ptr needs the full
// types to delete them.
Router::~Router() = default;

void Router::Handle(std::string_view pattern, Handler handler, RouteOptions options) {
  std::string_view method;
  std::string_view path = pattern;
  if (size_t blank = pattern.find(' '); blank != std::string_view::npos) {
    method = pattern.substr(0, blank);
    path = base::TrimSpace(pattern.substr(blank + 1));
  }
  if (path.empty() || path.front() != '/') BadPattern(pattern, "path must begin with \"/\"");
  if (!handler) BadPattern(pattern, "nil handler");

  auto route = std::make_unique<Route>();
  route->pattern = std::string(pattern);
  route->handler = std::move(handler);
  route->options = options;

  Node* node;
  if (method.empty()) {
    node = any_method_.get();
  } else {
    auto& root = by_method_[std::string(method)];
    if (!root) root = std::make_unique<Node>();
    node = root.get();
  }
  std::string_view rest = path.substr(1);
  for (;;) {
    if (rest.empty()) {
      // The pattern ended in "/" (or is "/"): it matches the subtree.
      if (!node->subtree) node->subtree = std::make_unique<Node>();
      node = node->subtree.get();
      break;
    }
    size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    if (seg.empty()) BadPattern(pattern, "empty segment");
    if (seg.front() == '{') {
      if (seg.back() != '}' || seg.size() < 3) BadPattern(pattern, "bad wildcard segment");
      std::string name(seg.substr(1, seg.size() - 2));
      for (const auto& other : route->names) {
        if (other == name) BadPattern(pattern, "duplicate wildcard name");
      }
      route->names.push_back(std::move(name));
      if (!node->wildcard) node->wildcard = std::make_unique<Node>();
      node = node->wildcard.get();
    } else {
      std::string literal;
      // Stored decoded, like the request segments it is compared with: "a%20b" becomes the key "a
      // b".
      if (!urlcode::Decode(seg, literal)) BadPattern(pattern, "bad escape");
      auto& child = node->literal[literal];
      if (!child) child = std::make_unique<Node>();
      node = child.get();
    }
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  // Wildcard names do not tell nodes apart, so "/a/{x}" and "/a/{y}" collide here.
  if (node->route) {
    BadPattern(pattern, "conflicts with registered pattern " + base::Quote(node->route->pattern));
  }
  node->route = route.get();
  routes_.push_back(std::move(route));
}

Router::Match Router::Resolve(Request& r) const {
  if (r.raw_path == "*" && r.method == "OPTIONS") return {&kServerOptionsHandler, true};
  if (r.method != "CONNECT" && !IsCleanRequestPath(r.raw_path)) {
    return {&kRedirectHandler, true};
  }
  Captures caps;
  const Route* found = nullptr;
  if (auto it = by_method_.find(r.method); it != by_method_.end()) {
    found = MatchPath(it->second.get(), r.raw_path, caps);
  }
  if (!found && r.method == "HEAD") {
    if (auto it = by_method_.find(std::string_view("GET")); it != by_method_.end()) {
      caps.clear();
      found = MatchPath(it->second.get(), r.raw_path, caps);
    }
  }
  if (!found) {
    caps.clear();
    found = MatchPath(any_method_.get(), r.raw_path, caps);
  }
  if (!found) return {&kNotFoundHandler, true};
  // Captures were pushed from left to right, the order in which Handle collected the names, so
  // index i pairs them.
  for (size_t i = 0; i < caps.size() && i < found->names.size(); ++i) {
    r.SetPathValue(found->names[i], std::move(caps[i]));
  }
  const RouteOptions& o = found->options;
  // Streaming overrides run_inline, and inline_first and share count only for a route with neither
  // flag. The pointers below refer to the stored options and hold as long as the router does.
  bool pooled = !o.run_inline && !o.streaming;
  return {&found->handler,
          o.run_inline && !o.streaming,
          o.streaming,
          o.lane_full ? &o.lane_full : nullptr,
          pooled && o.inline_first ? &o.inline_first : nullptr,
          pooled && o.share ? &o.share : nullptr,
          pooled && o.share && o.share_full ? &o.share_full : nullptr};
}

// Runs the handler on the calling thread and ignores the scheduling fields of Match.
void Router::ServeHTTP(ResponseWriter& w, Request& r) const {
  (*Resolve(r).handler)(w, r);
}

}  // namespace http
