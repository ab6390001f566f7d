/*
 * Checks how an in-memory file tree is served over HTTP and how content types are chosen. Most
 * tests build a tree, put a handler for it on a router, start a TestServer on a free local port
 * and compare the answers that a raw Client reads with expected status, headers and body. Two ways
 * of serving are covered: the embedded client handler, which answers unknown GET paths with the
 * root page when the tree has one, and plain StaticFiles, which keeps to folders and their own
 * index pages. The last test needs no server and calls the content type functions directly. Tree
 * entries can refer to bytes held elsewhere, so the strings behind them must outlive the server.
 */
#include "http/static_files.hpp"

#include <gtest/gtest.h>

#include "http/content_type.hpp"
#include "support/body_encoding.hpp"
#include "test_client.hpp"

namespace {

using httptest::Client;
using httptest::TestServer;

const std::string kIndex = "<!doctype html><html><title>store</title></html>";
const std::string kConfig = "window.NIMBRO_APPSTORE_CONFIG = {};\n";
// The 40 zero bytes bring the sample to 48 bytes, so a body cut at the first NUL would differ from
// it.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\0');
// The explicit length keeps the NUL and the byte after it; built from the bare literal, the string
// would end after three bytes.
const std::string kBlob = std::string("\x01\x02\x03\x00\xff", 5);
// Each character equals its own offset, so a range answer can be read off directly: bytes 2-5 are
// "2345".
const std::string kText = "0123456789";

// The contents are string literals or constants of this file, both with static storage, so entries
// that only refer to them stay valid after the function returns.
http::FileTree TestTree(bool with_index) {
  http::FileTree t;
  if (with_index) t["index.html"] = kIndex;
  t["app-config.js"] = kConfig;
  t["assets/index-abc123.js"] = "console.log(1)";
  t["assets/index-abc123.css"] = "body{}";
  t["playcaptcha.svg"] = "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>";
  t["toys/1.png"] = kPng;
  t["notes"] = kText;
  t["blob"] = kBlob;
  t["sub/index.html"] = "<p>sub</p>";
  return t;
}

std::shared_ptr<http::Router> ClientRouter(bool with_index) {
  auto r = std::make_shared<http::Router>();
  r->Handle("/", http::embeddedClientHandler(TestTree(with_index)), {.run_inline = true});
  return r;
}

// An empty extra_name means that no additional header is compared. An empty type expects no
// Content-Type value, since Response::Header gives "" for a header that is absent.
struct Case {
  std::string method;
  std::string target;
  std::string headers;
  int status;
  std::string type;
  std::string body;  // for GET
  std::string extra_name = "";
  std::string extra_value = "";
};

TEST(EmbeddedClientTest, ServesFilesAndThePageForEverythingElse) {
  TestServer srv(ClientRouter(true));
  const std::string html = "text/html; charset=utf-8";
  const std::string plain = "text/plain; charset=utf-8";
  // The range rows all follow from the 10 bytes of "notes", whose last offset is 9. "-3" counts
  // from the end and starts at 10 - 3 = 7, "5-100" is cut to 5-9, and "10-" starts past the last
  // byte, so it gets 416 with the size alone in Content-Range.
  const std::vector<Case> cases = {
      {"GET", "/", "", 200, html, kIndex},
      {"GET", "/app-config.js", "", 200, "text/javascript; charset=utf-8", kConfig},
      {"GET", "/assets/index-abc123.js", "", 200, "text/javascript; charset=utf-8",
       "console.log(1)"},
      {"GET", "/assets/index-abc123.css", "", 200, "text/css; charset=utf-8", "body{}"},
      {"GET", "/playcaptcha.svg", "", 200, "image/svg+xml",
       "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>"},
      {"GET", "/toys/1.png", "", 200, "image/png", kPng},
      // Without an extension the type is sniffed.
      {"GET", "/notes", "", 200, plain, kText},
      {"GET", "/blob", "", 200, "application/octet-stream", kBlob},
      // Folders and unknown names get the page itself, never a listing.
      {"GET", "/assets", "", 200, html, kIndex},
      {"GET", "/assets/", "", 200, html, kIndex},
      {"GET", "/toys", "", 200, html, kIndex},
      {"GET", "/sub/", "", 200, html, kIndex},
      {"GET", "/api/client/v1/nothing", "", 200, html, kIndex},
      {"GET", "/api/client/v1/sources/7?x=1", "", 200, html, kIndex},
      // The page's own name is redirected to its folder.
      {"GET", "/index.html", "", 301, "", "", "Location", "./"},
      {"GET", "/index.html?a=b", "", 301, "", "", "Location", "./?a=b"},
      // Other methods: plain 404.
      {"POST", "/", "", 404, plain, "404 page not found\n", "X-Content-Type-Options", "nosniff"},
      {"PUT", "/app-config.js", "", 404, plain, "404 page not found\n"},
      {"DELETE", "/api/client/v1/sources", "", 404, plain, "404 page not found\n"},
      // Ranges.
      {"GET", "/notes", "Range: bytes=2-5\r\n", 206, plain, "2345", "Content-Range",
       "bytes 2-5/10"},
      {"GET", "/notes", "Range: bytes=7-\r\n", 206, plain, "789", "Content-Range", "bytes 7-9/10"},
      {"GET", "/notes", "Range: bytes=-3\r\n", 206, plain, "789", "Content-Range", "bytes 7-9/10"},
      {"GET", "/notes", "Range: bytes=5-100\r\n", 206, plain, "56789", "Content-Range",
       "bytes 5-9/10"},
      {"GET", "/notes", "Range: bytes=10-\r\n", 416, plain, "invalid range: failed to overlap\n",
       "Content-Range", "bytes */10"},
      {"GET", "/notes", "Range: bytes=x-y\r\n", 416, plain, "invalid range\n"},
      // Several ranges are answered with the whole file.
      {"GET", "/notes", "Range: bytes=0-1,4-5\r\n", 200, plain, kText},
      // If-Range can never match without validators: the whole file.
      {"GET", "/notes", "Range: bytes=0-1\r\nIf-Range: \"x\"\r\n", 200, plain, kText},
  };
  // One connection carries all the cases, so an answer must also be framed correctly and leave the
  // connection open, the 404, 301 and 416 ones included; otherwise the next case gets no response.
  Client c(srv.port());
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.method + " " + tc.target + " " + tc.headers);
    auto resp = c.Request(tc.method, tc.target, tc.headers);
    // ASSERT leaves the whole test here, because the lines below dereference the optional.
    ASSERT_TRUE(resp);
    EXPECT_EQ(resp->status, tc.status);
    EXPECT_EQ(resp->Header("Content-Type"), tc.type);
    EXPECT_EQ(resp->body, tc.body);
    if (!tc.extra_name.empty()) {
      EXPECT_EQ(resp->Header(tc.extra_name), tc.extra_value);
    }
    // For a 206 the length is that of the part sent, not of the file: bytes 5-100 of "notes" give
    // Content-Length 5.
    if (tc.status == 200 || tc.status == 206) {
      EXPECT_EQ(resp->Header("Accept-Ranges"), "bytes");
      EXPECT_EQ(resp->Header("Content-Length"), std::to_string(tc.body.size()));
      // Has is used instead of comparing with "", so a header sent with an empty value would fail
      // too.
      EXPECT_FALSE(resp->Has("Last-Modified"));
      EXPECT_FALSE(resp->Has("ETag"));
      EXPECT_FALSE(resp->Has("Cache-Control"));
    }
  }

  // For HEAD the client's parser is told to expect no body. Body bytes sent by mistake would stay
  // in the connection and spoil the reading of the second HEAD below.
  auto head = c.Request("HEAD", "/app-config.js");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->Header("Content-Length"), std::to_string(kConfig.size()));
  EXPECT_EQ(head->body, "");
  auto head_page = c.Request("HEAD", "/somewhere/else");
  ASSERT_TRUE(head_page);
  EXPECT_EQ(head_page->Header("Content-Length"), std::to_string(kIndex.size()));
}

