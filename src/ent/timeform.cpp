/*
 * Writes times as text and reads them back. ParseTime tries one strict grammar per form, starting
 * with the form the caller's hint names, and stores the form that matched in the hint for the next
 * row. Every form must account for the whole text, apart from the "m=" part and a final Z that
 * ParseTime cuts off itself. A time is held as UTC seconds with its offset beside them, so parsing
 * subtracts the offset and formatting applies it again.
 */
#include "ent/timeform.hpp"

#include <chrono>

#include "base/strings.hpp"

namespace ent {
namespace {

// Expects v in 0 to 99; other values would give characters that are not digits.
void Append2(std::string& out, int v) {
  out += static_cast<char>('0' + v / 10);
  out += static_cast<char>('0' + v % 10);
}

std::string OffsetText(int32_t offset) {
  std::string out;
  out += offset < 0 ? '-' : '+';
  // The sign is taken off first so that hours and minutes come out positive: -12600 gives "-0330".
  int off = offset < 0 ? -offset : offset;
  Append2(out, off / 3600);
  Append2(out, off % 3600 / 60);
  return out;
}

// A small cursor over the text being parsed.
struct Cursor {
  std::string_view s;
  size_t pos = 0;
  // Moves `pos` only if all n characters are digits; on failure v may already hold a partial
  // number.
  bool Digits(size_t n, int& v) {
    if (pos + n > s.size()) return false;
    v = 0;
    for (size_t i = 0; i < n; ++i) {
      char c = s[pos + i];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    pos += n;
    return true;
  }
  bool Lit(char c) {
    if (pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  bool AtEnd() const { return pos == s.size(); }
  // Optional ".d{1,9}".
  bool Fraction(int32_t& nsec) {
    nsec = 0;
    if (pos >= s.size() || s[pos] != '.') return true;
    size_t start = ++pos;
    // Stops after nine digits; a tenth stays in the text and makes the caller's next check fail.
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && pos - start < 9) {
      nsec = nsec * 10 + (s[pos] - '0');
      ++pos;
    }
    size_t n = pos - start;
    if (n == 0) return false;
    // Scales to nanoseconds: ".25" reads as 25 with n = 2, and seven steps make it 250000000.
    for (size_t i = n; i < 9; ++i) nsec *= 10;
    return true;
  }
};

// Knows month lengths and leap years: 2024-02-29 passes, 2023-02-29 does not.
bool ValidDate(int y, int mo, int d) {
  return std::chrono::year_month_day(std::chrono::year(y),
                                     std::chrono::month(static_cast<unsigned>(mo)),
                                     std::chrono::day(static_cast<unsigned>(d)))
      .ok();
}

struct Civil {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
  int32_t nsec = 0;
};

bool ParseDate(Cursor& c, Civil& t) {
  return c.Digits(4, t.y) && c.Lit('-') && c.Digits(2, t.mo) && c.Lit('-') && c.Digits(2, t.d) &&
         ValidDate(t.y, t.mo, t.d);
}

bool ParseClock(Cursor& c, Civil& t, bool seconds) {
  if (!c.Digits(2, t.h) || !c.Lit(':') || !c.Digits(2, t.mi)) return false;
  if (seconds) {
    if (!c.Lit(':') || !c.Digits(2, t.se) || !c.Fraction(t.nsec)) return false;
  } else if (!c.Fraction(t.nsec)) {
    return false;
  }
  // Two digits reach up to 99, so the ranges are checked here; 24:00 and a leap second of 60 are
  // refused.
  return t.h < 24 && t.mi < 60 && t.se < 60;
}

base::Time Make(const Civil& t, int32_t offset, std::string zone) {
  base::Time out;
  // The fields are local clock time: 12:00 with offset 7200 is stored as 10:00 UTC.
  out.sec = base::FromCivil(t.y, t.mo, t.d, t.h, t.mi, t.se) - offset;
  out.nsec = t.nsec;
  out.offset = offset;
  out.zone = std::move(zone);
  return out;
}

// "2006-01-02 15:04:05.999999999 -0700 MST"
std::optional<base::Time> ParseStored(std::string_view s) {
  Cursor c{s};
  Civil t;
  if (!ParseDate(c, t) || !c.Lit(' ') || !ParseClock(c, t, true) || !c.Lit(' ')) return {};
  char sign = c.pos < s.size() ? s[c.pos] : 0;
  if (sign != '+' && sign != '-') return {};
  ++c.pos;
  int oh, om;
  if (!c.Digits(2, oh) || !c.Digits(2, om) || om > 59) return {};
  int32_t offset = (oh * 3600 + om * 60) * (sign == '-' ? -1 : 1);
  if (!c.Lit(' ')) return {};
  // Takes all that is left, so no end check is needed. It may be a name such as CET or, where
  // FormatTime had no name, the offset again, such as +0200.
  std::string_view zone = s.substr(c.pos);
  if (zone.empty()) return {};
  for (char ch : zone) {
    bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
              ch == '+' || ch == '-';
    if (!ok) return {};
  }
  return Make(t, offset, std::string(zone));
}

// `form` decides the separator, whether seconds are expected and whether an offset must follow.
// Forms without an offset are read as UTC.
std::optional<base::Time> ParseAlt(std::string_view s, TimeForm form) {
  Cursor c{s};
  Civil t;
  if (!ParseDate(c, t)) return {};
  if (form == TimeForm::DateOnly) {
    if (!c.AtEnd()) return {};
    return Make(t, 0, "UTC");
  }
  bool tee =
      form == TimeForm::OffsetColonT || form == TimeForm::NoOffsetT || form == TimeForm::MinutesT;
  if (!c.Lit(tee ? 'T' : ' ')) return {};
  bool minutes = form == TimeForm::Minutes || form == TimeForm::MinutesT;
  if (!ParseClock(c, t, !minutes)) return {};
  if (form == TimeForm::OffsetColon || form == TimeForm::OffsetColonT) {
    char sign = c.pos < s.size() ? s[c.pos] : 0;
    if (sign != '+' && sign != '-') return {};
    ++c.pos;
    int oh, om;
    if (!c.Digits(2, oh) || !c.Lit(':') || !c.Digits(2, om) || om > 59 || !c.AtEnd()) return {};
    int32_t offset = (oh * 3600 + om * 60) * (sign == '-' ? -1 : 1);
    // Other offsets get no zone name; FormatTime then writes the offset in its place.
    return Make(t, offset, offset == 0 ? "UTC" : "");
  }
  if (!c.AtEnd()) return {};
  return Make(t, 0, "UTC");
}

// A text fits at most one of these forms, so their order affects speed, not the result. Stored is
// absent because ParseTime tries it separately.
constexpr TimeForm kAltForms[] = {TimeForm::OffsetColon, TimeForm::OffsetColonT, TimeForm::NoOffset,
                                  TimeForm::NoOffsetT,   TimeForm::Minutes,      TimeForm::MinutesT,
                                  TimeForm::DateOnly};

// Appends v in decimal, at least `width` digits (zero-padded).
void AppendNum(std::string& out, int64_t v, int width) {
  // Digits are gathered last to first and written out in reverse. An int64_t needs at most 19;
  // `width` must not exceed the buffer.
  char buf[24];
  int n = 0;
  // Adding 1 before negating avoids overflow for the smallest int64_t, which has no positive
  // counterpart.
  uint64_t u = v < 0 ? static_cast<uint64_t>(-(v + 1)) + 1 : static_cast<uint64_t>(v);
  do {
    buf[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  while (n < width) buf[n++] = '0';
  if (v < 0) out += '-';
  while (n) out += buf[--n];
}

}  // namespace

// Written by hand rather than with printf: every created or updated row formats two times.
std::string FormatTime(const base::Time& t) {
  base::CivilTime c = base::ToCivil(t.sec, t.offset);
  std::string out;
  out.reserve(64);
  AppendNum(out, c.year, 4);
  out += '-';
  Append2(out, c.month);
  out += '-';
  Append2(out, c.day);
  out += ' ';
  Append2(out, c.hour);
  out += ':';
  Append2(out, c.minute);
  out += ':';
  Append2(out, c.second);
  // Trailing zeros are dropped while `digits` keeps the leading ones: 5000000 becomes 5 with
  // digits = 3, written ".005". Zero must stay out, as the loop would not end.
  if (t.nsec) {
    int32_t ns = t.nsec;
    int digits = 9;
    while (ns % 10 == 0) {
      ns /= 10;
      --digits;
    }
    out += '.';
    AppendNum(out, ns, digits);
  }
  out += ' ';
  std::string offset = OffsetText(t.offset);
  out += offset;
  out += ' ';
  out += t.zone.empty() ? offset : t.zone;
  // 1500000000 is written as " m=+1.500000000". ParseTime discards this part, so it is lost when
  // the text is read back.
  if (t.mono_ns) {
    int64_t m = *t.mono_ns;
    out += " m=";
    out += m < 0 ? '-' : '+';
    if (m < 0) m = -m;
    AppendNum(out, m / 1000000000LL, 1);
    out += '.';
    AppendNum(out, m % 1000000000LL, 9);
  }
  return out;
}

std::optional<base::Time> ParseTime(std::string_view text, TimeForm* hint) {
  std::string_view s = text;
  if (size_t m = s.find("m="); m != std::string_view::npos && m > 0) s = s.substr(0, m);
  s = base::TrimSpace(s);
  // A wrong hint costs one failed attempt and falls through to the full search. Stored needs no
  // attempt here because it comes next anyway.
  if (hint && *hint != TimeForm::Unknown && *hint != TimeForm::Stored) {
    std::string_view alt = s;
    if (!alt.empty() && alt.back() == 'Z') alt.remove_suffix(1);
    if (auto t = ParseAlt(alt, *hint)) return t;
  }
  if (auto t = ParseStored(s)) {
    if (hint) *hint = TimeForm::Stored;
    return t;
  }
  // Cut only after ParseStored, where a final Z may belong to the zone name.
  // "2024-05-01T10:00:00Z" then matches NoOffsetT and is read as UTC.
  if (!s.empty() && s.back() == 'Z') s.remove_suffix(1);
  for (TimeForm form : kAltForms) {
    if (auto t = ParseAlt(s, form)) {
      if (hint) *hint = form;
      return t;
    }
  }
  return std::nullopt;
}

}  // namespace ent
