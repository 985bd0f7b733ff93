#include "commands/cdn.hpp"

#include "cli/flags.hpp"
#include "commands/commands.hpp"
#include "commands/creds.hpp"
#include "commands/dry_run.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>

#include "core/json/json.hpp"
#include "core/sys/io.hpp"
#include "core/text/text.hpp"
#include "core/util/fs.hpp"
#include "core/util/utf8.hpp"
#include "openapi/products.hpp"
#include "openapi/request.hpp"

namespace commands {

namespace flags = cli::flags;

namespace {

constexpr std::string_view CERTIFICATE_BEGIN = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view PRIVATE_KEY_BEGINS[] = {
    "-----BEGIN PRIVATE KEY-----",
    "-----BEGIN RSA PRIVATE KEY-----",
    "-----BEGIN EC PRIVATE KEY-----",
    "-----BEGIN ENCRYPTED PRIVATE KEY-----",
};

Result<std::string> read_text(const std::string& path) {
  auto text = util::fs::read_text_file(path, util::fs::PEM_CAP);
  if (!text) return error_fail("reading " + path + ": " + text.error());
  return std::move(*text);
}

openapi::Request cdn_request(const std::string& region, const char* action, const openapi::QueryPairs& query,
                             const openapi::QueryPairs& form = {}) {
  openapi::Request request;
  request.product = std::string(openapi::CDN.name);
  request.region = region;
  request.query = query;
  if (!form.empty()) {
    request.body = openapi::form_body(form);
    request.content_type = openapi::FORM_BODY;
  }
  request.action = action;
  request.version = std::string(openapi::CDN.version);
  return request;
}

Result<json::Value> send_cdn(const CredsAndRegion& signer, const char* action, const openapi::QueryPairs& query,
                             const openapi::QueryPairs& form = {}) {
  auto answer = openapi::send(signer.credentials, cdn_request(signer.region, action, query, form));
  if (!answer) return error_fail(std::move(answer).error());
  return std::move(*answer);
}

Result<> send(const CredsAndRegion& signer, const char* action, const openapi::QueryPairs& query) {
  TRY(send_cdn(signer, action, query));
  return {};
}

// What the CDN requests of a command would be, one per query.
Result<> dry_run_cdn(const cli::Parsed& args, const char* action, const std::vector<openapi::QueryPairs>& queries) {
  TRY_ASSIGN(const auto target, dry_target(args));
  std::string out = dry_header(target);
  for (const auto& query : queries) out += dry_request(target, cdn_request(target.region, action, query));
  sys::out(out);
  return {};
}

// The same for the cache requests, whose parameters may be a form.
Result<> dry_run_cache(const cli::Parsed& args, const char* action, const std::vector<CacheRequest>& requests) {
  TRY_ASSIGN(const auto target, dry_target(args));
  std::string out = dry_header(target);
  for (const auto& request : requests) {
    out += dry_request(target, cdn_request(target.region, action, request.query, request.form));
  }
  sys::out(out);
  return {};
}

bool is_cache_url(std::string_view url) {
  std::string_view rest;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (url.starts_with(scheme)) rest = url.substr(scheme.size());
  }
  if (rest.empty()) return false;
  const std::size_t host_end = rest.find_first_of("/?#");
  if (host_end == 0) return false;
  for (char c : url) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) return false;
  }
  return true;
}

const char* action_name(CacheAction action) {
  return action == CacheAction::Refresh ? "RefreshObjectCaches" : "PushObjectCache";
}