// With no root page there is nothing to fall back on, so an unknown name gets a real 404 while
// files in the tree are still served.
TEST(EmbeddedClientTest, TreeWithoutIndexAnswers404ForUnknownNames) {
  TestServer srv(ClientRouter(false));
  Client c(srv.port());
  auto missing = c.Request("GET", "/anything");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "404 page not found\n");
  auto file = c.Request("GET", "/app-config.js");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->status, 200);
}

// A tree whose script has both encoded forms, whose page has only a gzip one and whose notes
// have none; the forms are real, so a decoded answer must equal the file.
struct EncodedTree {
  std::string script;
  http::FileTree tree;
  std::vector<std::string> held;  // the bytes that the tree's views point into
};

// The script and the encoded bytes must be complete before the tree refers to them. The fixture
// lives on the heap, so handing it to the caller moves only the pointer and the strings keep their
// addresses.
std::unique_ptr<EncodedTree> MakeEncodedTree() {
  auto t = std::make_unique<EncodedTree>();
  // Every line starts with the 12 characters "console.log(", which is exactly what the bytes=0-11
  // case gets back.
  for (int i = 0; i < 200; ++i) t->script += "console.log(" + std::to_string(i) + ");\n";
  // Index 0 is the script in Brotli, 1 the script in gzip and 2 the page in gzip. The vector must
  // not be changed once the tree is filled, as that could move or free the bytes its views point
  // into.
  t->held = {testsupport::BrotliEncode(t->script), testsupport::GzipEncode(t->script),
             testsupport::GzipEncode(kIndex)};
  t->tree["assets/app.js"] = t->script;
  t->tree["assets/app.js.br"] = t->held[0];
  t->tree["assets/app.js.gz"] = t->held[1];
  t->tree["index.html"] = kIndex;
  t->tree["index.html.gz"] = t->held[2];
  t->tree["notes"] = kText;
  // Named like an encoded form, but of no file of the tree: a file of its own.
  t->tree["archive.gz"] = kBlob;
  return t;
}

