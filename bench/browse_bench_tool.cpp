// The measuring side of the browsing benchmarks (scripts/bench-browse).
//   bench_browse_tool baseline <database file> <user> <term> <page> <page size> <n>
//       the statements of one apps-list request (count, page, sources of the page) on SQLite's
//       C API over the service's database file, prepared once, each request's three statements
//       run n times after one warm-up, on one connection with the service's pragmas and a page
//       cache that holds the whole table (64 MiB), as its experts would give it. Prints
//       "median_ms=<one request> total=<count>".
//   bench_browse_tool http <url> <user> <n>
//       n GETs of the URL on one kept-alive connection after one warm-up, as the user
//       ("x-vq-user-id"); every answer must be 200. Each GET adds a query parameter of its own
//       ("&run=<pid>.<i>"), which the answer ignores: the service answers each from the database,
//       not from the answers it keeps. Prints "median_ms=<one request>".
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "base/try.hpp"
#include "bench/browse_statements.hpp"
#include "ent/driver.hpp"
#include "httpclient/client.hpp"
#include "sqlite/pool.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <class F>
base::Result<double> MedianMs(int n, F&& once) {
  TRY(once());  // warm-up
  std::vector<double> ms;
  for (int i = 0; i < n; ++i) {
    auto start = Clock::now();
    TRY(once());
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return Median(std::move(ms));
}

int Baseline(const std::string& path, const std::string& user, const std::string& term,
             int64_t page, int64_t page_size, int n) {
  sqlite::PoolOptions opts;
  opts.uri = "file:" + path;
  opts.pragmas = {"busy_timeout(10000)", "foreign_keys(1)", "journal_mode(WAL)",
                  "synchronous(NORMAL)", "cache_size(-65536)"};
  auto pool = sqlite::Pool::Create(opts);
  int64_t total = 0;
  auto median = [&]() -> base::Result<double> {
    auto lease = TRY(pool->Acquire(base::Context::Background()));
    TRY(ent::RegisterFunctions(*lease));
    bench::RawBrowser b(lease->raw(), user, term, page_size, (page - 1) * page_size);
    TRY(b.Prepare());
    return MedianMs(n, [&]() -> base::Status {
      bench::BrowsePage p = TRY(b.Browse());
      total = p.total;
      return base::Ok();
    });
  }();
  (void)pool->Close();
  if (!median) {
    std::cerr << median.error().message() << "\n";
    return 1;
  }
  std::printf("median_ms=%.3f total=%lld\n", *median, static_cast<long long>(total));
  return 0;
}

int HTTP(const std::string& url, const std::string& user, int n) {
  httpclient::ClientOptions o;
  o.timeout = std::chrono::seconds(30);
  httpclient::Client client(o);
  httpclient::Request req;
  req.method = "GET";
  req.headers = {{"x-vq-user-id", user}};
  int run = 0;
  auto median = MedianMs(n, [&]() -> base::Status {
    req.url = url + (url.find('?') == std::string::npos ? "?" : "&") +
              "run=" + std::to_string(getpid()) + "." + std::to_string(++run);
    auto r = TRY(client.Fetch(base::Context::Background(), req, 64 << 20));
    if (r.status != 200) {
      return base::Fail(base::ErrorKind::Unknown,
                        "answer " + std::to_string(r.status) + ": " + r.body.substr(0, 200));
    }
    return base::Ok();
  });
  if (!median) {
    std::cerr << median.error().message() << "\n";
    return 1;
  }
  std::printf("median_ms=%.3f\n", *median);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 7 && a[0] == "baseline") {
    return Baseline(a[1], a[2], a[3], std::stoll(a[4]), std::stoll(a[5]), std::stoi(a[6]));
  }
  if (a.size() == 4 && a[0] == "http") return HTTP(a[1], a[2], std::stoi(a[3]));
  std::cerr << "usage: bench_browse_tool baseline <db> <user> <term> <page> <page size> <n> | "
               "http <url> <user> <n>\n";
  return 2;
}
