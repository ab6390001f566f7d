// The sentinel results of the server and its listeners.
#pragma once

#include <string_view>

#include "base/error.hpp"

namespace http {

// What Serve returns after Shutdown or Close: "http: Server closed".
base::Error ServerClosedError();
bool IsServerClosed(const base::Error& e);

// A listener or connection used after it was closed: "<op>: use of closed network connection".
base::Error NetClosedError(std::string_view op);
bool IsNetClosed(const base::Error& e);

}  // namespace http
