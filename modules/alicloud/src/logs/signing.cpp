#include "logs/signing.hpp"

#include <algorithm>
#include <cstdio>

#include "crypto/crypto.hpp"
#include "https/url.hpp"

namespace logs {

std::string string_to_sign(std::string_view method, std::string_view date, const HeaderPairs& headers,
                           std::string_view path, const openapi::QueryPairs& query) {
  // No body: its MD5 and type lines are empty.
  std::string out = std::string(method) + "\n\n\n" + std::string(date) + "\n";
  HeaderPairs signed_headers;
  for (const auto& [name, value] : headers) {
    if (name.starts_with("x-log-") || name.starts_with("x-acs-")) signed_headers.emplace_back(name, value);
  }
  std::stable_sort(signed_headers.begin(), signed_headers.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [name, value] : signed_headers) out += name + ":" + value + "\n";
  out += path;
  openapi::QueryPairs sorted = query;
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  char separator = '?';
  for (const auto& [name, value] : sorted) {
    out += separator;
    out += name + "=" + value;
    separator = '&';
  }
  return out;
}

openapi::SignedRequest sign_get(const openapi::Credentials& credentials, std::string_view host, std::string_view path,
                                const openapi::QueryPairs& query, std::string_view date) {
  HeaderPairs headers = {{"x-log-apiversion", std::string(API_VERSION)},
                         {"x-log-bodyrawsize", "0"},
                         {"x-log-signaturemethod", "hmac-sha256"}};
  // Temporary credentials hold only with their token, signed like the rest.
  if (credentials.security_token) headers.emplace_back("x-acs-security-token", *credentials.security_token);
  const crypto::Digest mac =
      crypto::hmac_sha256(credentials.access_key_secret, string_to_sign("GET", date, headers, path, query));
  const std::string signature = crypto::base64(std::string_view(reinterpret_cast<const char*>(mac.data()), mac.size()));
  openapi::SignedRequest out;
  out.method = "GET";
  out.headers.emplace_back("Date", std::string(date));
  for (auto& header : headers) out.headers.push_back(std::move(header));
  out.headers.emplace_back("Authorization", "LOG " + credentials.access_key_id + ":" + signature);
  // The host comes from checked parts; the parameters go out encoded, in
  // the order given.
  const auto authority = https::split_authority(host);
  const std::string query_text = openapi::form_body(query);
  out.url = https::https_url(
      {authority ? authority->host : host, authority ? authority->port : std::nullopt, path, query_text});
  out.carried_secrets = {credentials.access_key_secret};
  if (credentials.security_token) out.carried_secrets.push_back(*credentials.security_token);
  return out;
}

std::string http_date(std::uint64_t seconds) {
  static constexpr const char* DAYS[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};  // 1970-01-01: Thursday
  static constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // "YYYY-MM-DDThh:mm:ssZ", taken apart.
  const std::string iso = openapi::utc_time_text(seconds);
  const int month = std::stoi(iso.substr(5, 2));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %s %s %s %s GMT", DAYS[(seconds / 86400) % 7], iso.substr(8, 2).c_str(),
                MONTHS[month - 1], iso.substr(0, 4).c_str(), iso.substr(11, 8).c_str());
  return buf;
}

}  // namespace logs
