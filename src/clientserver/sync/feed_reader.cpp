#include "clientserver/sync/feed_reader.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/value_stack.hpp>
#include <string>

#include "base/try.hpp"
#include "httpclient/errors.hpp"
#include "jsonx/request_body.hpp"

namespace clientserver {
namespace {

namespace json = boost::json;
using json::error_code;
using json::string_view;

// The parser's handler: builds the document on `outer`, except for the elements of a top-level
// "apps" array, each built on `element` and turned into a feedApp as soon as it ends.
class FeedHandler {
 public:
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();

  FeedHandler() { outer_.reset(json::make_shared_resource<json::monotonic_resource>()); }

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }

  bool on_object_begin(error_code&) {
    if (InApps())
      Begin();
    else
      ValueAtTop();
    ++depth_;
    return true;
  }
  bool on_object_end(std::size_t n, error_code&) {
    --depth_;
    if (InApps()) {
      element_.push_object(n);
      EndIfWhole();
    } else {
      outer_.push_object(n);
    }
    return true;
  }
  bool on_array_begin(error_code&) {
    if (InApps()) {
      Begin();
    } else if (depth_ == 1 && apps_key_) {
      apps_key_ = false;
      in_apps_ = true;
      reading_ = feedAppsRead{};
    } else {
      ValueAtTop();
    }
    ++depth_;
    return true;
  }
  bool on_array_end(std::size_t n, error_code&) {
    --depth_;
    if (InApps()) {
      element_.push_array(n);
      EndIfWhole();
    } else if (in_apps_ && depth_ == 1) {
      in_apps_ = false;
      outer_.push_array(0);
      apps_ = std::move(reading_);
    } else {
      outer_.push_array(n);
    }
    return true;
  }
  bool on_key_part(string_view s, std::size_t, error_code&) {
    if (depth_ == 1) key_.append(s.data(), s.size());
    Stack(InApps()).push_chars(s);
    return true;
  }
  bool on_key(string_view s, std::size_t, error_code&) {
    if (depth_ == 1) {
      key_.append(s.data(), s.size());
      apps_key_ = key_ == "apps";
      key_.clear();
    }
    Stack(InApps()).push_key(s);
    return true;
  }
  bool on_string_part(string_view s, std::size_t, error_code&) {
    Scalar();
    Stack(InApps()).push_chars(s);
    return true;
  }
  bool on_string(string_view s, std::size_t, error_code&) {
    Scalar();
    Stack(InApps()).push_string(s);
    return ScalarDone();
  }
  bool on_number_part(string_view, error_code&) { return true; }
  bool on_int64(std::int64_t i, string_view, error_code&) {
    Scalar();
    Stack(InApps()).push_int64(i);
    return ScalarDone();
  }
  bool on_uint64(std::uint64_t u, string_view, error_code&) {
    Scalar();
    Stack(InApps()).push_uint64(u);
    return ScalarDone();
  }
  bool on_double(double d, string_view, error_code&) {
    Scalar();
    // A zero with a huge exponent computes as NaN; every such number text is a zero.
    Stack(InApps()).push_double(d != d ? 0.0 : d);
    return ScalarDone();
  }
  bool on_bool(bool b, error_code&) {
    Scalar();
    Stack(InApps()).push_bool(b);
    return ScalarDone();
  }
  bool on_null(error_code&) {
    Scalar();
    Stack(InApps()).push_null();
    return ScalarDone();
  }
  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }

  feedDocumentRead Release() {
    feedDocumentRead out;
    out.document = outer_.release();
    out.apps = std::move(apps_);
    return out;
  }

 private:
  // Inside an element of the intercepted "apps" array.
  bool InApps() const { return in_apps_ && depth_ >= 2; }
  json::value_stack& Stack(bool element) { return element ? element_ : outer_; }

  // A value begins at the top level: the "apps" member just named holds no array.
  void ValueAtTop() {
    if (depth_ == 1 && apps_key_) {
      apps_key_ = false;
      apps_.reset();
    }
  }
  // An element of the app list begins (at depth 2, not yet open).
  void Begin() {
    if (depth_ != 2 || element_open_) return;
    element_open_ = true;
    arena_.emplace(buffer_, sizeof buffer_);
    element_.reset(json::storage_ptr(&*arena_));
  }
  void Scalar() {
    if (InApps())
      Begin();
    else
      ValueAtTop();
  }
  bool ScalarDone() {
    if (InApps()) EndIfWhole();
    return true;
  }
  // After a value inside the app list: at depth 2 the element is whole.
  void EndIfWhole() {
    if (depth_ != 2 || !element_open_) return;
    element_open_ = false;
    {
      json::value app = element_.release();
      if (!reading_.failed) {
        catalogmeta::feedApp read;
        if (catalogmeta::ReadFeedApp(app, read)) {
          reading_.apps.push_back(std::move(read));
        } else {
          reading_.failed = true;
          reading_.apps.clear();
        }
      }
    }
    element_.reset();
    arena_.reset();
  }

  json::value_stack outer_;
  json::value_stack element_;
  std::optional<json::monotonic_resource> arena_;
  alignas(std::max_align_t) unsigned char buffer_[16384];
  int depth_ = 0;
  std::string key_;
  bool apps_key_ = false;
  bool in_apps_ = false;
  bool element_open_ = false;
  feedAppsRead reading_;
  std::optional<feedAppsRead> apps_;
};

base::Error Syntax(const error_code& ec) {
  return base::Error(base::ErrorKind::InvalidArgument, ec.message());
}

}  // namespace

base::Result<feedDocumentRead> readFeedJSON(httpclient::Reader& body, int64_t limit) {
  json::parse_options opts;
  opts.max_depth = jsonx::kMaxDepth;
  opts.allow_invalid_utf8 = true;  // replaced when the strings are read
  auto parser = std::make_unique<json::basic_parser<FeedHandler>>(opts);
  std::string buf(1 << 16, '\0');
  int64_t total = 0;
  error_code ec;
  for (;;) {
    size_t n = TRY(body.Read(buf.data(), buf.size()));
    if (n == 0) break;
    total += static_cast<int64_t>(n);
    if (total > limit) return base::Fail(httpclient::newResponseTooLargeError(limit));
    size_t used = parser->write_some(true, buf.data(), n, ec);
    if (ec) return base::Fail(Syntax(ec));
    if (used < n) return base::Fail(Syntax(json::error::extra_data));
  }
  parser->write_some(false, nullptr, 0, ec);
  if (ec) return base::Fail(Syntax(ec));
  if (!parser->done()) return base::Fail(Syntax(json::error::incomplete));
  return parser->handler().Release();
}

}  // namespace clientserver
