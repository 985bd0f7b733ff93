#pragma once
// OSS4-HMAC-SHA256, the object storage's own signature (version 4). Like
// the control plane's, signing is a pure function of its arguments: the
// caller supplies the time, so equal arguments give equal headers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "openapi/profiles.hpp"

namespace oss {

// Query parameters in the order given; a parameter without a value
// ("?uploads") is signed and sent as its bare name.
using Query = std::vector<std::pair<std::string, std::optional<std::string>>>;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The payload is never hashed: archives are streamed, and hashing them
// first would read every byte one more time.
inline constexpr std::string_view UNSIGNED_PAYLOAD = "UNSIGNED-PAYLOAD";

// "/bucket/object" percent-encoded as the signature wants it, "/" kept;
// "/bucket/" for a request on the bucket itself.
std::string canonical_uri(std::string_view bucket, std::string_view object);

// The request's path on the bucket's own host: "/object", encoded the same.
std::string wire_path(std::string_view object);

// Names and values percent-encoded, sorted by encoded name, joined by "&".
std::string canonical_query(const Query& query);

// The canonical request. `headers` are the signed ones: lower-case names,
// every x-oss-* header and Content-Type or Content-MD5 when sent.
std::string canonical_request(std::string_view method, std::string_view bucket, std::string_view object,
                              const Query& query, const Headers& headers);

// "<date>/<region>/oss/aliyun_v4_request"
std::string scope(std::string_view date, std::string_view region);

std::string string_to_sign(std::string_view date_time, std::string_view region, std::string_view canonical);

// The hex signature of `text` with the key derived from the secret, the
// date, the region and the product.
std::string signature(std::string_view secret, std::string_view date, std::string_view region, std::string_view text);

// "20261217T235959Z" of whole seconds since 1970 (UTC).
std::string time_text(std::uint64_t seconds);

// The headers a request carries to be accepted: x-oss-content-sha256,
// x-oss-date, x-oss-security-token with temporary credentials, then
// Authorization. `extra` are further x-oss-* headers the request sends
// (lower-case names), signed with them and returned in front.
Headers sign_v4(const openapi::Credentials& credentials, std::string_view region, std::string_view method,
                std::string_view bucket, std::string_view object, const Query& query, std::string_view date_time,
                const Headers& extra = {});

}  // namespace oss
