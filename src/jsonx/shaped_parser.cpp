/*
 * Turns JSON text into a value holding just the parts a Shape asks for. Write feeds bytes to
 * Boost.JSON's basic_parser, which reports each token to Handler; Handler finds the shape of the
 * value that begins, then builds it, skips it or passes it to the sink. Finished pieces gather on
 * one of two value stacks, one for the result and one for the current stream element. Finish has
 * to follow the last Write, since a trailing number stays open until then, and Release comes after
 * it.
 */
#include "jsonx/shaped_parser.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/value_stack.hpp>
#include <optional>
#include <string>

#include "jsonx/object_reader.hpp"

namespace jsonx {
namespace {

namespace json = boost::json;
using json::error_code;
using json::string_view;

// A name longer than this matches no field: field names are short, and a letter's other case
// takes at most three bytes.
constexpr size_t kMaxFieldKeyBytes = 256;

const Shape kScalar{};
// What stands in for a container of the wrong kind: kept, empty.
const Shape kEmptyRecord{Shape::Kind::Record, {}, nullptr};
// Its null element makes Want() return null inside the array, so the contents are skipped and the
// array is pushed with a count of 0. The empty record gets the same effect by having no fields.
const Shape kEmptyList{Shape::Kind::List, {}, nullptr};

// Tries an exact match on all fields before the looser one, so a field spelled exactly as the key
// wins over an earlier one that differs in case. Null tells the caller to skip the member.
const Shape* FieldShape(const Shape& record, std::string_view key) {
  for (const auto& [name, shape] : record.fields) {
    if (key == name) return shape;
  }
  for (const auto& [name, shape] : record.fields) {
    if (MemberNameMatches(key, name)) return shape;
  }
  return nullptr;
}

base::Error Syntax(const error_code& ec) {
  return base::Error(base::ErrorKind::InvalidArgument, ec.message());
}

class Handler {
 public:
  static constexpr std::size_t max_object_size = json::object::max_size();
  static constexpr std::size_t max_array_size = json::array::max_size();
  static constexpr std::size_t max_key_size = json::string::max_size();
  static constexpr std::size_t max_string_size = json::string::max_size();

  // The result's memory resource is shared: the value released from outer_ holds a reference to
  // it, so it stays valid after the parser is destroyed.
  Handler(const Shape* top, StreamSink* sink) : top_(top), sink_(sink) {
    outer_.reset(json::make_shared_resource<json::monotonic_resource>());
  }

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }
  bool on_number_part(string_view, error_code&) { return true; }

  bool on_object_begin(error_code& ec) {
    // skip_ counts the open containers of a skipped value. For an unread member holding {"a":[1]},
    // the object sets it to 1, the array raises it to 2, and the two ends bring it back to 0,
    // where building resumes.
    if (skip_) return ++skip_, true;
    const Shape* want = Want();
    if (!want) return skip_ = 1, true;
    if (StreamPlace(want)) return SkipAfterBegin(json::kind::object, ec);
    if (AtStreamElement()) BeginElement();
    bool fits = want->kind == Shape::Kind::Record || want->kind == Shape::Kind::Map;
    frames_.push_back(Frame{fits ? want : &kEmptyRecord, true});
    return true;
  }
  bool on_object_end(std::size_t, error_code& ec) {
    if (skip_) return --skip_, true;
    Frame f = frames_.back();
    // The frame goes before Done runs, so that Done counts the object in its parent. f.count is
    // used instead of the parser's own size, which includes skipped members that were never
    // pushed.
    frames_.pop_back();
    Stack().push_object(f.count);
    return Done(ec);
  }
  bool on_array_begin(error_code& ec) {
    if (skip_) return ++skip_, true;
    const Shape* want = Want();
    if (!want) return skip_ = 1, true;
    if (StreamPlace(want)) {
      if (!Check(sink_->StreamBegin(StreamKey(), json::kind::array), ec)) return false;
      frames_.push_back(Frame{want, false, true});
      // From here Stack() yields element_ and StreamPlace is false, so a Stream shape nested in an
      // element is gathered like a List.
      in_stream_ = true;
      return true;
    }
    if (AtStreamElement()) BeginElement();
    bool fits = want->kind == Shape::Kind::List || want->kind == Shape::Kind::Stream;
    frames_.push_back(Frame{fits ? want : &kEmptyList, false});
    return true;
  }
  bool on_array_end(std::size_t, error_code& ec) {
    if (skip_) return --skip_, true;
    Frame f = frames_.back();
    frames_.pop_back();
    if (f.stream) {
      in_stream_ = false;
      return Check(sink_->StreamEnd(), ec);
    }
    Stack().push_array(f.count);
    return Done(ec);
  }

