/*
 * Runs pairs of registered benchmarks in turn and prints the ratio of their median times. Compare
 * fills a process-wide list before main reads it; main then runs both sides of each selected pair
 * once per repetition. The Collector files each run's seconds or error under the benchmark's
 * function name, and the closing loop looks the two names up there, so they must match the
 * registered names exactly.
 */
#include "bench/bench_main.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace bench {
namespace {

constexpr int kMinReps = 3;
constexpr int kDefaultReps = 5;

struct Comparison {
  std::string name, numerator, denominator;
};
// A function-local static exists from its first use, so Compare can be called from static
// initializers in other source files.
std::vector<Comparison>& Comparisons() {
  static std::vector<Comparison> c;
  return c;
}

struct Figures {
  std::vector<double> seconds;  // real time per iteration of each run
  std::string error;            // the first error a run reported
};

// Collects the real time per iteration of every run and prints one raw line per run.
class Collector : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // Aggregate rows such as means are left out, or they would count as extra runs in the
      // median.
      if (r.run_type != Run::RT_Iteration) continue;
      Figures& f = figures[r.run_name.function_name];
      if (r.error_occurred) {
        // Only the first error is kept, and one error is enough for Problem to refuse the ratio.
        if (f.error.empty()) f.error = r.error_message.empty() ? "error" : r.error_message;
        std::printf("run %s error: %s\n", r.run_name.function_name.c_str(), f.error.c_str());
        continue;
      }
      if (r.iterations == 0) continue;
      double s = r.real_accumulated_time / static_cast<double>(r.iterations);
      f.seconds.push_back(s);
      std::printf("run %s %.3f us/op (%lld iterations)\n", r.run_name.function_name.c_str(),
                  s * 1e6, static_cast<long long>(r.iterations));
    }
    std::fflush(stdout);
  }
  std::map<std::string, Figures> figures;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  // An even count takes the mean of the middle two: 1, 2, 4, 9 gives 3. The vector must not be
  // empty, which Problem ensures before main calls this.
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int Repetitions() {
  const char* env = std::getenv("BENCH_REPS");
  int reps = env ? std::atoi(env) : kDefaultReps;
  // BENCH_REPS=1 becomes 3, and text that is no number reads as 0 and becomes 3 too.
  return std::max(reps, kMinReps);
}

// Empty when both sides have enough clean runs; else why not.
std::string Problem(const Figures* f, const std::string& bench) {
  if (!f) return bench + " did not run";
  if (!f->error.empty()) return bench + ": " + f->error;
  if (static_cast<int>(f->seconds.size()) < kMinReps) return bench + " ran too few times";
  return "";
}

}  // namespace

void Compare(std::string name, std::string numerator, std::string denominator) {
  Comparisons().push_back({std::move(name), std::move(numerator), std::move(denominator)});
}

}  // namespace bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  bench::Collector collector;
  const int reps = bench::Repetitions();
  // BENCH_ONLY picks the comparisons whose name holds that text (for profiling one of them).
  std::vector<bench::Comparison> comparisons;
  const char* only = std::getenv("BENCH_ONLY");
  for (const auto& c : bench::Comparisons()) {
    if (!only || c.name.find(only) != std::string::npos) comparisons.push_back(c);
  }
  for (int rep = 0; rep < reps; ++rep) {
    for (size_t k = 0; k < comparisons.size(); ++k) {
      const auto& c = comparisons[k];
      // In repetition 0 pair 0 starts with its numerator and pair 1 with its denominator;
      // repetition 1 swaps both. Slow drift of the machine then weighs on both sides alike.
      bool flip = (rep + k) % 2 == 1;  // each side goes first every other time
      for (const std::string* b :
           {flip ? &c.denominator : &c.numerator, flip ? &c.numerator : &c.denominator}) {
        // The name may be followed by a slash because the library appends arguments and settings
        // to it, as in "/iterations:5". The anchors keep a name from also selecting longer names
        // that contain it.
        if (benchmark::RunSpecifiedBenchmarks(&collector, "^" + *b + "(/|$)") == 0) {
          collector.figures[*b].error = "no benchmark of that name";
        }
      }
    }
  }
  int failed = 0;
  std::printf("\n");
  for (const auto& c : comparisons) {
    auto find = [&](const std::string& n) -> const bench::Figures* {
      // A lookup by find adds no entry, so a benchmark that never reported stays distinct from one
      // without clean runs.
      auto it = collector.figures.find(n);
      return it == collector.figures.end() ? nullptr : &it->second;
    };
    const bench::Figures* a = find(c.numerator);
    const bench::Figures* b = find(c.denominator);
    std::string problem = bench::Problem(a, c.numerator);
    if (problem.empty()) problem = bench::Problem(b, c.denominator);
    if (!problem.empty()) {
      std::printf("FAILED %s: %s\n", c.name.c_str(), problem.c_str());
      ++failed;
      continue;
    }
    double ma = bench::Median(a->seconds), mb = bench::Median(b->seconds);
    std::printf("BENCH %s ratio=%.3f better=lower\n", c.name.c_str(), ma / mb);
    std::printf("%s: %s median %.3f us, %s median %.3f us (%zu and %zu interleaved runs)\n",
                c.name.c_str(), c.numerator.c_str(), ma * 1e6, c.denominator.c_str(), mb * 1e6,
                a->seconds.size(), b->seconds.size());
  }
  benchmark::Shutdown();
  return failed ? 1 : 0;
}
