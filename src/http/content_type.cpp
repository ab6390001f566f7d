/*
 * Finds a content type in two independent ways: by the name's last extension in a fixed table, or
 * from the first 512 bytes of the content. The lookup answers with an empty view when it knows
 * nothing, while the sniffer has an answer for any input. The sniffer tests for markup, then for
 * binary signatures, then for control bytes, and the first match wins. Returned views point at
 * string literals, so they stay valid for the whole run.
 */
#include "http/content_type.hpp"

#include <array>
#include <utility>

#include "base/strings.hpp"

namespace http {
namespace {

// Searched from the top, so entries need no order, but the array size must grow with each one
// added.
constexpr std::array<std::pair<std::string_view, std::string_view>, 25> kByExtension{{
    {".avif", "image/avif"},
    {".css", "text/css; charset=utf-8"},
    {".gif", "image/gif"},
    {".htm", "text/html; charset=utf-8"},
    {".html", "text/html; charset=utf-8"},
    {".ico", "image/x-icon"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".pdf", "application/pdf"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".ttf", "font/ttf"},
    {".txt", "text/plain; charset=utf-8"},
    {".wasm", "application/wasm"},
    {".webmanifest", "application/manifest+json"},
    {".webp", "image/webp"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".xml", "text/xml; charset=utf-8"},
    {".otf", "font/otf"},
    {".mp4", "video/mp4"},
}};

bool IsWhitespace(unsigned char c) {
  return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' ';
}

// "<TAG" followed by a blank or ">", compared without regard to case.
bool HasHTMLTag(std::string_view data, std::string_view tag) {
  // The extra byte keeps data[tag.size()] in range; a bare "<html" at the end of the data is no
  // match.
  if (data.size() < tag.size() + 1) return false;
  if (!base::EqualFoldASCII(data.substr(0, tag.size()), tag)) return false;
  // Without this test "<b" would match "<blockquote>", where the next byte is 'l'.
  char next = data[tag.size()];
  return next == ' ' || next == '>';
}

// Tab, line feed, form feed, carriage return and escape (0x1B) pass as text, as does everything
// from 0x20 up, UTF-8 bytes included. The parameter is unsigned because a negative char would
// count as binary.
bool IsBinaryByte(unsigned char c) {
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

}  // namespace

std::string_view TypeByExtension(std::string_view name) {
  size_t slash = name.rfind('/');
  size_t dot = name.rfind('.');
  // In "v1.2/readme" the dot is at 2 and the slash at 4: the dot belongs to a folder, so the name
  // has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return {};
  }
  std::string_view ext = name.substr(dot);
  for (const auto& [e, type] : kByExtension) {
    if (base::EqualFoldASCII(e, ext)) return type;
  }
  return {};
}

std::string_view DetectContentType(std::string_view data) {
  if (data.size() > 512) data = data.substr(0, 512);

  // Blanks are skipped for the markup tests only; the signatures further down must start at the
  // very first byte.
  size_t skip = 0;
  while (skip < data.size() && IsWhitespace(static_cast<unsigned char>(data[skip]))) ++skip;
  std::string_view text = data.substr(skip);
  static constexpr std::string_view kHTMLTags[] = {"<!DOCTYPE HTML",
                                                   "<HTML",
                                                   "<HEAD",
                                                   "<SCRIPT",
                                                   "<IFRAME",
                                                   "<H1",
                                                   "<DIV",
                                                   "<FONT",
                                                   "<TABLE",
                                                   "<A",
                                                   "<STYLE",
                                                   "<TITLE",
                                                   "<B",
                                                   "<BODY",
                                                   "<BR",
                                                   "<P",
                                                   "<!--"};
  for (std::string_view tag : kHTMLTags) {
    if (HasHTMLTag(text, tag)) return "text/html; charset=utf-8";
  }
  if (text.size() >= 4 && base::EqualFoldASCII(text.substr(0, 4), "<svg")) return "image/svg+xml";
  if (base::StartsWith(text, "<?xml")) {
    if (text.find("<svg") != std::string_view::npos) return "image/svg+xml";
    return "text/xml; charset=utf-8";
  }

  if (base::StartsWith(data, "%PDF-")) return "application/pdf";
  if (base::StartsWith(data, "\x89PNG\x0D\x0A\x1A\x0A")) return "image/png";
  if (base::StartsWith(data, "\xFF\xD8\xFF")) return "image/jpeg";
  if (base::StartsWith(data, "GIF87a") || base::StartsWith(data, "GIF89a")) return "image/gif";
  // "WEBPVP" fills bytes 8 to 13, hence the 14; bytes 4 to 7 hold the RIFF size, which varies and
  // is not compared.
  if (data.size() >= 14 && base::StartsWith(data, "RIFF") && data.substr(8, 6) == "WEBPVP") {
    return "image/webp";
  }
  // The length is explicit because the literal starts with a zero byte and would otherwise make an
  // empty view.
  if (data.size() >= 4 && data.substr(0, 4) == std::string_view("\x00\x00\x01\x00", 4)) {
    return "image/x-icon";
  }
  // Must precede the scan below: UTF-16 text is full of zero bytes, which would count as binary.
  if (base::StartsWith(data, "\xEF\xBB\xBF") || base::StartsWith(data, "\xFE\xFF") ||
      base::StartsWith(data, "\xFF\xFE")) {
    return "text/plain; charset=utf-8";
  }
  for (char c : data) {
    if (IsBinaryByte(static_cast<unsigned char>(c))) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

}  // namespace http
