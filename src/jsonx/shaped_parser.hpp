// Parsing JSON text into only what its reader uses. A Shape names, for every place in the value,
// what the reader reads there; everything else is skipped as the parser passes it and never
// built, so that a member nobody reads costs no memory however large it is. The text is still
// checked whole: a syntax error anywhere fails the parse.
//
// A member whose name a record does not read is skipped (names match as ObjectReader matches
// them: exactly or without regard to letter case). A container of another kind than the shape
// asks for is kept empty, so that its reader still refuses its type. The elements of a Stream
// are built one at a time and handed to a StreamSink as each one ends, never gathered.
#pragma once

#include <boost/json/kind.hpp>
#include <boost/json/value.hpp>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace jsonx {

struct Shape {
  enum class Kind {
    Scalar,  // a string, number, boolean or null
    Record,  // an object of which only the named members are read
    Map,     // an object whose members are all read, each value of `element`'s shape
    List,    // an array of `element`s
    Stream,  // an array of `element`s handed over one by one (not inside another stream)
  };
  Kind kind = Kind::Scalar;
  std::vector<std::pair<std::string_view, const Shape*>> fields;  // Record
  const Shape* element = nullptr;                                 // Map, List, Stream

  static Shape Record(std::vector<std::pair<std::string_view, const Shape*>> fields) {
    return Shape{Kind::Record, std::move(fields), nullptr};
  }
  static Shape Map(const Shape* value) { return Shape{Kind::Map, {}, value}; }
  static Shape List(const Shape* element) { return Shape{Kind::List, {}, element}; }
  static Shape Stream(const Shape* element) { return Shape{Kind::Stream, {}, element}; }
};

// The shape of any scalar.
const Shape* ScalarShape();

// Receives what stands in the place of a Stream shape.
class StreamSink {
 public:
  virtual ~StreamSink() = default;
  // A value begins in a stream's place: under `key` (the member name as written; empty for the
  // top-level value). Only for an array do elements and an end follow; any other value is
  // skipped.
  virtual base::Status StreamBegin(std::string_view key, boost::json::kind kind) = 0;
  // One element, built to the element shape. It lives in memory the parser reuses for the next
  // element: take what is needed before returning.
  virtual base::Status StreamElement(boost::json::value& element) = 0;
  virtual base::Status StreamEnd() = 0;
};

class ShapedParser {
 public:
  struct Options {
    size_t max_depth = 500;
    bool allow_invalid_utf8 = true;  // invalid bytes stay in the strings for their readers
  };
  // `shape` (and every shape it names) and `sink` (needed when the shape holds a Stream) must
  // outlive the parser.
  ShapedParser(const Shape& shape, StreamSink* sink, Options options);
  ShapedParser(const Shape& shape, StreamSink* sink) : ShapedParser(shape, sink, Options{}) {}
  ~ShapedParser();
  ShapedParser(const ShapedParser&) = delete;
  ShapedParser& operator=(const ShapedParser&) = delete;

  // Parses the next bytes of the text. Errors (InvalidArgument) for text that is not one JSON
  // value with only white space after it; a sink's error unchanged, and parsing stops there.
  base::Status Write(std::string_view bytes);
  // Ends the text: the value must be complete.
  base::Status Finish();
  // The value built, after Finish; a Stream's place holds nothing (its member is left out, or
  // null at the top level).
  boost::json::value Release();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace jsonx