  bool on_key_part(string_view s, std::size_t, error_code&) {
    if (!skip_) AppendKey(s);
    return true;
  }
  bool on_key(string_view s, std::size_t, error_code&) {
    if (skip_) return true;
    AppendKey(s);
    Frame& f = frames_.back();
    if (f.shape->kind == Shape::Kind::Map) {
      f.next = f.shape->element;
      Stack().push_key(key_);
    } else {
      // A null shape keeps the key off the stack along with its value: push_object takes key and
      // value pairs, so a lone key would break the pairing.
      f.next = key_long_ ? nullptr : FieldShape(*f.shape, key_);
      if (f.next && StreamPlace(f.next)) {
        stream_key_ = key_;  // the member stays out of the object
      } else if (f.next) {
        Stack().push_key(key_);
      }
    }
    key_.clear();
    key_long_ = false;
    return true;
  }

  bool on_string_part(string_view s, std::size_t, error_code& ec) {
    if (skip_) return true;
    // The scalar begins with the first part alone; otherwise a string arriving in three parts
    // could be announced to the sink three times. keep_string_ carries the decision to the later
    // parts.
    if (!string_open_) {
      string_open_ = true;
      if (!BeginScalar(json::kind::string, keep_string_, ec)) return false;
    }
    if (keep_string_) Stack().push_chars(s);
    return true;
  }
  bool on_string(string_view s, std::size_t, error_code& ec) {
    if (skip_) return true;
    if (!string_open_ && !BeginScalar(json::kind::string, keep_string_, ec)) return false;
    string_open_ = false;
    if (!keep_string_) return true;
    Stack().push_string(s);
    return Done(ec);
  }
  bool on_int64(std::int64_t i, string_view, error_code& ec) {
    return Scalar(json::kind::int64, ec, [&](json::value_stack& st) { st.push_int64(i); });
  }
  bool on_uint64(std::uint64_t u, string_view, error_code& ec) {
    return Scalar(json::kind::uint64, ec, [&](json::value_stack& st) { st.push_uint64(u); });
  }
  bool on_double(double d, string_view, error_code& ec) {
    // A zero with a huge exponent computes as NaN; every such number text is a zero.
    return Scalar(json::kind::double_, ec,
                  [&](json::value_stack& st) { st.push_double(d != d ? 0.0 : d); });
  }
  bool on_bool(bool b, error_code& ec) {
    return Scalar(json::kind::bool_, ec, [&](json::value_stack& st) { st.push_bool(b); });
  }
  bool on_null(error_code& ec) {
    return Scalar(json::kind::null, ec, [&](json::value_stack& st) { st.push_null(); });
  }

  std::optional<base::Error>& error() { return error_; }
  json::value Release() { return has_value_ ? outer_.release() : json::value(); }

 private:
  struct Frame {
    const Shape* shape;  // Record or Map (objects), List or Stream (arrays)
    bool object;
    bool stream = false;          // the elements go to the sink
    std::size_t count = 0;        // members or elements pushed
    const Shape* next = nullptr;  // object: the shape of the value after the last key
  };

  // The shape of the value that begins now; none when it is skipped.
  const Shape* Want() const {
    if (frames_.empty()) return top_;
    const Frame& f = frames_.back();
    return f.object ? f.next : f.shape->element;
  }
  bool StreamPlace(const Shape* want) const {
    return want->kind == Shape::Kind::Stream && !in_stream_;
  }
  std::string_view StreamKey() const { return frames_.empty() ? std::string_view() : stream_key_; }
  bool AtStreamElement() const { return !frames_.empty() && frames_.back().stream; }
  json::value_stack& Stack() { return in_stream_ ? element_ : outer_; }