TEST(EmbeddedClientTest, SendsTheEncodedFormThatTheRequestAccepts) {
  // Declared before the server, so it is destroyed after it: the TestServer destructor closes the
  // server and joins its thread while these bytes still exist.
  auto fixture = MakeEncodedTree();
  const std::string& js = fixture->script;
  auto router = std::make_shared<http::Router>();
  router->Handle("/", http::embeddedClientHandler(fixture->tree), {.run_inline = true});
  TestServer srv(router);
  const std::string js_type = "text/javascript; charset=utf-8";
  const std::string html = "text/html; charset=utf-8";
  // Hides the Case at namespace scope within this test. Here the body is compared after decoding,
  // so the table need not state any compressed bytes.
  struct Case {
    std::string method;
    std::string target;
    std::string headers;
    int status;
    std::string coding;  // the answer's Content-Encoding
    bool vary;           // "Vary: Accept-Encoding"
    std::string type;
    std::string decoded;  // the body once decoded (GET)
  };
  // Two rules run through the rows. Brotli wins over gzip when both are accepted, even if it is
  // listed last. Vary depends on whether the file has an encoded form, not on whether one was
  // sent: "/" with only br accepted gets plain bytes, yet still carries Vary.
  const std::vector<Case> cases = {
      {"GET", "/assets/app.js", "Accept-Encoding: gzip, deflate, br\r\n", 200, "br", true, js_type,
       js},
      {"GET", "/assets/app.js", "Accept-Encoding: gzip\r\n", 200, "gzip", true, js_type, js},
      {"GET", "/assets/app.js", "Accept-Encoding: br;q=0, gzip\r\n", 200, "gzip", true, js_type,
       js},
      {"GET", "/assets/app.js", "Accept-Encoding: identity\r\n", 200, "", true, js_type, js},
      {"GET", "/assets/app.js", "", 200, "", true, js_type, js},
      // The page, for its own path and for every path the client routes, has a gzip form only.
      {"GET", "/", "Accept-Encoding: br, gzip\r\n", 200, "gzip", true, html, kIndex},
      {"GET", "/apps/7", "Accept-Encoding: br, gzip\r\n", 200, "gzip", true, html, kIndex},
      {"GET", "/", "Accept-Encoding: br\r\n", 200, "", true, html, kIndex},
      // Files without forms are answered as before, without Vary.
      {"GET", "/notes", "Accept-Encoding: br, gzip\r\n", 200, "", false,
       "text/plain; charset=utf-8", kText},
      {"GET", "/archive.gz", "Accept-Encoding: gzip\r\n", 200, "", false,
       "application/octet-stream", kBlob},
      // An encoded form has no name of its own: its path gets the page like any unknown name.
      {"GET", "/assets/app.js.br", "", 200, "", true, html, kIndex},
      // A range request gets the file's own bytes, whatever it accepts.
      {"GET", "/assets/app.js", "Accept-Encoding: br\r\nRange: bytes=0-11\r\n", 206, "", true,
       js_type, js.substr(0, 12)},
      {"GET", "/assets/app.js", "Accept-Encoding: br\r\nRange: bytes=0-1,4-5\r\n", 200, "", true,
       js_type, js},
      {"GET", "/assets/app.js", "Accept-Encoding: gzip\r\nRange: bytes=0-1\r\nIf-Range: \"x\"\r\n",
       200, "", true, js_type, js},
      // Conditional requests are answered as before; the 304 still says what it varies on.
      {"GET", "/assets/app.js", "Accept-Encoding: br\r\nIf-None-Match: *\r\n", 304, "", true, "",
       ""},
  };
  Client c(srv.port());
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.method + " " + tc.target + " " + tc.headers);
    auto resp = c.Request(tc.method, tc.target, tc.headers);
    ASSERT_TRUE(resp);
    EXPECT_EQ(resp->status, tc.status);
    // An absent header reads as "", so an empty coding here means that the answer must not name an
    // encoding.
    EXPECT_EQ(resp->Header("Content-Encoding"), tc.coding);
    EXPECT_EQ(resp->Header("Vary"), tc.vary ? "Accept-Encoding" : "");
    EXPECT_EQ(resp->Header("Content-Type"), tc.type);
    EXPECT_EQ(testsupport::DecodeBody(tc.coding, resp->body), tc.decoded);
    EXPECT_FALSE(resp->Has("Cache-Control"));
    EXPECT_FALSE(resp->Has("ETag"));
    EXPECT_FALSE(resp->Has("Last-Modified"));
    if (tc.status == 200 || tc.status == 206) {
      // Measured on the body as received, before decoding: the length must be that of the encoded
      // form.
      EXPECT_EQ(resp->Header("Content-Length"), std::to_string(resp->body.size()));
      EXPECT_EQ(resp->Header("Accept-Ranges"), "bytes");
    }
  }

  // HEAD answers with the headers that GET would have, the encoded form's length included.
  auto get = c.Request("GET", "/assets/app.js", "Accept-Encoding: br\r\n");
  auto head = c.Request("HEAD", "/assets/app.js", "Accept-Encoding: br\r\n");
  ASSERT_TRUE(get);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->body, "");
  for (std::string_view name : {"Content-Encoding", "Content-Length", "Content-Type", "Vary"}) {
    EXPECT_EQ(head->Header(name), get->Header(name)) << name;
  }
  // Two missing headers would compare equal in the loop above, so the length is also tied to the
  // size of the Brotli form.
  EXPECT_EQ(head->Header("Content-Length"), std::to_string(fixture->held[0].size()));
}

