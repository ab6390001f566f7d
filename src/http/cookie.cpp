/*
 * Writes Set-Cookie lines and reads cookies back from a request, with one set of byte rules for
 * both directions. Writing refuses a bad name but only drops bad bytes from a value or path;
 * reading drops nothing and passes over a cookie that breaks the rules. Quotes that writing puts
 * around a value are taken off again by reading.
 */
#include "http/cookie.hpp"

#include "base/strings.hpp"

namespace http {
namespace {

// Accepts visible ASCII except the separators listed; controls, blanks, DEL and bytes from 0x80 up
// fail the range test.
bool IsCookieNameChar(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7f) return false;
  switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '@':
    case ',':
    case ';':
    case ':':
    case '\\':
    case '"':
    case '/':
    case '[':
    case ']':
    case '?':
    case '=':
    case '{':
    case '}':
      return false;
    default:
      return true;
  }
}

bool ValidCookieName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!IsCookieNameChar(c)) return false;
  }
  return true;
}

// Blanks and commas pass here, so SanitizeValue has to quote a value that holds them.
bool IsCookieValueByte(char c) {
  auto u = static_cast<unsigned char>(c);
  return u >= 0x20 && u < 0x7f && c != '"' && c != ';' && c != '\\';
}

// Dropping ';' and control bytes keeps a value from adding attributes or ending the header line:
// x; Secure becomes "x Secure", in quotes, as part of the value.
std::string SanitizeValue(std::string_view v) {
  std::string out;
  for (char c : v) {
    if (IsCookieValueByte(c)) out.push_back(c);
  }
  // A value with a blank or comma is sent quoted, as browsers expect.
  if (out.find_first_of(" ,") != std::string::npos) out = "\"" + out + "\"";
  return out;
}

std::string SanitizePath(std::string_view v) {
  std::string out;
  for (char c : v) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f && c != ';') out.push_back(c);
  }
  return out;
}

}  // namespace

std::string FormatSetCookie(const Cookie& c) {
  if (!ValidCookieName(c.name)) return {};
  std::string out = c.name + "=" + SanitizeValue(c.value);
  if (!c.path.empty()) out += "; Path=" + SanitizePath(c.path);
  if (c.max_age > 0) {
    out += "; Max-Age=" + std::to_string(c.max_age);
  } else if (c.max_age < 0) {
    out += "; Max-Age=0";
  }
  if (c.http_only) out += "; HttpOnly";
  if (c.secure) out += "; Secure";
  switch (c.same_site) {
    case SameSite::Default:
      break;
    case SameSite::Lax:
      out += "; SameSite=Lax";
      break;
    case SameSite::Strict:
      out += "; SameSite=Strict";
      break;
    // The caller must set secure as well, since browsers refuse SameSite=None without it.
    case SameSite::None:
      out += "; SameSite=None";
      break;
  }
  return out;
}

std::optional<std::string> FindCookie(const Headers& headers, std::string_view name) {
  for (const auto& field : headers) {
    if (!base::EqualFoldASCII(field.name, "Cookie")) continue;
    std::string_view line = field.value;
    while (!line.empty()) {
      size_t semi = line.find(';');
      // Without a semicolon semi is npos, and substr then takes the rest of the line as the last
      // part.
      std::string_view part = line.substr(0, semi);
      line = semi == std::string_view::npos ? std::string_view{} : line.substr(semi + 1);
      part = base::TrimSpace(part);
      // Only the first '=' splits, so "sid=a=b" gives the value "a=b".
      size_t eq = part.find('=');
      if (eq == std::string_view::npos) continue;
      std::string_view key = part.substr(0, eq);
      std::string_view value = part.substr(eq + 1);
      // Unlike the field name, the cookie's name is compared with regard to case.
      if (key != name || !ValidCookieName(key)) continue;
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      bool valid = true;
      for (char c : value) {
        // Blanks and commas are tolerated inside a value, as browsers send them.
        if (!IsCookieValueByte(c)) valid = false;
      }
      // The search goes on, so a later cookie of the same name with a valid value can still be
      // found.
      if (!valid) continue;
      return std::string(value);
    }
  }
  return std::nullopt;
}

}  // namespace http
