#include "https/debug_log.hpp"

#include <array>

#include "core/util/utf8.hpp"

namespace https {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool contains_ignoring_case(std::string_view haystack, std::string_view needle) {
  if (needle.size() > haystack.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    bool match = true;
    for (std::size_t j = 0; j < needle.size() && match; ++j) match = lower(haystack[i + j]) == needle[j];
    if (match) return true;
  }
  return false;
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// Splits at line feeds, dropping a carriage return before each and empty lines.
std::vector<std::string_view> lines_of(std::string_view bytes) {
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    std::size_t nl = bytes.find('\n');
    std::string_view line = bytes.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
    if (nl == std::string_view::npos) break;
    bytes.remove_prefix(nl + 1);
  }
  return lines;
}

// "Proxy auth using Basic with user 'NAME'": the user half of the same user
// information, named apart from its URL.
std::string redact_auth_user(std::string line) {
  static constexpr std::string_view LEAD = " with user '";
  const std::size_t lead = line.find(LEAD);
  if (lead == std::string::npos) return line;
  const std::size_t start = lead + LEAD.size();
  const std::size_t end = line.rfind('\'');
  return line.substr(0, start) + "[redacted]" + (end >= start ? line.substr(end) : std::string());
}

// Query strings can carry anything a caller passes (a certificate's private
// key, a password for some API): parameter names stay, values never show.
std::string redact_queries(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t q = text.find('?', pos);
    if (q == std::string_view::npos) break;
    std::size_t end = q + 1;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\'' && text[end] != '"') {
      ++end;
    }
    out.append(text.substr(pos, q + 1 - pos));
    std::string_view query = text.substr(q + 1, end - q - 1);
    bool first = true;
    while (true) {
      std::size_t amp = query.find('&');
      std::string_view piece = query.substr(0, amp);
      if (!first) out += '&';
      first = false;
      std::size_t eq = piece.find('=');
      if (eq != std::string_view::npos) {
        out.append(piece.substr(0, eq + 1));
        if (eq + 1 < piece.size()) out += "[redacted]";
      } else if (!piece.empty()) {
        out += "[redacted]";
      }
      if (amp == std::string_view::npos) break;
      query.remove_prefix(amp + 1);
    }
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

// Everything a logged line goes through.
std::string scrub(std::string_view line) {
  return redact_queries(redact_auth_user(redact_userinfo(redact_header_line(line))));
}

std::string size_text(std::size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

}  // namespace

bool is_sensitive_header(std::string_view name) {
  static constexpr std::array<std::string_view, 9> WORDS = {
      "authorization", "cookie", "key", "token", "secret", "password", "signature", "credential", "session"};
  for (auto word : WORDS) {
    if (contains_ignoring_case(name, word)) return true;
  }
  return false;
}

std::string redact_header_line(std::string_view line) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return util::utf8::lossy(line);
  std::string_view name = trim_ascii(line.substr(0, colon));
  // A request or status line has a space before any colon.
  if (name.empty() || name.find(' ') != std::string_view::npos) return util::utf8::lossy(line);
  if (!is_sensitive_header(name)) return util::utf8::lossy(line);
  return util::utf8::lossy(line.substr(0, colon)) + ": [redacted]";
}

// User information is a credential whatever it holds: a password may carry
// quotes, spaces, "/" or "@", none of which reliably ends it. So everything
// from the start of the authority to the last "@" of the line is hidden; a
// path with an "@" in it loses more than it must, a password never shows.
// libcurl also quotes proxy strings without a scheme ("Uses proxy env
// variable NAME == 'user:pass@host:port'"): there the authority starts after
// the first quote.
std::string redact_userinfo(std::string_view line) {
  const std::size_t at = line.rfind('@');
  if (at == std::string_view::npos) return std::string(line);
  std::size_t start = 0;
  const std::size_t scheme = line.find("://");
  if (scheme != std::string_view::npos && scheme < at) {
    start = scheme + 3;
  } else {
    const std::size_t quote = line.find('\'');
    if (quote == std::string_view::npos || quote > at) return std::string(line);
    start = quote + 1;
  }
  return std::string(line.substr(0, start)) + "[redacted]" + std::string(line.substr(at));
}

std::vector<DebugRecord> debug_records(DebugKind kind, std::string_view bytes) {
  std::vector<DebugRecord> records;
  switch (kind) {
    case DebugKind::Text:
      for (auto line : lines_of(bytes)) {
        records.push_back({logging::Level::Debug, scrub(line)});
      }
      break;
    case DebugKind::HeaderIn:
    case DebugKind::HeaderOut: {
      std::string_view arrow = kind == DebugKind::HeaderIn ? "< " : "> ";
      for (auto line : lines_of(bytes)) {
        records.push_back({logging::Level::Trace, std::string(arrow) + scrub(line)});
      }
      break;
    }
    case DebugKind::DataIn: records.push_back({logging::Level::Trace, "< body, " + size_text(bytes.size())}); break;
    case DebugKind::DataOut: records.push_back({logging::Level::Trace, "> body, " + size_text(bytes.size())}); break;
    case DebugKind::TlsIn:
    case DebugKind::TlsOut: break;
  }
  return records;
}

}  // namespace https
