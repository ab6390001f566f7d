// Image payloads and inline data URLs: which bytes are accepted, and the first fault reported.
#include "assetdata/data_url.hpp"

#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "base/strings.hpp"
#include "support/images.hpp"

namespace assetdata {
namespace {

using testsupport::GIFImage;
using testsupport::JPEGImage;
using testsupport::PNGImage;
using testsupport::WebPImage;

const std::string kPNG = PNGImage();
// Built from kPNG, so it must stay below it: globals of one file are initialised in the order they
// are written.
const std::string kPNG64 = base::Base64StdEncode(kPNG);

// One case fills either want_type or want_error; an empty want_error means that the URL must be
// accepted.
struct DataURLCase {
  std::string name;
  std::string url;
  std::string want_type;   // the payload's type, or
  std::string want_error;  // the error's text (a prefix when it ends in ": ")
};

TEST(ParseDataURL, AcceptsBase64ImagesAndReportsTheFirstFault) {
  // Breaks the text after 20 and after 60 characters, once with CRLF and once with a bare LF, so
  // both kinds of line break are covered.
  std::string broken = kPNG64.substr(0, 20) + "\r\n" + kPNG64.substr(20, 40) + "\n" +
                       kPNG64.substr(60);
  // The size is chosen so that there is padding to remove: 65 bytes are 21 groups of three and two
  // bytes over, which encode to 88 characters ending in one "=".
  std::string unpadded = base::TrimRight(base::Base64StdEncode(PNGImage('p', 65)), '=');
  // Some rows hold two faults to pin which one is reported. "svg declared" carries PNG bytes, so
  // its type also differs from the content, yet the unsupported type wins. Where the header names
  // no type, the expected type can only come from the bytes.
  const DataURLCase cases[] = {
      {"blanks around", " \t data:image/png;base64," + kPNG64 + " \n", "image/png", ""},
      {"upper-case scheme", "DATA:image/png;base64," + kPNG64, "", "not a data URL"},
      {"no comma", "data:image/png;base64", "", "invalid data URL"},
      {"no base64 parameter", "data:image/png," + kPNG64, "", "data URL must use base64 image data"},
      {"empty header", "data:," + kPNG64, "", "data URL must use base64 image data"},
      {"base64 among parameters in any case", "data:image/png;charset=x;BASE64," + kPNG64,
       "image/png", ""},
      {"only the base64 parameter", "data:;base64," + kPNG64, "image/png", ""},
      {"jpeg", "data:image/jpeg;base64," + base::Base64StdEncode(JPEGImage()), "image/jpeg", ""},
      {"webp", "data:image/webp;base64," + base::Base64StdEncode(WebPImage()), "image/webp", ""},
      {"svg declared", "data:image/svg+xml;base64," + kPNG64, "", "unsupported image type"},
      {"gif bytes", "data:;base64," + base::Base64StdEncode(GIFImage()), "", "unsupported image type"},
      {"text bytes", "data:;base64," + base::Base64StdEncode("hello"), "", "unsupported image type"},
      {"declared type differs", "data:image/jpeg;base64," + kPNG64, "",
       "image content type does not match declared media type"},
      {"missing padding", "data:image/png;base64," + unpadded, "", "decode data URL: "},
      {"outside the alphabet", "data:image/png;base64,%89PNG", "", "decode data URL: "},
      {"line breaks inside", "data:image/png;base64," + broken, "image/png", ""},
      {"nothing encoded", "data:image/png;base64,", "", "image is empty"},
  };
  for (const auto& c : cases) {
    auto got = ParseDataURL(c.url, kMaxImageBytes);
    if (c.want_error.empty()) {
      // ASSERT rather than EXPECT, because the next line reads the value; a failure here also ends
      // the test, so later rows do not run.
      ASSERT_TRUE(got) << c.name << ": " << got.error().message();
      EXPECT_EQ(got->MediaType, c.want_type) << c.name;
    } else if (base::EndsWith(c.want_error, ": ")) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_TRUE(base::StartsWith(got.error().message(), c.want_error))
          << c.name << ": " << got.error().message();
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message(), c.want_error) << c.name;
    }
  }
  // The table compares only the media type; this checks that the pieces around the line breaks are
  // joined without losing or adding a byte.
  auto decoded = ParseDataURL("data:image/png;base64," + broken, kMaxImageBytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->Data, kPNG);
}

