// Wall-clock instants with their zone, and the process clock that tests can replace.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace base {

// One instant with the zone it is shown in. `mono_ns` is set only on a reading of the clock: the
// nanoseconds elapsed since the process started.
struct Time {
  int64_t sec = 0;     // seconds since 1970-01-01 00:00 UTC
  int32_t nsec = 0;    // 0..999999999
  int32_t offset = 0;  // seconds east of UTC
  std::string zone = "UTC";
  std::optional<int64_t> mono_ns;

  bool IsZero() const { return sec == kZeroSec && nsec == 0; }
  // Same instant, whatever the zones.
  bool Equal(const Time& o) const { return sec == o.sec && nsec == o.nsec; }
  bool Before(const Time& o) const { return sec < o.sec || (sec == o.sec && nsec < o.nsec); }
  bool After(const Time& o) const { return o.Before(*this); }
  int64_t UnixNano() const { return sec * 1000000000LL + nsec; }

  Time UTC() const;
  Time Local() const;
  Time WithoutMonotonic() const {
    Time t = *this;
    t.mono_ns.reset();
    return t;
  }
  Time Add(std::chrono::nanoseconds d) const;

  // The zero time: year 1, January 1, 00:00:00 UTC.
  static constexpr int64_t kZeroSec = -62135596800LL;
  // The last second of year 9999 UTC.
  static constexpr int64_t kMaxSec = 253402300799LL;
  static Time Zero() { return Time{kZeroSec, 0, 0, "UTC", std::nullopt}; }
  static Time FromUnix(int64_t sec, int32_t nsec = 0);
  static Time FromUnixLocal(int64_t sec, int32_t nsec = 0);
};

inline bool operator==(const Time& a, const Time& b) {
  return a.Equal(b);
}

// Civil fields of an instant shown at an offset.
struct CivilTime {
  int64_t year;
  int month, day, hour, minute, second, weekday, yday;
};
CivilTime ToCivil(int64_t sec, int32_t offset);
// Seconds since 1970 of a civil time at UTC.
int64_t FromCivil(int64_t year, int month, int day, int hour, int minute, int second);

// "2006-01-02T15:04:05.999999999Z07:00": the form of every time text in JSON answers.
std::string FormatRFC3339Nano(const Time& t);
// An RFC 3339 date-time with a zone ("Z" or a numeric offset) and optional fractions of a second.
// Dates the calendar lacks (February 30, February 29 of a common year) and times a clock never
// shows (hour 24, minute or second 60) are refused, never rolled over into the next day; so is
// an instant outside the years 1 to 9999 once in UTC.
std::optional<Time> ParseRFC3339(std::string_view s);

// The process clock. Now() reads the wall clock in the local zone with a monotonic reading.
Time Now();
// Seconds since 1970 (whole seconds, UTC).
int64_t NowUnix();
// Tests may replace the wall clock; nullptr restores the real one.
void SetClockForTesting(std::function<std::chrono::system_clock::time_point()> fn);

}  // namespace base
