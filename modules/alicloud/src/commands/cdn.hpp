#pragma once
// CDN: certificate upload, forced HTTPS redirect, cache refresh and preload.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/parse.hpp"
#include "core/json/json.hpp"
#include "core/util/fail.hpp"
#include "openapi/signing.hpp"

namespace commands {

openapi::QueryPairs certificate_query(const std::string& domain, const std::string& cert_name,
                                      const std::string& cert_pem, const std::string& key_pem);

openapi::QueryPairs redirect_query(const std::string& domains);

// The kinds of PEM block a text holds, told by their BEGIN lines.
struct PemBlocks {
  bool certificate = false;  // "-----BEGIN CERTIFICATE-----"
  bool private_key = false;  // PKCS #8 (plain or encrypted), RSA or EC
};
PemBlocks pem_blocks(std::string_view text);

// The body lines of a PEM text (base64 between the armour lines), each as
// read and as it is percent-encoded in a query: what a server quoting the
// request back would show of the private key.
std::vector<std::string> pem_body_lines(std::string_view text);

// A usage fault unless the --cert file holds a certificate and the --key
// file a private key; files given the wrong way round are named as such.
// Only the paths and the kinds of block are named, never what the files
// hold: one of them is a private key.
Result<> check_pem_files(std::string_view cert_path, std::string_view cert_text, std::string_view key_path,
                         std::string_view key_text);

// Refreshing and preloading cached URLs: which requests carry which URLs.
enum class CacheAction { Refresh, Preload };

// One RefreshObjectCaches or PushObjectCache request: its parameters, in
// the query or (refresh) in a form body.
struct CacheRequest {
  openapi::QueryPairs query;
  // A thousand URLs make a request line of about 94 KB, more than gateways
  // take; RefreshObjectCaches reads its parameters from a form body as
  // well. PushObjectCache (100 URLs at most) keeps them in the query.
  openapi::QueryPairs form;
};

// The most URLs one request may carry, as the CDN API documents them: 1,000
// files or 100 directories to refresh, their URLs on at most 10 domain
// names; 100 URLs to preload.
inline constexpr std::size_t REFRESH_FILES_PER_REQUEST = 1000;
inline constexpr std::size_t REFRESH_DIRECTORIES_PER_REQUEST = 100;
inline constexpr std::size_t REFRESH_DOMAINS_PER_REQUEST = 10;
inline constexpr std::size_t PRELOAD_URLS_PER_REQUEST = 100;

// A usage fault unless every word is an http:// or https:// URL with a host
// and no white space or control character (a line feed would split it into
// two paths of the request).
Result<> check_cache_urls(std::string_view command, const Words& urls);

// The requests that carry `urls`, each URL once, in the order given: to
// refresh, the files (no "/" at the end) and then the directories, each
// group in as many requests as the limits need (a request of files or
// directories ends before an eleventh domain name); to preload, the URLs in
// requests of at most PRELOAD_URLS_PER_REQUEST.
std::vector<CacheRequest> cache_requests(CacheAction action, const Words& urls);

// The task ids of an answer ("RefreshTaskId" or "PushTaskId", several
// joined by commas), in order.
Words task_ids(CacheAction action, const json::Value& answer);

}  // namespace commands
