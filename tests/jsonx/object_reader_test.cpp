/*
 * Checks how ObjectReader copies the members of a JSON object into C++ fields and which error it
 * reports. Most tests go through Decode, which parses the text and lets Input::Read tie member
 * names to fields in a chain of calls; the others put a reader directly on a parsed value. The
 * chained calls return the reader and no status, so a failure shows only in the result of Finish.
 * Finish has to come last, because a member can be called unknown only once the known names have
 * been given.
 */
#include "jsonx/object_reader.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "base/try.hpp"
#include "jsonx/request_body.hpp"

namespace jsonx {
namespace {

struct Group {
  std::string code;
  // Stays 0 when a group has no rank member, as with G3 below.
  int64_t rank = 0;
};

// A record with one field of every kind the reader supports.
struct Input {
  // The defaults of name, size and codes are not empty or zero, so that tests can tell a field
  // left alone from one that was cleared.
  std::string name = "keep";
  bool enabled = false;
  int64_t size = 7;
  double ratio = 0;
  std::vector<std::string> codes{"OLD"};
  std::map<std::string, std::string> labels;
  // Ends up without a value both when the member is absent and when it is null. The Nullable below
  // keeps those two cases apart.
  std::optional<bool> chat;
  Nullable<int64_t> seconds;
  std::string owner_name;
  std::vector<Group> groups;

