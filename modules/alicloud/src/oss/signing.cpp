#include "oss/signing.hpp"

#include <algorithm>

#include "crypto/crypto.hpp"
#include "openapi/signing.hpp"

namespace oss {

namespace {

// Percent-encoding of every byte but the unreserved ones, "/" kept.
std::string encode_path(std::string_view path) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    out += openapi::rfc3986_encode(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) return out;
    out += '/';
    start = slash + 1;
  }
}

std::string as_text(const crypto::Digest& digest) {
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

}  // namespace

std::string canonical_uri(std::string_view bucket, std::string_view object) {
  return "/" + encode_path(std::string(bucket) + "/" + std::string(object));
}

std::string wire_path(std::string_view object) { return "/" + encode_path(object); }

std::string canonical_query(const Query& query) {
  std::vector<std::pair<std::string, std::optional<std::string>>> encoded;
  for (const auto& [name, value] : query) {
    encoded.emplace_back(openapi::rfc3986_encode(name),
                         value ? std::optional<std::string>(openapi::rfc3986_encode(*value)) : std::nullopt);
  }
  std::sort(encoded.begin(), encoded.end());
  std::string out;
  for (const auto& [name, value] : encoded) {
    if (!out.empty()) out += '&';
    out += name;
    if (value) out += "=" + *value;
  }
  return out;
}

std::string canonical_request(std::string_view method, std::string_view bucket, std::string_view object,
                              const Query& query, const Headers& headers) {
  Headers sorted = headers;
  std::sort(sorted.begin(), sorted.end());
  std::string out = std::string(method) + "\n" + canonical_uri(bucket, object) + "\n" + canonical_query(query) + "\n";
  for (const auto& [name, value] : sorted) out += name + ":" + value + "\n";
  // No additional headers: the line stays empty.
  out += "\n\n";
  out += UNSIGNED_PAYLOAD;
  return out;
}

std::string scope(std::string_view date, std::string_view region) {
  return std::string(date) + "/" + std::string(region) + "/oss/aliyun_v4_request";
}

std::string string_to_sign(std::string_view date_time, std::string_view region, std::string_view canonical) {
  return "OSS4-HMAC-SHA256\n" + std::string(date_time) + "\n" + scope(date_time.substr(0, 8), region) + "\n" +
         openapi::hex_sha256(canonical);
}

std::string signature(std::string_view secret, std::string_view date, std::string_view region, std::string_view text) {
  std::string key = as_text(crypto::hmac_sha256("aliyun_v4" + std::string(secret), date));
  key = as_text(crypto::hmac_sha256(key, region));
  key = as_text(crypto::hmac_sha256(key, "oss"));
  key = as_text(crypto::hmac_sha256(key, "aliyun_v4_request"));
  return crypto::hex(crypto::hmac_sha256(key, text));
}

std::string time_text(std::uint64_t seconds) {
  // "YYYY-MM-DDThh:mm:ssZ" without its separators.
  std::string iso = openapi::utc_time_text(seconds);
  std::string out;
  for (char c : iso) {
    if (c != '-' && c != ':') out += c;
  }
  return out;
}

Headers sign_v4(const openapi::Credentials& credentials, std::string_view region, std::string_view method,
                std::string_view bucket, std::string_view object, const Query& query, std::string_view date_time,
                const Headers& extra) {
  Headers headers = extra;
  headers.emplace_back("x-oss-content-sha256", std::string(UNSIGNED_PAYLOAD));
  headers.emplace_back("x-oss-date", std::string(date_time));
  if (credentials.security_token) headers.emplace_back("x-oss-security-token", *credentials.security_token);
  const std::string canonical = canonical_request(method, bucket, object, query, headers);
  const std::string text = string_to_sign(date_time, region, canonical);
  const std::string date(date_time.substr(0, 8));
  headers.emplace_back("Authorization",
                       "OSS4-HMAC-SHA256 Credential=" + credentials.access_key_id + "/" + scope(date, region) +
                           ",Signature=" + signature(credentials.access_key_secret, date, region, text));
  return headers;
}

}  // namespace oss