// Served without the client handler, the same tree behaves differently: "/sub/" gives its own
// index instead of the root page, and "/assets/", a folder with files but no index, gives 404.
TEST(StaticFilesTest, FoldersServeTheirIndexAndAreNeverListed) {
  auto files = std::make_shared<http::StaticFiles>(TestTree(true));
  auto r = std::make_shared<http::Router>();
  // The lambda captures the shared_ptr by value, so the handler keeps the files alive for as long
  // as the router holds it.
  r->Handle("/", [files](http::ResponseWriter& w, http::Request& req) { files->ServeHTTP(w, req); },
            {.run_inline = true});
  TestServer srv(r);
  Client c(srv.port());
  auto sub = c.Request("GET", "/sub/");
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->status, 200);
  EXPECT_EQ(sub->body, "<p>sub</p>");
  auto no_slash = c.Request("GET", "/sub");
  ASSERT_TRUE(no_slash);
  EXPECT_EQ(no_slash->status, 301);
  // The redirect is relative: resolved against "/sub" it leads to "/sub/". The "./" expected
  // further down, resolved against "/sub/index.html", leads to the same folder.
  EXPECT_EQ(no_slash->Header("Location"), "sub/");
  auto unlisted = c.Request("GET", "/assets/");
  ASSERT_TRUE(unlisted);
  EXPECT_EQ(unlisted->status, 404);
  auto nested_index = c.Request("GET", "/sub/index.html");
  ASSERT_TRUE(nested_index);
  EXPECT_EQ(nested_index->status, 301);
  EXPECT_EQ(nested_index->Header("Location"), "./");
}

