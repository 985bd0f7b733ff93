#include "openapi/signing.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "core/sys/clock.hpp"
#include "core/util/utf8.hpp"
#include "crypto/crypto.hpp"
#include "https/url.hpp"

namespace openapi {

namespace {
constexpr std::string_view ALGORITHM = "ACS3-HMAC-SHA256";

std::string canonical_query(const QueryPairs& query) {
  // Sorted on the unencoded bytes, which is not the order of the encoded
  // text ("%" sorts before "~").
  QueryPairs sorted = query;
  std::sort(sorted.begin(), sorted.end());
  return form_body(sorted);
}
}  // namespace

std::string hex_sha256(std::string_view bytes) { return crypto::hex(crypto::sha256(bytes)); }

std::string form_body(const QueryPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    out += rfc3986_encode(name);
    out += '=';
    out += rfc3986_encode(value);
  }
  return out;
}

std::string rfc3986_encode(std::string_view text) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                      b == '.' || b == '_' || b == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      out += DIGITS[b >> 4];
      out += DIGITS[b & 0x0F];
    }
  }
  return out;
}

std::string canonical_path(std::string_view path) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size() + 1);
  if (path.empty() || path.front() != '/') out += '/';
  for (char c : path) {
    auto b = static_cast<unsigned char>(c);
    // Everything else, "%" and dot segments included, goes out exactly as the
    // caller wrote it: the server checks the signature over the raw target.
    bool encoded = b <= 0x20 || b >= 0x7F || c == '?' || c == '#';
    if (encoded) {
      out += '%';
      out += DIGITS[b >> 4];
      out += DIGITS[b & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

bool is_request_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  for (char c : path) {
    auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F || c == '?' || c == '#') return false;
  }
  // Unicode white space and C1 controls, which are multi-byte in UTF-8.
  std::size_t pos = 0;
  while (pos < path.size()) {
    std::size_t len = 0;
    auto cp = util::utf8::decode_at(path, pos, len);
    if (!cp) return false;
    if (util::utf8::is_white_space(*cp) || (*cp >= 0x80 && *cp <= 0x9F)) return false;
    pos += len;
  }
  return true;
}

std::string utc_time_text(std::uint64_t seconds) {
  const std::uint64_t days = seconds / 86400;
  const std::uint64_t rest = seconds % 86400;
  const std::uint64_t hour = rest / 3600, minute = rest % 3600 / 60, second = rest % 60;
  // Civil date by the era method, years starting on 1 March.
  const std::uint64_t z = days + 719468;
  const std::uint64_t era = z / 146097;
  const std::uint64_t doe = z - era * 146097;
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const std::uint64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::uint64_t month = doy < 306 ? mp + 3 : mp - 9;
  const std::uint64_t year = era * 400 + yoe + (month <= 2 ? 1 : 0);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04llu-%02llu-%02lluT%02llu:%02llu:%02lluZ", static_cast<unsigned long long>(year),
                static_cast<unsigned long long>(month), static_cast<unsigned long long>(day),
                static_cast<unsigned long long>(hour), static_cast<unsigned long long>(minute),
                static_cast<unsigned long long>(second));
  return buf;
}

std::string now_utc() { return utc_time_text(sys::wall_seconds()); }

namespace {
std::vector<std::pair<std::string, std::string>> signed_headers(std::string_view host, std::string_view action,
                                                                std::string body_hash, std::string_view date,
                                                                std::string_view nonce, std::string_view version,
                                                                const std::optional<std::string>& security_token,
                                                                const ExtraHeaders& extra = {}) {
  // Already in ascending byte order of their names.
  std::vector<std::pair<std::string, std::string>> headers = {
      {"host", std::string(host)},
      {"x-acs-action", std::string(action)},
      {"x-acs-content-sha256", std::move(body_hash)},
      {"x-acs-date", std::string(date)},
      {"x-acs-signature-nonce", std::string(nonce)},
      {"x-acs-version", std::string(version)},
  };
  // Temporary credentials are only valid with their token, and the token is
  // signed like every other x-acs-* header so it cannot be swapped in transit.
  if (security_token) headers.insert(headers.begin() + 4, {"x-acs-security-token", *security_token});
  if (!extra.empty()) {
    headers.insert(headers.end(), extra.begin(), extra.end());
    std::stable_sort(headers.begin(), headers.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  return headers;
}

std::string signed_header_names(const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string names;
  for (const auto& [name, value] : headers) {
    if (!names.empty()) names += ';';
    names += name;
  }
  return names;
}

std::string canonical_form(std::string_view method, std::string_view path, const std::string& query_text,
                           const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string out;
  out += method;
  out += '\n';
  out += canonical_path(path);
  out += '\n';
  out += query_text;
  out += '\n';
  for (const auto& [name, value] : headers) {
    out += name;
    out += ':';
    out += util::utf8::trim(value);
    out += '\n';
  }
  out += '\n';
  out += signed_header_names(headers);
  out += '\n';
  for (const auto& [name, value] : headers) {
    if (name == "x-acs-content-sha256") out += value;
  }
  return out;
}
}  // namespace

std::string canonical_request(std::string_view method, std::string_view host, std::string_view path,
                              const QueryPairs& query, std::string_view action, std::string_view version,
                              std::string_view body, std::string_view date, std::string_view nonce) {
  return canonical_form(method, path, canonical_query(query),
                        signed_headers(host, action, hex_sha256(body), date, nonce, version, std::nullopt));
}

SignedRequest sign_v3(const Credentials& credentials, std::string_view method, std::string_view host,
                      std::string_view path, const QueryPairs& query, std::string_view action, std::string_view version,
                      const BodyDigest& body, std::string_view date, std::string_view nonce,
                      const ExtraHeaders& extra) {
  auto headers = signed_headers(host, action, body.sha256_hex, date, nonce, version, credentials.security_token, extra);
  const std::string query_text = canonical_query(query);
  const std::string string_to_sign =
      std::string(ALGORITHM) + "\n" + hex_sha256(canonical_form(method, path, query_text, headers));
  const std::string signature = crypto::hex(crypto::hmac_sha256(credentials.access_key_secret, string_to_sign));

  const std::string names = signed_header_names(headers);
  headers.emplace_back("Authorization", std::string(ALGORITHM) + " Credential=" + credentials.access_key_id +
                                            ",SignedHeaders=" + names + ",Signature=" + signature);
  if (body.size != 0) headers.emplace_back("Content-Type", std::string(body.content_type));

  // The host comes from the endpoint table, built of checked parts; the path
  // is sent exactly as it was signed.
  const auto authority = https::split_authority(host);
  const std::string path_text = canonical_path(path);
  std::string url = https::https_url(
      {authority ? authority->host : host, authority ? authority->port : std::nullopt, path_text, query_text});
  std::vector<std::string> carried = {credentials.access_key_secret};
  if (credentials.security_token) carried.push_back(*credentials.security_token);
  return SignedRequest{std::move(url), std::string(method), std::move(headers), std::string(), std::move(carried)};
}

SignedRequest sign_v3(const Credentials& credentials, std::string_view method, std::string_view host,
                      std::string_view path, const QueryPairs& query, std::string_view action, std::string_view version,
                      std::string body, std::string_view date, std::string_view nonce, const ExtraHeaders& extra) {
  SignedRequest request = sign_v3(credentials, method, host, path, query, action, version,
                                  BodyDigest{hex_sha256(body), body.size()}, date, nonce, extra);
  request.body = std::move(body);
  return request;
}

}  // namespace openapi
