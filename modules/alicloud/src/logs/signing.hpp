#pragma once
// The log service's own request signature: "Authorization: LOG <AccessKeyId>:
// <signature>", the signature an HMAC-SHA256 (Base64) over the method, the
// body's MD5 and type (none for a GET), the Date header, every x-log-* and
// x-acs-* header in the order of their names, and the path with its
// parameters sorted by name and not encoded. Signing is a pure function of
// its arguments: the caller supplies the date.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "openapi/profiles.hpp"
#include "openapi/signing.hpp"

namespace logs {

// The API version every request names.
inline constexpr std::string_view API_VERSION = "0.6.0";

// Headers by lower-case name.
using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// The text the signature is computed over, for a request without a body.
std::string string_to_sign(std::string_view method, std::string_view date, const HeaderPairs& headers,
                           std::string_view path, const openapi::QueryPairs& query);

// A GET to `host` (a checked host name, with an optional port), its
// parameters percent-encoded in the URL in the order given. The security
// token of temporary credentials goes in x-acs-security-token, signed.
openapi::SignedRequest sign_get(const openapi::Credentials& credentials, std::string_view host, std::string_view path,
                                const openapi::QueryPairs& query, std::string_view date);

// "Tue, 14 Nov 2023 22:13:20 GMT": the Date header of whole seconds since 1970.
std::string http_date(std::uint64_t seconds);

}  // namespace logs
