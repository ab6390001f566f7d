// The image answer: caching headers, the conditional 304 and HEAD.
#include "assetdata/image_answer.hpp"

#include <gtest/gtest.h>

#include "support/images.hpp"
#include "support/response_recorder.hpp"

namespace assetdata {
namespace {

// 64 characters, the length of a SHA-256 digest in hex.
const std::string kDigest = std::string(64, 'a');
// The double quotes belong to the entity tag and must appear in If-None-Match too.
const std::string kTag = "\"sha256-" + kDigest + "\"";

// Builds a request of whatever method is named. An empty if_none_match adds no header at all,
// rather than a header with an empty value.
http::Request Get(std::string method = "GET", std::string if_none_match = "") {
  http::Request r;
  r.method = std::move(method);
  if (!if_none_match.empty()) r.headers.Add("If-None-Match", if_none_match);
  return r;
}

TEST(ImageAnswer, FullAnswerCarriesCachingHeadersAndBytes) {
  std::string png = testsupport::PNGImage();
  testsupport::ResponseRecorder w;
  ServeImage(w, Get(), "image/png", kDigest, png);
  EXPECT_EQ(w.Status(), 200);
  EXPECT_EQ(w.headers().Get("Content-Type"), "image/png");
  EXPECT_EQ(w.headers().Get("Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(w.headers().Get("ETag"), kTag);
  EXPECT_EQ(w.headers().Get("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(w.headers().Get("Content-Length"), std::to_string(png.size()));
  EXPECT_EQ(w.body(), png);
}

TEST(ImageAnswer, ConditionalAndHeadAnswers) {
  struct Case {
    std::string name;
    std::string method;
    std::string if_none_match;
    int want_status;
    bool want_length;
    bool want_done;
  };
  // A status of 0 goes with a false result: the headers are set, but the caller still has to send
  // the answer. Tags are matched by exact text, in a list too, so "*", the weak form and another
  // letter case do not give a 304. The 304 carries no Content-Length, while the other rows
  // announce one.
  const Case cases[] = {
      {"tag listed after another", "GET", "\"other\", " + kTag, 304, false, true},
      {"tag alone", "GET", kTag, 304, false, true},
      {"tag on HEAD", "HEAD", kTag, 304, false, true},
      {"star", "GET", "*", 0, true, false},
      {"weak form", "GET", "W/" + kTag, 0, true, false},
      {"other case", "GET", "\"SHA256-" + kDigest + "\"", 0, true, false},
      {"HEAD", "HEAD", "", 200, true, true},
  };
  for (const auto& c : cases) {
    testsupport::ResponseRecorder w;
    bool done = ServeImageMetadata(w, Get(c.method, c.if_none_match), "image/png", kDigest, 42);
    EXPECT_EQ(done, c.want_done) << c.name;
    EXPECT_EQ(w.Status(), c.want_status) << c.name;
    EXPECT_EQ(w.headers().Has("Content-Length"), c.want_length) << c.name;
    EXPECT_EQ(w.headers().Get("ETag"), kTag) << c.name;
    EXPECT_EQ(w.headers().Get("Cache-Control"), kImageCacheControl) << c.name;
    // Holds for the HEAD row too, which announces 42 bytes but sends none.
    EXPECT_EQ(w.body(), "") << c.name;
  }
}

TEST(ImageAnswer, NoDigestMeansNoTagAndNo304) {
  testsupport::ResponseRecorder w;
  // The request carries the tag that an empty digest would produce. A blank digest must neither
  // send that tag nor match it, so the full body is sent.
  ServeImage(w, Get("GET", "\"sha256-\""), "image/png", " ", "bytes");
  EXPECT_EQ(w.Status(), 200);
  EXPECT_FALSE(w.headers().Has("ETag"));
  EXPECT_EQ(w.body(), "bytes");
}

}  // namespace
}  // namespace assetdata
