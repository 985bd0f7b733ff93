#pragma once
// The one place where a request URL is put together. Every part reaches it
// already checked by its producer (a region, an account id, a request path,
// an encoded query), so no text from a flag or a file is ever pasted into a
// URL where it could change the host a request goes to.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/expected.hpp"

namespace https {

struct UrlParts {
  std::string_view host;              // a host name, or an IPv6 address in brackets
  std::optional<std::uint16_t> port;  // absent: the scheme's own
  std::string_view path;              // begins with "/"; empty means "/"
  std::string_view query;             // already encoded; empty means none
};

// "https://", the host, ":" and the port when there is one, the path, and "?"
// with the query when there is one. A path that does not begin with "/" gets
// one in front, so it can never run on into the host part.
std::string https_url(const UrlParts& parts);

// A host name with an optional ":port", the way an endpoint names it.
struct Authority {
  std::string_view host;
  std::optional<std::uint16_t> port;
};

// Splits "name" or "name:port"; nothing when the text is not of that shape
// (letters, digits, "-" and "." in the name, 1 to 65535 as the port) or an
// IPv6 literal in brackets with an optional port.
std::optional<Authority> split_authority(std::string_view text);

// An absolute https URL taken apart: the authority and the path (possibly
// empty). Only "https://" is accepted, with no user info, query, fragment,
// white space or control characters: an override of where requests go must
// not be able to send them anywhere but the host it names.
struct HttpsBase {
  std::string_view host;
  std::optional<std::uint16_t> port;
  std::string_view path;
};
std::optional<HttpsBase> parse_https_base(std::string_view url);

}  // namespace https