// Requests of at most `per_request` URLs each, joined by line feeds as the
// API separates them.
// A URL's domain name, lower-cased, without its port: what the limit of
// domain names per request counts.
std::string domain_of(std::string_view url) {
  url.remove_prefix(url.find("://") + 3);
  std::string_view host = url.substr(0, url.find_first_of("/?#"));
  const std::size_t colon = host.rfind(':');
  if (colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) host = host.substr(0, colon);
  std::string lower(host);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Where a request's parameters travel.
enum class Carried { InQuery, InForm };

// Requests of at most `per_request` URLs and, when `max_domains` is given,
// URLs of at most that many domain names, in the order given.
void add_requests(std::vector<CacheRequest>& out, Carried carried, const std::vector<const std::string*>& urls,
                  std::size_t per_request, const char* object_type,
                  std::optional<std::size_t> max_domains = std::nullopt) {
  std::string paths;
  std::size_t count = 0;
  std::set<std::string> domains;
  auto close = [&] {
    if (count == 0) return;
    CacheRequest request;
    openapi::QueryPairs& parameters = carried == Carried::InForm ? request.form : request.query;
    parameters.emplace_back("ObjectPath", std::move(paths));
    if (object_type) parameters.emplace_back("ObjectType", object_type);
    out.push_back(std::move(request));
    paths.clear();
    count = 0;
    domains.clear();
  };
  for (const std::string* url : urls) {
    std::string domain = max_domains ? domain_of(*url) : std::string();
    const bool new_domain = max_domains && !domains.contains(domain);
    if (count == per_request || (new_domain && domains.size() == *max_domains)) close();
    if (!paths.empty()) paths += '\n';
    paths += *url;
    ++count;
    if (max_domains) domains.insert(std::move(domain));
  }
  close();
}

Result<> cache_command(const cli::Parsed& args, CacheAction action, std::string_view command) {
  TRY(check_cache_urls(command, args.positionals));
  const auto requests = cache_requests(action, args.positionals);
  if (args.on(flags::DRY_RUN)) return dry_run_cache(args, action_name(action), requests);
  TRY_ASSIGN(const auto signer, creds_and_region(args));
  // Each answer's ids are printed as it arrives: a later request that fails
  // leaves the tasks already made on record.
  for (const auto& request : requests) {
    TRY_ASSIGN(const auto answer, send_cdn(signer, action_name(action), request.query, request.form));
    for (const auto& id : task_ids(action, answer)) sys::out(text::terminal_safe(id) + "\n");
  }
  return {};
}

}  // namespace

openapi::QueryPairs certificate_query(const std::string& domain, const std::string& cert_name,
                                      const std::string& cert_pem, const std::string& key_pem) {
  return {{"DomainName", domain}, {"SSLProtocol", "on"}, {"CertName", cert_name},
          {"CertType", "upload"}, {"SSLPub", cert_pem},  {"SSLPri", key_pem}};
}

PemBlocks pem_blocks(std::string_view text) {
  PemBlocks blocks;
  // A block begins at the start of a line; anything before it (the
  // "Bag Attributes" some exports write) is no part of it.
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (line.starts_with(CERTIFICATE_BEGIN)) blocks.certificate = true;
    for (const auto begin : PRIVATE_KEY_BEGINS) {
      if (line.starts_with(begin)) blocks.private_key = true;
    }
    start = end + 1;
  }
  return blocks;
}

std::vector<std::string> pem_body_lines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = util::utf8::trim(text.substr(start, end - start));
    start = end + 1;
    const bool base64 = !line.empty() && std::all_of(line.begin(), line.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=';
    });
    if (!base64) continue;
    lines.emplace_back(line);
    std::string encoded = openapi::rfc3986_encode(line);
    if (encoded != line) lines.push_back(std::move(encoded));
  }
  return lines;
}

Result<> check_pem_files(std::string_view cert_path, std::string_view cert_text, std::string_view key_path,
                         std::string_view key_text) {
  const PemBlocks cert = pem_blocks(cert_text);
  const PemBlocks key = pem_blocks(key_text);
  const std::string cert_flag = "--cert " + text::terminal_safe(cert_path);
  const std::string key_flag = "--key " + text::terminal_safe(key_path);
  if (!cert.certificate && cert.private_key && !key.private_key && key.certificate) {
    return usage_fail(cert_flag + " holds a private key and " + key_flag +
                      " a certificate \xE2\x80\x94 swap the two files");
  }
  if (!cert.certificate) {
    if (cert.private_key) return usage_fail(cert_flag + " holds a private key, not a certificate");
    return usage_fail(cert_flag + " holds no PEM certificate (" + std::string(CERTIFICATE_BEGIN) + ")");
  }
  if (!key.private_key) {
    if (key.certificate) return usage_fail(key_flag + " holds a certificate, not a private key");
    return usage_fail(key_flag + " holds no PEM private key (" + std::string(PRIVATE_KEY_BEGINS[0]) +
                      " or its RSA, EC or ENCRYPTED form)");
  }
  return {};
}