  base::Status Read(const boost::json::value& v) {
    ObjectReader r(v);
    // The order of this chain decides which error is reported when several members are wrong.
    // Moving name behind size would change the result FirstErrorInFieldOrderWins expects, wherever
    // the members stand in the text.
    r.Field("name", name)
        .Field("enabled", enabled)
        .Field("size", size)
        .Field("ratio", ratio)
        .Field("codes", codes)
        .Field("labels", labels)
        .Field("chat", chat)
        .Field("seconds", seconds)
        .Object("owner", [&](ObjectReader& o) { o.Field("name", owner_name); })
        .Objects<Group>("groups", groups, [](ObjectReader& g, Group& out) {
          // Works on one array element: g reads that element's members and out is the Group they
          // go to. An unknown member inside a group is refused just as at the top level.
          g.Field("code", out.code).Field("rank", out.rank);
        });
    return r.Finish();
  }
};

// Parses and reads in one step. TRY returns early with the error, so a caller gets either a filled
// Input or the first failure, never a half-filled one. The false says that the transport did not
// cut the body short; true would make the parse fail as too large.
base::Result<Input> Decode(std::string_view body) {
  auto v = TRY(ParseRequestBody(body, false));
  Input in;
  TRY(in.Read(v));
  return in;
}

TEST(ObjectReader, ReadsEveryKind) {
  auto in = Decode(R"({"name":"A","enabled":true,"size":-3,"ratio":2,"codes":["X","Y"],
      "labels":{"en":"E"},"chat":false,"seconds":5,"owner":{"name":"O"},
      "groups":[{"code":"G1","rank":1},null,{"code":"G3"}]})");
  ASSERT_TRUE(in) << in.error().message();
  EXPECT_EQ(in->name, "A");
  EXPECT_TRUE(in->enabled);
  EXPECT_EQ(in->size, -3);
  // The text holds the integer 2, which a double field accepts. The reverse is refused: an integer
  // field does not take 1.0.
  EXPECT_EQ(in->ratio, 2.0);
  EXPECT_EQ(in->codes, (std::vector<std::string>{"X", "Y"}));
  EXPECT_EQ(in->labels.at("en"), "E");
  EXPECT_EQ(in->chat, std::optional<bool>(false));
  ASSERT_TRUE(in->seconds.has_value());
  EXPECT_EQ(in->seconds.value(), 5);
  EXPECT_EQ(in->owner_name, "O");
  // The null element keeps its place as a default Group, so the indexes still match those of the
  // JSON array.
  ASSERT_EQ(in->groups.size(), 3u);
  EXPECT_EQ(in->groups[0].code, "G1");
  EXPECT_EQ(in->groups[1].code, "");
  EXPECT_EQ(in->groups[2].rank, 0);
}

TEST(ObjectReader, AbsentNullAndValueAreTold) {
  auto absent = Decode("{}");
  ASSERT_TRUE(absent);
  EXPECT_TRUE(absent->seconds.absent());
  EXPECT_FALSE(absent->chat.has_value());
  EXPECT_EQ(absent->seconds.value_or(3), 3);

  // Null leaves plain fields as they were, empties lists and optionals.
  auto nulls =
      Decode(R"({"name":null,"size":null,"codes":null,"chat":null,"seconds":null,"owner":null})");
  ASSERT_TRUE(nulls) << nulls.error().message();
  EXPECT_EQ(nulls->name, "keep");
  EXPECT_EQ(nulls->size, 7);
  EXPECT_TRUE(nulls->codes.empty());
  EXPECT_FALSE(nulls->chat.has_value());
  EXPECT_TRUE(nulls->seconds.is_null());
  EXPECT_EQ(nulls->seconds.value_or(3), 3);

  // A zero is a value like others: value_or returns 0 here and not the fallback 3, which it gave
  // for absent and null.
  auto zero = Decode(R"({"seconds":0})");
  ASSERT_TRUE(zero);
  EXPECT_TRUE(zero->seconds.has_value());
  EXPECT_EQ(zero->seconds.value_or(3), 0);
}

TEST(ObjectReader, MemberNamesMatchWithoutCase) {
  auto in = Decode(R"({"NAME":"n","Enabled":true,"sIzE":9,"Owner":{"Name":"o"}})");
  ASSERT_TRUE(in) << in.error().message();
  EXPECT_EQ(in->name, "n");
  EXPECT_TRUE(in->enabled);
  EXPECT_EQ(in->size, 9);
  EXPECT_EQ(in->owner_name, "o");

  // An exact match wins over a folded one.
  auto both = Decode(R"({"Name":"folded","name":"exact"})");
  // The folded Name comes first in the text, yet the exact one is used. The leftover Name is not
  // reported as unknown either, since Decode succeeds.
  ASSERT_TRUE(both);
  EXPECT_EQ(both->name, "exact");

  // Unicode simple folding: the Kelvin sign folds to "k", the long s to "s".
  boost::json::value v = boost::json::parse("{\"\xE2\x84\xAA\":1}");
  int64_t k = 0;
  ObjectReader r(v);
  r.Field("k", k);
  EXPECT_TRUE(r.Finish());
  EXPECT_EQ(k, 1);
  // The long s takes two bytes in UTF-8 where s takes one, so names of different byte length can
  // still match.
  auto long_s = Decode("{\"\u017Fize\":4,\"NAME\":\"n\"}");
  ASSERT_TRUE(long_s) << long_s.error().message();
  EXPECT_EQ(long_s->size, 4);
}

TEST(ObjectReader, MemberNameMatchesComparesFoldedText) {
  struct Case {
    std::string key, name;
    bool match;
  } cases[] = {
      {"name", "name", true},
      {"NaMe", "name", true},
      {"", "", true},
      {"nam", "name", false},
      {"names", "name", false},
      {"nbme", "name", false},
      {"", "a", false},
      // Text that is not ASCII, at the start or after an ASCII prefix: the Kelvin sign lowers to
      // "k", "\u00c9" to "\u00e9".
      {"\xE2\x84\xAA", "k", true},
      {"a\xE2\x84\xAA", "AK", true},
      {"ab\xE2\x84\xAA", "ak", false},
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\xA9", true},
      {"k", "\xE2\x84\xAA\xE2\x84\xAA", false},
      {"\xE2\x84\xAA", "kk", false},
      // Simple folding, not lower-casing: the long s is an s, the final sigma a sigma, capital
      // sharp s a sharp s; the dotless and the dotted i match no i, and "ss" is not a sharp s.
      {"ver\u017Fion", "version", true},
      {"VER\u017FION", "version", true},
      {"\u03C2", "\u03A3", true},
      {"\u1E9E", "\u00DF", true},
      {"\u0131d", "id", false},
      {"\u0130d", "id", false},
      {"\u00DF", "ss", false},
      // Invalid bytes compare as they are.
      {"x\xFF", "X\xFF", true},
      {"x\xFF", "x\xFE", false},
  };
  // Checks both argument orders, as the match must be symmetric. A shortcut on byte length would
  // break it: the Kelvin sign has three bytes and k has one. Length counts only after folding, so
  // two Kelvin signs do not match a single k.
  for (const Case& c : cases) {
    EXPECT_EQ(MemberNameMatches(c.key, c.name), c.match) << c.key << " / " << c.name;
    EXPECT_EQ(MemberNameMatches(c.name, c.key), c.match) << c.name << " / " << c.key;
  }
}

// Integers are judged by how the number was parsed, not by its value: 1e2 and 1.0 are whole and
// still refused. 9223372036854775808 is one above the int64_t maximum but fits uint64_t, so it is
// out of range. The 24-digit number fits neither, is parsed as a double and therefore reported as
// not an integer. Unknown members are named without their path, while a wrong element kind carries
// its index, as in groups[0].
TEST(ObjectReader, Refusals) {
  struct Case {
    std::string body;
    std::string want;
  } cases[] = {
      {R"({"x":1})", R"(json: unknown field "x")"},
      {R"({"name":"a","nam":1})", R"(json: unknown field "nam")"},
      {R"({"owner":{"name":"o","extra":1}})", R"(json: unknown field "extra")"},
      {R"({"groups":[{"code":"A","x":true}]})", R"(json: unknown field "x")"},
      {R"({"size":"5"})", R"(json: field "size": cannot read string as integer)"},
      {R"({"size":1.5})", R"(json: field "size": number is not an integer)"},
      {R"({"size":1e2})", R"(json: field "size": number is not an integer)"},
      {R"({"size":1.0})", R"(json: field "size": number is not an integer)"},
      {R"({"size":9223372036854775808})", R"(json: field "size": number out of range for integer)"},
      {R"({"size":123456789012345678901234})", R"(json: field "size": number is not an integer)"},
      {R"({"ratio":"1"})", R"(json: field "ratio": cannot read string as number)"},
      {R"({"ratio":1e400})", R"(json: field "ratio": number out of range for float)"},
      {R"({"name":5})", R"(json: field "name": cannot read number as string)"},
      {R"({"enabled":"true"})", R"(json: field "enabled": cannot read string as bool)"},
      {R"({"enabled":1})", R"(json: field "enabled": cannot read number as bool)"},
      {R"({"codes":"A"})", R"(json: field "codes": cannot read string as array of strings)"},
      {R"({"codes":[1]})", R"(json: field "codes": cannot read number as string)"},
      {R"({"labels":{"en":1}})", R"(json: field "labels": cannot read number as string)"},
      {R"({"chat":"yes"})", R"(json: field "chat": cannot read string as bool)"},
      {R"({"seconds":true})", R"(json: field "seconds": cannot read bool as integer)"},
      {R"({"owner":[]})", R"(json: cannot read array as object for field "owner")"},
      {R"({"groups":{}})", R"(json: field "groups": cannot read object as array)"},
      {R"({"groups":[1]})", R"(json: cannot read number as object for field "groups[0]")"},
      {R"([])", "json: cannot read array as object"},
      {R"("x")", "json: cannot read string as object"},
  };
  for (const auto& c : cases) {
    auto in = Decode(c.body);
    // Has to stop here on success, because the lines below read the error.
    ASSERT_FALSE(in) << c.body;
    EXPECT_EQ(in.error().message(), c.want) << c.body;
    EXPECT_EQ(in.error().kind(), base::ErrorKind::InvalidArgument) << c.body;
  }
}

// A null body leaves codes at OLD, unlike a null codes member, which empties the list.
TEST(ObjectReader, NullReadsLikeAnEmptyObject) {
  for (std::string body : {"null", " null\n", "{}"}) {
    auto in = Decode(body);
    ASSERT_TRUE(in) << body << ": " << in.error().message();
    EXPECT_EQ(in->name, "keep") << body;
    EXPECT_EQ(in->size, 7) << body;
    EXPECT_EQ(in->codes, std::vector<std::string>{"OLD"}) << body;
    EXPECT_TRUE(in->seconds.absent()) << body;
  }
}

TEST(ObjectReader, FirstErrorInFieldOrderWins) {
  // "name" is read before "size"; the unknown member is reported only when nothing else failed.
  auto in = Decode(R"({"size":"a","name":1,"zzz":0})");
  ASSERT_FALSE(in);
  EXPECT_EQ(in.error().message(), R"(json: field "name": cannot read number as string)");
}

TEST(ObjectReader, InvalidUTF8IsReplaced) {
  // The literal is split because a hex escape takes as many hex digits as follow: without the
  // break, b would become part of \xff.
  auto in = Decode(
      "{\"name\":\"a\xff"
      "b\"}");
  ASSERT_TRUE(in) << in.error().message();
  EXPECT_EQ(in->name,
            "a\xEF\xBF\xBD"
            "b");
}

TEST(ObjectReader, IgnoreModeSkipsUnknownMembersOnly) {
  boost::json::value v = boost::json::parse(R"({"uid":"u","exp":5,"other":[1],"nest":{"a":1}})");
  std::string uid;
  int64_t exp = 0;
  ObjectReader r(v, UnknownMembers::Ignore);
  r.Field("uid", uid).Field("exp", exp);
  ASSERT_TRUE(r.Finish());
  EXPECT_EQ(uid, "u");
  EXPECT_EQ(exp, 5);

  // Ignoring unknown members does not relax types: uid holds a string and is read into an integer
  // here, so Finish fails. The first reader left v usable for a second one.
  ObjectReader wrong(v, UnknownMembers::Ignore);
  wrong.Field("uid", exp);
  EXPECT_FALSE(wrong.Finish());
}

TEST(ObjectReader, CustomReader) {
  boost::json::value v = boost::json::parse(R"({"pair":[1,2],"bad":[1]})");
  std::vector<int64_t> pair;
  // Reads an array of exactly two integers. The size is checked before anything is appended, so an
  // array of the wrong length leaves pair untouched. A failing second element would leave the
  // first one appended. The message names no field; the reader puts the json: field "bad": prefix
  // in front.
  auto read_pair = [&](const boost::json::value& x) -> base::Status {
    if (!x.is_array() || x.get_array().size() != 2) {
      return base::Fail(base::ErrorKind::InvalidArgument, "want two numbers");
    }
    for (const auto& e : x.get_array()) {
      int64_t n = 0;
      TRY(ReadInto(e, n));
      pair.push_back(n);
    }
    return base::Ok();
  };
  ObjectReader r(v);
  // Both members go to the same function and the same vector. pair succeeds and appends 1 and 2,
  // then bad fails on its length, so the vector still holds just those two.
  r.Custom("pair", read_pair).Custom("bad", read_pair);
  auto st = r.Finish();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), R"(json: field "bad": want two numbers)");
  EXPECT_EQ(pair, (std::vector<int64_t>{1, 2}));
}

}  // namespace
}  // namespace jsonx
