// Parsing into only what a reader uses: what is kept and what is skipped at every level, the
// stand-ins for containers of the wrong kind, streams handed over element by element, and the
// errors; each case parsed whole and byte by byte, since strings and names then arrive in parts.
#include "jsonx/shaped_parser.hpp"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <string>
#include <vector>

namespace jsonx {
namespace {

const Shape* s = ScalarShape();
const Shape kPair = Shape::Record({{"a", s}, {"b", s}});
const Shape kList = Shape::List(&kPair);
const Shape kText = Shape::Map(s);
const Shape kDoc =
    Shape::Record({{"name", s}, {"pair", &kPair}, {"list", &kList}, {"text", &kText}});

// Records what a stream hands over; fails at the element `fail_at` (counting from 0) if set.
class Recorder : public StreamSink {
 public:
  base::Status StreamBegin(std::string_view key, boost::json::kind kind) override {
    events.push_back("begin " + std::string(key) + " " + std::string(boost::json::to_string(kind)));
    return base::Ok();
  }
  base::Status StreamElement(boost::json::value& element) override {
    if (fail_at == elements++) return base::Fail(base::ErrorKind::Database, "sink refused");
    events.push_back(boost::json::serialize(element));
    return base::Ok();
  }
  base::Status StreamEnd() override {
    events.push_back("end");
    return base::Ok();
  }
  std::vector<std::string> events;
  int elements = 0;
  int fail_at = -1;
};

struct Parsed {
  base::Status status;
  std::string value;  // serialized
  std::vector<std::string> events;
};

Parsed Parse(const Shape& shape, std::string_view text, bool bytewise, int fail_at = -1) {
  Recorder sink;
  sink.fail_at = fail_at;
  ShapedParser p(shape, &sink);
  Parsed out;
  if (bytewise) {
    for (size_t i = 0; i < text.size() && out.status; ++i) out.status = p.Write(text.substr(i, 1));
  } else {
    out.status = p.Write(text);
  }
  if (out.status) out.status = p.Finish();
  if (out.status) out.value = boost::json::serialize(p.Release());
  out.events = std::move(sink.events);
  return out;
}

TEST(ShapedParser, KeepsWhatTheShapeNames) {
  struct Case {
    std::string text, kept;
  } cases[] = {
      // Members no record reads are skipped at every level, whatever they hold.
      {R"({"name":"n","junk":[1,{"x":[[]]}],"pair":{"a":1,"zz":"long text","b":true}})",
       R"({"name":"n","pair":{"a":1,"b":true}})"},
      // Names in other letter case are kept as written, as the readers match them; a name far
      // longer than any field matches none.
      {R"({"NAME":"n","Pair":{"A":null}})", R"({"NAME":"n","Pair":{"A":null}})"},
      {"{\"" + std::string(300, 'a') + "\":1,\"name\":\"n\"}", R"({"name":"n"})"},
      // A map keeps every member; list elements take the element shape.
      {R"({"text":{"en":"x","zh-CN":"y"},"list":[{"a":1,"c":2},3,null]})",
       R"({"text":{"en":"x","zh-CN":"y"},"list":[{"a":1},3,null]})"},
      // A container of the wrong kind is kept empty, so its reader still refuses its type; a
      // scalar in a container's place is kept as it is.
      {R"({"pair":[1,2,{"a":1}],"list":{"a":[1]},"name":{"deep":[1]},"text":{"en":[1]}})",
       R"({"pair":[],"list":{},"name":{},"text":{"en":[]}})"},
      {R"({"pair":5,"list":"x"})", R"({"pair":5,"list":"x"})"},
      {R"([1,2,3])", "[]"},
      {R"("top")", R"("top")"},
      // The last of repeated names wins, as in a whole parse.
      {R"({"name":"1","name":"2"})", R"({"name":"2"})"},
  };
  for (const auto& c : cases) {
    for (bool bytewise : {false, true}) {
      Parsed p = Parse(kDoc, c.text, bytewise);
      ASSERT_TRUE(p.status) << c.text << ": " << p.status.error().message();
      EXPECT_EQ(p.value, c.kept) << c.text << (bytewise ? " (byte by byte)" : "");
    }
  }
}

TEST(ShapedParser, StreamsHandOverElementsOneByOne) {
  static const Shape items = Shape::Stream(&kPair);
  const Shape doc = Shape::Record({{"name", s}, {"items", &items}});
  struct Case {
    std::string text, kept;
    std::vector<std::string> events;
  } cases[] = {
      {R"({"name":"n","items":[{"a":1,"x":[1]},null,[7]],"extra":1})",
       R"({"name":"n"})",
       {"begin items array", R"({"a":1})", "null", "[]", "end"}},
      // Every member in the stream's place is heard of, by the name as written; only an array
      // has elements.
      {R"({"Items":{"a":1},"ITEMS":5,"items":[]})",
       "{}",
       {"begin Items object", "begin ITEMS int64", "begin items array", "end"}},
      {R"({"items":"text"})", "{}", {"begin items string"}},
  };
  for (const auto& c : cases) {
    for (bool bytewise : {false, true}) {
      Parsed p = Parse(doc, c.text, bytewise);
      ASSERT_TRUE(p.status) << c.text << ": " << p.status.error().message();
      EXPECT_EQ(p.value, c.kept) << c.text;
      EXPECT_EQ(p.events, c.events) << c.text << (bytewise ? " (byte by byte)" : "");
    }
  }
  // A stream at the top level.
  const Shape top = Shape::Stream(&kPair);
  Parsed p = Parse(top, R"([{"b":2},{"a":1}])", true);
  ASSERT_TRUE(p.status);
  EXPECT_EQ(p.value, "null");
  EXPECT_EQ(p.events,
            (std::vector<std::string>{"begin  array", R"({"b":2})", R"({"a":1})", "end"}));
}

TEST(ShapedParser, Errors) {
  static const Shape items = Shape::Stream(&kPair);
  const Shape doc = Shape::Record({{"items", &items}});
  // Text that is not one JSON value fails, inside skipped members too.
  for (std::string text : {R"({"junk":[1,]})", R"({"junk":"\x"})", R"({"name":1} 2)", R"({"a":)",
                           R"({"items":[{"a":1},})", ""}) {
    for (bool bytewise : {false, true}) {
      Parsed p = Parse(doc, text, bytewise);
      ASSERT_FALSE(p.status) << text;
      EXPECT_TRUE(p.status.error().Is(base::ErrorKind::InvalidArgument)) << text;
    }
  }
  // A sink's error ends the parse and is returned as it is.
  Parsed p = Parse(doc, R"({"items":[{"a":1},{"a":2},{"a":3}]})", false, 1);
  ASSERT_FALSE(p.status);
  EXPECT_TRUE(p.status.error().Is(base::ErrorKind::Database));
  EXPECT_EQ(p.events, (std::vector<std::string>{"begin items array", R"({"a":1})"}));
}

}  // namespace
}  // namespace jsonx
