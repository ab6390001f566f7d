/*
 * Turns instants into civil dates and RFC 3339 text and back, and reads the process clock. Both
 * directions of the calendar arithmetic count in years that start in March and divide with
 * FloorDiv, so instants before 1970 work like later ones. Formatting goes through ToCivil at the
 * value's own offset, while parsing checks the date with std::chrono and subtracts the offset to
 * get UTC seconds. The current time comes from WallNow, which shares one mutex-guarded replacement
 * function with SetClockForTesting.
 */
#include "base/time.hpp"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace base {
namespace {

const std::chrono::steady_clock::time_point kProcessStart = std::chrono::steady_clock::now();

std::mutex& ClockMu() {
  static std::mutex mu;
  return mu;
}
std::function<std::chrono::system_clock::time_point()>& ClockFn() {
  static std::function<std::chrono::system_clock::time_point()> fn;
  return fn;
}

// A replacement clock runs while the mutex is held, so it must not itself call Now(), NowUnix() or
// SetClockForTesting(): the mutex is not recursive.
std::chrono::system_clock::time_point WallNow() {
  std::lock_guard lock(ClockMu());
  if (ClockFn()) return ClockFn()();
  return std::chrono::system_clock::now();
}

void LocalZone(int64_t sec, int32_t& offset, std::string& zone) {
  time_t t = static_cast<time_t>(sec);
  struct tm tm {};
  // When the system cannot convert the time, the result is plain UTC rather than an error.
  if (localtime_r(&t, &tm) == nullptr) {
    offset = 0;
    zone = "UTC";
    return;
  }
  offset = static_cast<int32_t>(tm.tm_gmtoff);
  zone = tm.tm_zone ? tm.tm_zone : "";
}

// Division rounded down instead of toward zero; b must not be 0. FloorDiv(-1, 86400) is 0 - 1 =
// -1, which puts the last second before 1970 on day -1.
int64_t FloorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

CivilTime ToCivil(int64_t sec, int32_t offset) {
  int64_t local = sec + offset;
  int64_t days = FloorDiv(local, 86400);
  int64_t rem = local - days * 86400;
  // Days since 1970-01-01 to civil date (Howard Hinnant's algorithm).
  int64_t z = days + 719468;
  // z counts days from March 1 of year 0, so a leap day comes last in its year. Day 0 gives z =
  // 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10: January 1 of a year 1969 that began in
  // March, which the step for m <= 2 turns into 1970.
  int64_t era = FloorDiv(z, 146097);
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  CivilTime c{};
  c.year = y;
  c.month = static_cast<int>(m);
  c.day = static_cast<int>(d);
  c.hour = static_cast<int>(rem / 3600);
  c.minute = static_cast<int>(rem % 3600 / 60);
  c.second = static_cast<int>(rem % 60);
  // January 1, 1970 was a Thursday, hence the 4; rounding down keeps the result in 0..6 for
  // earlier days too.
  int64_t wd = FloorDiv(days + 4, 7);
  c.weekday = static_cast<int>(days + 4 - wd * 7);  // 0 = Sunday
  return c;
}

// Nothing is checked: day and time fields are simply added, so values past their range roll over,
// and February 30, 2023 gives March 2. The month must be 1 to 12.
int64_t FromCivil(int64_t year, int month, int day, int hour, int minute, int second) {
  int64_t y = year - (month <= 2 ? 1 : 0);
  int64_t era = FloorDiv(y, 400);
  int64_t yoe = y - era * 400;
  int64_t mp = month > 2 ? month - 3 : month + 9;
  int64_t doy = (153 * mp + 2) / 5 + day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  int64_t days = era * 146097 + doe - 719468;
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

Time Time::UTC() const {
  Time t = *this;
  t.offset = 0;
  t.zone = "UTC";
  t.mono_ns.reset();
  return t;
}

Time Time::Local() const {
  Time t = *this;
  LocalZone(sec, t.offset, t.zone);
  t.mono_ns.reset();
  return t;
}

Time Time::Add(std::chrono::nanoseconds d) const {
  Time t = *this;
  // The remainder has the sign of d, so total lies between -999999999 and 1999999998 and one carry
  // is enough. Adding -500 ms to nsec 200000000 gives -300000000, which becomes 700000000 with one
  // second less.
  int64_t total = static_cast<int64_t>(nsec) + d.count() % 1000000000LL;
  t.sec += d.count() / 1000000000LL;
  if (total < 0) {
    total += 1000000000LL;
    t.sec -= 1;
  } else if (total >= 1000000000LL) {
    total -= 1000000000LL;
    t.sec += 1;
  }
  t.nsec = static_cast<int32_t>(total);
  if (t.mono_ns) *t.mono_ns += d.count();
  return t;
}

Time Time::FromUnix(int64_t sec, int32_t nsec) {
  return Time{sec, nsec, 0, "UTC", std::nullopt};
}

Time Time::FromUnixLocal(int64_t sec, int32_t nsec) {
  Time t{sec, nsec, 0, "UTC", std::nullopt};
  LocalZone(sec, t.offset, t.zone);
  return t;
}

std::string FormatRFC3339Nano(const Time& t) {
  CivilTime c = ToCivil(t.sec, t.offset);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d:%02d:%02d",
                        static_cast<long long>(c.year), c.month, c.day, c.hour, c.minute, c.second);
  std::string out(buf, static_cast<size_t>(n));
  if (t.nsec) {
    // nsec is not 0 here, so stripping zeros stops at a digit: 120000000 becomes ".12".
    std::snprintf(buf, sizeof buf, ".%09d", t.nsec);
    std::string frac(buf);
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
  if (t.offset == 0) {
    out += 'Z';
  } else {
    int off = t.offset < 0 ? -t.offset : t.offset;
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", t.offset < 0 ? '-' : '+', off / 3600,
                  off % 3600 / 60);
    out += buf;
  }
  return out;
}

std::optional<Time> ParseRFC3339(std::string_view s) {
  auto digits = [&](size_t pos, size_t n, int& v) {
    if (pos + n > s.size()) return false;
    v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      v = v * 10 + (s[i] - '0');
    }
    return true;
  };
  int y, mo, d, h, mi, se;
  // The first digits call and the size test come before any direct index into s; 20 is the 19
  // characters up to the seconds plus at least a zone letter.
  if (!digits(0, 4, y) || s.size() < 20 || s[4] != '-' || !digits(5, 2, mo) || s[7] != '-' ||
      !digits(8, 2, d) || (s[10] != 'T' && s[10] != 't') || !digits(11, 2, h) || s[13] != ':' ||
      !digits(14, 2, mi) || s[16] != ':' || !digits(17, 2, se)) {
    return std::nullopt;
  }
  size_t pos = 19;
  int32_t nsec = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    int count = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits past the ninth are read but dropped, without rounding; shorter fractions are padded
      // below, so ".5" becomes 500000000.
      if (count < 9) nsec = nsec * 10 + (s[pos] - '0');
      ++count;
      ++pos;
    }
    if (count == 0) return std::nullopt;
    for (int i = count; i < 9; ++i) nsec *= 10;
  }
  int32_t offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!digits(pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !digits(pos + 4, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  // A date that the calendar has and a time of day that a clock shows; nothing rolls over.
  const std::chrono::year_month_day date{std::chrono::year(y),
                                         std::chrono::month(static_cast<unsigned>(mo)),
                                         std::chrono::day(static_cast<unsigned>(d))};
  if (pos != s.size() || !date.ok() || h > 23 || mi > 59 || se > 59) return std::nullopt;
  const int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  Time t;
  t.sec = days * 86400 + h * 3600 + mi * 60 + se - offset;
  // Only instants of the years 1 to 9999 in UTC: the stored and written forms have four-digit
  // years, and "0000-01-01T00:00:00+14:00" would otherwise become year -1.
  if (t.sec < Time::kZeroSec || t.sec > Time::kMaxSec) return std::nullopt;
  t.nsec = nsec;
  t.offset = offset;
  t.zone = offset == 0 ? "UTC" : "";
  return t;
}

Time Now() {
  auto wall = WallNow();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wall.time_since_epoch()).count();
  Time t;
  // Rounding down keeps nsec in 0..999999999 even when the clock stands before 1970.
  t.sec = FloorDiv(ns, 1000000000LL);
  t.nsec = static_cast<int32_t>(ns - t.sec * 1000000000LL);
  LocalZone(t.sec, t.offset, t.zone);
  // The monotonic part comes from the steady clock even when a test has replaced the wall clock.
  t.mono_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::steady_clock::now() - kProcessStart)
                  .count();
  return t;
}

int64_t NowUnix() {
  auto wall = WallNow();
  return std::chrono::duration_cast<std::chrono::seconds>(wall.time_since_epoch()).count();
}

void SetClockForTesting(std::function<std::chrono::system_clock::time_point()> fn) {
  std::lock_guard lock(ClockMu());
  ClockFn() = std::move(fn);
}

}  // namespace base
