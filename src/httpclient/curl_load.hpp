// Loading libcurl, which the outbound client opens on its first request (curl_lazy.cpp).
#pragma once

#include <string>

#include "base/error.hpp"

namespace httpclient {

// Loads libcurl once; its failure ("libcurl could not be loaded: ...") is logged once and
// returned to every later call, so that outbound requests fail instead of the process.
base::Status curlLoaded();

// Names the library to load in place of "libcurl.so.4". Takes effect only before the first load
// (tests use it to see a library that is missing).
void setCurlLibraryName(std::string name);

}  // namespace httpclient
