#include "webclient/tree.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/body_encoding.hpp"

namespace {

namespace fs = std::filesystem;

fs::path DistDir() {
  const char* dist = std::getenv("STORE_WEB_DIST");
  return fs::path(dist ? dist : "web-dist");
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(TreeTest, HoldsEveryFileOfTheBuiltClientByteForByte) {
  const http::FileTree& tree = webclient::Tree();
  size_t on_disk = 0;
  for (const auto& entry : fs::recursive_directory_iterator(DistDir())) {
    if (!entry.is_regular_file()) continue;
    ++on_disk;
    std::string rel = fs::relative(entry.path(), DistDir()).generic_string();
    SCOPED_TRACE(rel);
    auto it = tree.find(rel);
    ASSERT_NE(it, tree.end());
    EXPECT_EQ(it->second, ReadFile(entry.path()));
  }
  EXPECT_EQ(tree.size(), on_disk);
  EXPECT_TRUE(tree.contains("index.html"));
  EXPECT_TRUE(tree.contains("app-config.js"));
}

// Every script, style sheet and page is built with a Brotli and a gzip form that decode to it
// (a form is left out only where it would not be smaller); no other file has one.
TEST(TreeTest, ScriptsStylesAndThePageHaveEncodedFormsThatDecodeToThem) {
  const http::FileTree& tree = webclient::Tree();
  size_t with_forms = 0;
  for (const auto& [name, data] : tree) {
    if (name.ends_with(".br") || name.ends_with(".gz")) {
      std::string stem = name.substr(0, name.size() - 3);
      EXPECT_TRUE(tree.contains(stem)) << name << " is the form of no file";
      continue;
    }
    bool compressible = name.ends_with(".js") || name.ends_with(".css") || name.ends_with(".html");
    for (const auto& [suffix, coding] : {std::pair{".br", "br"}, std::pair{".gz", "gzip"}}) {
      SCOPED_TRACE(name + suffix);
      auto form = tree.find(name + suffix);
      if (!compressible) {
        EXPECT_EQ(form, tree.end());
        continue;
      }
      // Files of a few hundred bytes and more always shrink.
      if (form == tree.end()) {
        EXPECT_LT(data.size(), 256u);
        continue;
      }
      ++with_forms;
      EXPECT_LT(form->second.size(), data.size());
      EXPECT_EQ(testsupport::DecodeBody(coding, form->second), data);
    }
  }
  EXPECT_TRUE(tree.contains("index.html.br"));
  EXPECT_TRUE(tree.contains("index.html.gz"));
  EXPECT_GT(with_forms, 20u);
}

TEST(TreeTest, ConfigurationScriptSelectsClientMode) {
  const http::FileTree& tree = webclient::Tree();
  auto it = tree.find("app-config.js");
  ASSERT_NE(it, tree.end());
  std::string_view js = it->second;
  EXPECT_TRUE(js.starts_with("window.NIMBRO_APPSTORE_CONFIG = {"));
  EXPECT_NE(js.find("apiBaseURL: \"\""), std::string_view::npos);
  EXPECT_NE(js.find("appVersion: \"0.1.31\""), std::string_view::npos);
  auto index = tree.find("index.html");
  ASSERT_NE(index, tree.end());
  // The configuration script loads before anything else of the page.
  size_t config = index->second.find("src=\"/app-config.js\"");
  ASSERT_NE(config, std::string_view::npos);
  EXPECT_EQ(index->second.find("<script"), index->second.rfind("<script", config));
}

}  // namespace
