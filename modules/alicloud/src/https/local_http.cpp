#include "https/local_http.hpp"

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

namespace https {

namespace {

// Four decimal parts of 0 to 255, no signs, no leading zeros (an octal
// reading of "0127" would name another host).
std::optional<std::array<int, 4>> dotted_quad(std::string_view host) {
  std::array<int, 4> parts{};
  std::size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    std::size_t end = at;
    while (end < host.size() && host[end] >= '0' && host[end] <= '9') ++end;
    const std::size_t len = end - at;
    if (len == 0 || len > 3 || (len > 1 && host[at] == '0')) return std::nullopt;
    const int value = std::stoi(std::string(host.substr(at, len)));
    if (value > 255) return std::nullopt;
    parts[static_cast<std::size_t>(i)] = value;
    at = end;
    if (i < 3) {
      if (at >= host.size() || host[at] != '.') return std::nullopt;
      ++at;
    }
  }
  if (at != host.size()) return std::nullopt;
  return parts;
}

bool is_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const long value = std::strtol(std::string(text).c_str(), nullptr, 10);
  return value >= 1 && value <= 65535;
}

}  // namespace

bool is_local_http_url(std::string_view url) {
  constexpr std::string_view SCHEME = "http://";
  if (!url.starts_with(SCHEME)) return false;
  url.remove_prefix(SCHEME.size());
  const std::size_t end = url.find_first_of("/?#");
  const std::string_view authority = url.substr(0, end);
  // Only the characters a host and port are made of: no "@" (user
  // information would make the real host whatever follows it), no "\\", no
  // percent escapes.
  for (char c : authority) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                    c == '-' || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  std::string_view host = authority;
  if (host == "[::1]" || host.starts_with("[::1]:")) {
    return host.size() == 5 || is_port(host.substr(6));
  }
  if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
    if (!is_port(host.substr(colon + 1))) return false;
    host = host.substr(0, colon);
  }
  if (host == "localhost") return true;
  const auto quad = dotted_quad(host);
  if (!quad) return false;
  if ((*quad)[0] == 127) return true;
  return *quad == std::array<int, 4>{100, 100, 100, 200};
}

}  // namespace https
