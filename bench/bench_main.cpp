#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_main.hpp"

namespace bench {
namespace {

struct Comparison {
  std::string name, numerator, denominator;
};
std::vector<Comparison>& Comparisons() {
  static std::vector<Comparison> c;
  return c;
}

// Keeps the real time per iteration of every run, by benchmark name, and shows the usual table.
class Collector : public benchmark::ConsoleReporter {
 public:
  Collector() : ConsoleReporter(OO_Tabular) {}  // plain text: the lines are read by scripts
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
      times[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

void Compare(std::string name, std::string numerator, std::string denominator) {
  Comparisons().push_back({std::move(name), std::move(numerator), std::move(denominator)});
}

}  // namespace bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  for (const auto& c : bench::Comparisons()) {
    auto a = collector.times.find(c.numerator);
    auto b = collector.times.find(c.denominator);
    if (a == collector.times.end() || b == collector.times.end() || b->second <= 0) continue;
    std::printf("BENCH %s ratio=%.3f\n", c.name.c_str(), a->second / b->second);
  }
  benchmark::Shutdown();
  return 0;
}