openapi::QueryPairs redirect_query(const std::string& domains) {
  json::Value arg = json::Value::object();
  arg["argName"] = "enable";
  arg["argValue"] = "on";
  json::Value function = json::Value::object();
  function["functionName"] = "https_force";
  function["functionArgs"] = json::Value::array({arg});
  return {{"DomainNames", domains}, {"Functions", json::compact(json::Value::array({function}))}};
}

Result<> cdn_cert(const cli::Parsed& args) {
  const std::string& domain = args.positionals[0];
  // Both are required by the table, so dispatch never gets here without them.
  const std::string cert_path = args.value(flags::CERT).value_or(std::string());
  const std::string key_path = args.value(flags::KEY).value_or(std::string());
  const std::string cert_name = args.value(flags::CERT_NAME).value_or("ro-" + domain);
  TRY_ASSIGN(const auto cert, read_text(cert_path));
  TRY_ASSIGN(const auto key, read_text(key_path));
  TRY(check_pem_files(cert_path, cert, key_path, key));
  if (args.on(flags::DRY_RUN)) {
    // The private key is the one thing never shown.
    return dry_run_cdn(args, "SetCdnDomainSSLCertificate",
                       {certificate_query(domain, cert_name, cert, std::string(HIDDEN))});
  }
  TRY_ASSIGN(const auto signer, creds_and_region(args));
  for (const auto& line : pem_body_lines(key)) sys::keep_secret(line);
  TRY(send(signer, "SetCdnDomainSSLCertificate", certificate_query(domain, cert_name, cert, key)));
  sys::out("cert attached: " + domain + "\n");
  return {};
}

Result<> check_cache_urls(std::string_view command, const Words& urls) {
  for (const auto& url : urls) {
    if (!is_cache_url(url)) {
      return usage_fail(std::string(command) + ": " + text::quoted(url) +
                        " is not an http:// or https:// URL with a host");
    }
  }
  return {};
}

std::vector<CacheRequest> cache_requests(CacheAction action, const Words& urls) {
  std::vector<CacheRequest> out;
  if (action == CacheAction::Preload) {
    std::vector<const std::string*> all;
    for (const auto& url : urls) all.push_back(&url);
    add_requests(out, Carried::InQuery, all, PRELOAD_URLS_PER_REQUEST, nullptr);
    return out;
  }
  std::vector<const std::string*> files;
  std::vector<const std::string*> directories;
  for (const auto& url : urls) (url.ends_with('/') ? directories : files).push_back(&url);
  add_requests(out, Carried::InForm, files, REFRESH_FILES_PER_REQUEST, "File", REFRESH_DOMAINS_PER_REQUEST);
  add_requests(out, Carried::InForm, directories, REFRESH_DIRECTORIES_PER_REQUEST, "Directory",
               REFRESH_DOMAINS_PER_REQUEST);
  return out;
}

Words task_ids(CacheAction action, const json::Value& answer) {
  Words ids;
  const char* member = action == CacheAction::Refresh ? "RefreshTaskId" : "PushTaskId";
  if (!answer.is_object()) return ids;
  const auto found = answer.find(member);
  if (found == answer.end()) return ids;
  const json::Value* value = &*found;
  // A number is the same id written without quotes.
  const std::string text = value->is_string()   ? value->get<std::string>()
                           : value->is_number() ? json::compact(*value)
                                                : "";
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    auto id = util::utf8::trim(std::string_view(text).substr(start, comma - start));
    if (!id.empty()) ids.emplace_back(id);
    start = comma + 1;
  }
  return ids;
}

Result<> cdn_refresh(const cli::Parsed& args) { return cache_command(args, CacheAction::Refresh, "cdn refresh"); }

Result<> cdn_preload(const cli::Parsed& args) { return cache_command(args, CacheAction::Preload, "cdn preload"); }

Result<> cdn_redirect(const cli::Parsed& args) {
  const std::string& domains = args.positionals[0];
  if (args.on(flags::DRY_RUN)) return dry_run_cdn(args, "BatchSetCdnDomainConfig", {redirect_query(domains)});
  TRY_ASSIGN(const auto signer, creds_and_region(args));
  TRY(send(signer, "BatchSetCdnDomainConfig", redirect_query(domains)));
  sys::out("force-HTTPS configured: " + domains + "\n");
  return {};
}

}  // namespace commands
