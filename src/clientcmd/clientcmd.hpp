// The run frame: binds the process to SIGINT/SIGTERM, loads and validates the configuration,
// builds the service and serves it until a signal comes, then shuts down in order.
#pragma once

#include <functional>

#include "base/context.hpp"
#include "base/error.hpp"

namespace clientcmd {

// The whole life of the service; returns the final error.
base::Status Run(const base::Context& ctx);

// The run step that Execute calls (Run; tests may replace it).
extern std::function<base::Status(const base::Context&)> runStep;

// Runs the service and returns the process exit code: 0, or 1 after logging
// "Store client stopped: <error>".
int Execute();

}  // namespace clientcmd
