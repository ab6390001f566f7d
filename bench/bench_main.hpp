// Shared main for the benchmark binaries: runs Google Benchmark, then prints one
// "BENCH <name> ratio=<x>" line per registered comparison (mean real time of a over b).
#pragma once

#include <string>

namespace bench {

// Registers a comparison printed after the run.
void Compare(std::string name, std::string numerator, std::string denominator);

}  // namespace bench
