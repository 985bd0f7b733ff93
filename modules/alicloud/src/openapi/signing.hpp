#pragma once
// ACS3-HMAC-SHA256, the provider's version-3 OpenAPI signature. Signing is a
// pure function of its arguments: the caller supplies the time text and the
// nonce, so equal arguments give an equal request.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "openapi/profiles.hpp"

namespace openapi {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

struct SignedRequest {
  std::string url;
  std::string method;
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::string body;
  // What the request carries that must never be quoted back (the AccessKey
  // secret, the security token): taken out of any answer text shown.
  std::vector<std::string> carried_secrets;
};

// Further x-acs-* headers a request carries (names in lower case); each is
// signed like the fixed ones, in the byte order of the names.
using ExtraHeaders = std::vector<std::pair<std::string, std::string>>;

// The body is taken by value so that a small body can be moved through
// signing to the wire without a second copy.
SignedRequest sign_v3(const Credentials& credentials, std::string_view method, std::string_view host,
                      std::string_view path, const QueryPairs& query, std::string_view action, std::string_view version,
                      std::string body, std::string_view date, std::string_view nonce, const ExtraHeaders& extra = {});

// The Content-Type of a body: JSON (the default), or a form of parameters
// (form_body) for the actions the provider reads from one.
inline constexpr std::string_view JSON_BODY = "application/json";
inline constexpr std::string_view FORM_BODY = "application/x-www-form-urlencoded";

// What the signature needs to know of a body that is never held whole.
struct BodyDigest {
  std::string sha256_hex;  // openapi::hex_sha256 of the whole body
  std::uint64_t size = 0;
  std::string_view content_type = JSON_BODY;  // sent with a body that is not empty
};

// The same signature for a body the caller sends itself: the SignedRequest
// carries an empty `body`, and the bytes sent must be those of the digest.
SignedRequest sign_v3(const Credentials& credentials, std::string_view method, std::string_view host,
                      std::string_view path, const QueryPairs& query, std::string_view action, std::string_view version,
                      const BodyDigest& body, std::string_view date, std::string_view nonce,
                      const ExtraHeaders& extra = {});

// The canonical request that sign_v3 hashes and signs.
std::string canonical_request(std::string_view method, std::string_view host, std::string_view path,
                              const QueryPairs& query, std::string_view action, std::string_view version,
                              std::string_view body, std::string_view date, std::string_view nonce);

std::string hex_sha256(std::string_view bytes);

// Percent-encoding over bytes: only A-Z a-z 0-9 - . _ ~ stay as they are.
std::string rfc3986_encode(std::string_view text);

// The parameters as a form body (FORM_BODY), in the order given:
// "Name=value&…", each name and value percent-encoded as rfc3986_encode does.
std::string form_body(const QueryPairs& pairs);

// The path as it is signed and sent: "/" for the empty path, a "/" in front
// of one that lacks it, and every byte outside printable ASCII, and "?" and
// "#", as "%" with two upper-case hex digits. Anything else, "%" and dot
// segments included, is kept as it is.
std::string canonical_path(std::string_view path);

// A request path the user may give: it begins with "/" and holds no "?",
// "#", white space or control character, and is valid UTF-8.
bool is_request_path(std::string_view path);

// The time text YYYY-MM-DDThh:mm:ssZ of whole seconds since 1970 (UTC).
std::string utc_time_text(std::uint64_t seconds);

// The system clock as a time text.
std::string now_utc();

}  // namespace openapi
