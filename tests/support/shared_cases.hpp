// Tables of cases that the service's tests and the web client's Vitest tables share: JSON files
// under web/src/rules/cases of the source tree that the test run names in STORE_SOURCE_DIR.
#pragma once

#include <boost/json/value.hpp>
#include <string_view>

namespace testsupport {

// The file's "cases" array; fails the calling test (and gives an empty array) when the file is
// missing or is not such a document.
boost::json::array SharedCases(std::string_view file);

}  // namespace testsupport