TEST(ParseDataURL, SizeBoundsAtTheServiceLimit) {
  // The limit counts decoded bytes: the base64 text here is about a third longer than
  // kMaxImageBytes and must still pass. One more image byte, below, is refused.
  auto at_limit = ParseDataURL("data:;base64," + base::Base64StdEncode(PNGImage('a', kMaxImageBytes)),
                               kMaxImageBytes);
  ASSERT_TRUE(at_limit) << at_limit.error().message();
  EXPECT_EQ(at_limit->Data.size(), static_cast<size_t>(kMaxImageBytes));

  auto past = ParseDataURL(
      "data:;base64," + base::Base64StdEncode(PNGImage('a', kMaxImageBytes + 1)), kMaxImageBytes);
  ASSERT_FALSE(past);
  EXPECT_TRUE(past.error().SameAs(ErrImageTooLarge()));

  // Text that could never decode: refused by its length alone, before decoding.
  std::string header = "data:image/png;base64,";
  // "!" is outside the base64 alphabet, so a decoder that ran first would report a decode error.
  // Getting the size error instead shows that the length check comes before it.
  auto too_long = ParseDataURL(header + std::string(2 * kMaxImageBytes + 1, '!'), kMaxImageBytes);
  ASSERT_FALSE(too_long);
  EXPECT_TRUE(too_long.error().SameAs(ErrImageTooLarge()));
  // With its header this text is longer than twice the limit, yet it must reach the decoder, so
  // the header does not count towards the bound.
  auto at_bound = ParseDataURL(header + std::string(2 * kMaxImageBytes, '!'), kMaxImageBytes);
  ASSERT_FALSE(at_bound);
  EXPECT_TRUE(base::StartsWith(at_bound.error().message(), "decode data URL: "));

  auto not_data = ParseDataURL("https://example.test/icon.png", kMaxImageBytes);
  ASSERT_FALSE(not_data);
  EXPECT_TRUE(not_data.error().SameAs(ErrNotDataURL()));
  // The URL itself is valid, so the error can only come from the limit; zero is refused and does
  // not mean "unlimited".
  auto no_limit = ParseDataURL("data:;base64," + kPNG64, 0);
  ASSERT_FALSE(no_limit);
  EXPECT_EQ(no_limit.error().message(), "max image size must be positive");
}

// Rows with several faults fix the order: the limit itself, then empty content, then size, then
// type. The empty row declares a GIF and the oversized one an octet-stream, both unsupported, but
// the earlier check answers.
TEST(NewImagePayload, ChecksInOrder) {
  struct Case {
    std::string name;
    std::string content;
    std::string declared;
    int64_t limit;
    std::string want_type;
    std::string want_error;
  };
  // The sample PNG is larger than 10 bytes and fits in 100, so those two limits select between the
  // size error and the type checks. "image/png; charset" has a parameter without "=", so it does
  // not reduce to "image/png" and is refused, though the bytes are a PNG.
  const Case cases[] = {
      {"no limit", kPNG, "", -1, "", "max image size must be positive"},
      {"empty, whatever declared", "", "image/gif", 10, "", "image is empty"},
      {"over the limit", kPNG, "application/octet-stream", 10, "", "image is too large"},
      {"declared octet-stream", kPNG, "application/octet-stream", 100, "",
       "unsupported image type"},
      {"declared with other case and a parameter", kPNG, " IMAGE/PNG; charset=utf-8 ", 100,
       "image/png", ""},
      {"declared with a malformed parameter", kPNG, "image/png; charset", 100, "",
       "unsupported image type"},
      {"declared with a quoted parameter", kPNG, "image/png; q=\"a;b\"", 100, "image/png", ""},
      {"gif, nothing declared", GIFImage(), "", 100, "", "unsupported image type"},
      {"jpeg declared png", JPEGImage(), "image/png", 100, "",
       "image content type does not match declared media type"},
      {"webp, nothing declared", WebPImage(), "", 100, "image/webp", ""},
  };
  for (const auto& c : cases) {
    auto got = NewImagePayload(c.content, c.declared, c.limit);
    if (c.want_error.empty()) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message();
      EXPECT_EQ(got->MediaType, c.want_type) << c.name;
      // Accepted content must come back unchanged, not re-encoded.
      EXPECT_EQ(got->Data, c.content) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message(), c.want_error) << c.name;
    }
  }
  // The table compares message texts; this compares with the error that callers can test for.
  EXPECT_TRUE(NewImagePayload(GIFImage(), "", 100).error().SameAs(ErrUnsupportedImageType()));
}

TEST(NormalizeMediaType, KeepsTypeAndSubtypeOfWellFormedValues) {
  // Well-formed values lose their parameters, and empty ones between semicolons are tolerated. A
  // malformed parameter keeps the whole value, only lower-cased, so it cannot pass for a plain
  // "image/png". Text without a full type and subtype comes back as it is.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"   ", ""},
      {" Image/PNG ; q=1 ", "image/png"},
      {"image/png;", "image/png"},
      {"image/png;;a=b", "image/png"},
      {"IMAGE/PNG; bad param", "image/png; bad param"},
      {"image", "image"},
      {"image/", "image/"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(normalizeMediaType(in), want) << in;
}

}  // namespace
}  // namespace assetdata