  void BeginElement() {
    arena_.emplace(buffer_, sizeof buffer_);
    element_.reset(json::storage_ptr(&*arena_));
  }
  // A value in a stream's place that is no array: the sink hears of it, and it is skipped.
  bool SkipAfterBegin(json::kind kind, error_code& ec) {
    skip_ = 1;
    return Check(sink_->StreamBegin(StreamKey(), kind), ec);
  }
  // Whether the scalar that begins is kept (`keep`); false when the sink failed.
  bool BeginScalar(json::kind kind, bool& keep, error_code& ec) {
    keep = false;
    const Shape* want = Want();
    if (!want) return true;
    if (StreamPlace(want)) return Check(sink_->StreamBegin(StreamKey(), kind), ec);
    if (AtStreamElement()) BeginElement();
    // A scalar is kept here whatever kind the shape names: a number where a Record is wanted
    // reaches the reader as a number, not as a gap.
    keep = true;
    return true;
  }
  template <class Push>
  bool Scalar(json::kind kind, error_code& ec, Push push) {
    if (skip_) return true;
    bool keep;
    if (!BeginScalar(kind, keep, ec)) return false;
    if (!keep) return true;
    push(Stack());
    return Done(ec);
  }
  // After a value was pushed: counted in its container, or handed over as a stream element.
  bool Done(error_code& ec) {
    if (frames_.empty()) {
      has_value_ = true;
      return true;
    }
    Frame& f = frames_.back();
    if (!f.stream) {
      ++f.count;
      return true;
    }
    // The order matters: the inner block destroys the element while its arena still exists, then
    // element_ lets go of the arena before arena_ is destroyed. The status lives outside the block
    // so that this cleanup also happens when the sink fails.
    base::Status st;
    {
      json::value element = element_.release();
      st = sink_->StreamElement(element);
    }
    element_.reset();
    arena_.reset();
    return Check(std::move(st), ec);
  }
  bool Check(base::Status st, error_code& ec) {
    if (st) return true;
    // The parser carries just an error_code, so the sink's full error is kept aside and a generic
    // code stops the parse. Write and Finish look at error_ first for that reason.
    error_ = st.error();
    ec = boost::system::errc::make_error_code(boost::system::errc::operation_canceled);
    return false;
  }
  void AppendKey(string_view s) {
    if (frames_.back().shape->kind == Shape::Kind::Map) {
      key_.append(s.data(), s.size());  // every member is read: the name is used
    } else if (!key_long_) {
      // The limit keeps a long unread name from costing memory. With parts of 200 and 100 bytes,
      // the second would make 300, above 256, so key_ is emptied and later parts are dropped until
      // on_key resets the flag.
      if (key_.size() + s.size() > kMaxFieldKeyBytes) {
        key_long_ = true;
        key_.clear();
      } else {
        key_.append(s.data(), s.size());
      }
    }
  }

  const Shape* top_;
  StreamSink* sink_;
  std::vector<Frame> frames_;
  int skip_ = 0;              // depth inside a skipped container
  bool in_stream_ = false;    // a stream's elements are being read
  bool string_open_ = false;  // a string's parts are arriving
  bool keep_string_ = false;
  bool has_value_ = false;
  std::string key_;
  bool key_long_ = false;
  std::string stream_key_;
  json::value_stack outer_;
  json::value_stack element_;
  std::optional<json::monotonic_resource> arena_;
  alignas(std::max_align_t) unsigned char buffer_[16384];
  std::optional<base::Error> error_;
};

}  // namespace

const Shape* ScalarShape() {
  return &kScalar;
}

struct ShapedParser::Impl {
  Impl(const Shape& shape, StreamSink* sink, const json::parse_options& opts)
      : parser(opts, &shape, sink) {}
  json::basic_parser<Handler> parser;
};

namespace {
json::parse_options ParseOptions(const ShapedParser::Options& o) {
  json::parse_options opts;
  opts.max_depth = o.max_depth;
  opts.allow_invalid_utf8 = o.allow_invalid_utf8;
  return opts;
}
}  // namespace

ShapedParser::ShapedParser(const Shape& shape, StreamSink* sink, Options options)
    : impl_(std::make_unique<Impl>(shape, sink, ParseOptions(options))) {}

ShapedParser::~ShapedParser() = default;

base::Status ShapedParser::Write(std::string_view bytes) {
  if (bytes.empty()) return base::Ok();
  error_code ec;
  // The true says that more text may follow, so a number at the end of a piece stays open: "12"
  // and then "3" read as 123.
  size_t used = impl_->parser.write_some(true, bytes.data(), bytes.size(), ec);
  if (auto& e = impl_->parser.handler().error()) return base::Fail(*e);
  if (ec) return base::Fail(Syntax(ec));
  // used covers the value and the white space after it. For "1 2" it is 2 of 3 bytes, and the rest
  // is refused.
  if (used < bytes.size()) return base::Fail(Syntax(json::error::extra_data));
  return base::Ok();
}

base::Status ShapedParser::Finish() {
  error_code ec;
  // Ending the text can complete a number, and so still call the handler and the sink; that is why
  // error() is checked here too.
  impl_->parser.write_some(false, nullptr, 0, ec);
  if (auto& e = impl_->parser.handler().error()) return base::Fail(*e);
  if (ec) return base::Fail(Syntax(ec));
  if (!impl_->parser.done()) return base::Fail(Syntax(json::error::incomplete));
  return base::Ok();
}

boost::json::value ShapedParser::Release() {
  return impl_->parser.handler().Release();
}

}  // namespace jsonx
