/*
 * Loads one JSON case table from the source tree and reports a bad file as a test failure while
 * still returning an array.
 */
#include "support/shared_cases.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

boost::json::array SharedCases(std::string_view file) {
  const char* root = std::getenv("STORE_SOURCE_DIR");
  // Without STORE_SOURCE_DIR the path is relative to the working directory.
  std::string path = std::string(root ? root : ".") + "/web/src/rules/cases/" + std::string(file);
  std::ifstream in(path);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path << " (STORE_SOURCE_DIR names the source tree)";
    return {};
  }
  std::ostringstream text;
  text << in.rdbuf();
  boost::system::error_code ec;
  boost::json::value doc = boost::json::parse(text.str(), ec);
  // The order matters: at("cases") would throw on a non-object or a missing key.
  if (ec || !doc.is_object() || !doc.as_object().contains("cases") || !doc.at("cases").is_array()) {
    ADD_FAILURE() << path << " holds no \"cases\" array";
    return {};
  }
  return doc.at("cases").as_array();
}

}  // namespace testsupport
