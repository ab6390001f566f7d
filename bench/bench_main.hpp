// Shared main of the benchmark binaries. Each comparison names two registered benchmarks, the
// entity layer's way and the baseline's; the main runs them in alternation (A B, then B A, ...)
// for several repetitions, prints the raw figure of every run, and then one line per comparison:
//   BENCH <name> ratio=<median time of A / median time of B> better=lower
// A benchmark that reports an error (state.SkipWithError) or runs fewer than three times gives
// no ratio: its comparison prints "FAILED <name>: <error>" and the binary exits non-zero.
// BENCH_REPS in the environment sets the number of repetitions (at least 3, default 5);
// BENCH_ONLY=<text> runs only the comparisons whose name holds the text.
#pragma once

#include <string>

namespace bench {

// Registers a comparison of two benchmarks by their registered names.
void Compare(std::string name, std::string numerator, std::string denominator);

}  // namespace bench