// The extension is matched without regard to case. A dot in a folder name does not count as one,
// and a name with no known extension gives "".
TEST(ContentTypeTest, ByExtensionThenSniffed) {
  EXPECT_EQ(http::TypeByExtension("a/B.HTML"), "text/html; charset=utf-8");
  EXPECT_EQ(http::TypeByExtension("x.woff2"), "font/woff2");
  EXPECT_EQ(http::TypeByExtension("x.webp"), "image/webp");
  EXPECT_EQ(http::TypeByExtension("x.ico"), "image/x-icon");
  EXPECT_EQ(http::TypeByExtension("x.json"), "application/json");
  EXPECT_EQ(http::TypeByExtension("dir.d/noext"), "");
  EXPECT_EQ(http::TypeByExtension("x.unknown"), "");

  // The pairs cover the edges of sniffing: leading spaces before markup, an XML prolog whose type
  // depends on whether an svg element follows, and empty data, which counts as text. The RIFF
  // sample needs its explicit length of 16 (four groups of 4 bytes) because its size field
  // consists of NULs.
  const std::vector<std::pair<std::string, std::string>> sniff = {
      {"  <!DOCTYPE html><html>", "text/html; charset=utf-8"},
      {"<p>hi</p>", "text/html; charset=utf-8"},
      {"<svg viewBox='0 0 1 1'></svg>", "image/svg+xml"},
      {"<?xml version=\"1.0\"?><svg/>", "image/svg+xml"},
      {"<?xml version=\"1.0\"?><feed/>", "text/xml; charset=utf-8"},
      {"\xFF\xD8\xFF\xE0 jpeg", "image/jpeg"},
      {"GIF89a....", "image/gif"},
      {std::string("RIFF\0\0\0\0WEBPVP8 ", 16), "image/webp"},
      {"%PDF-1.7", "application/pdf"},
      {kPng, "image/png"},
      {"plain words\n", "text/plain; charset=utf-8"},
      {"", "text/plain; charset=utf-8"},
      {kBlob, "application/octet-stream"},
  };
  for (const auto& [data, want] : sniff) {
    SCOPED_TRACE(data);
    EXPECT_EQ(http::DetectContentType(data), want);
  }
}

}  // namespace
