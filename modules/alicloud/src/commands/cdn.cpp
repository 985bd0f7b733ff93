#include "commands/cdn.hpp"

#include "commands/commands.hpp"
#include "commands/creds.hpp"
#include "json/json.hpp"
#include "openapi/request.hpp"
#include "sys/io.hpp"
#include "text/text.hpp"
#include "core/util/fs.hpp"

namespace commands {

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

Result<> send(const CredsAndRegion& signer, const char* action, const openapi::QueryPairs& query) {
  openapi::Request request;
  request.product = "cdn";
  request.region = signer.region;
  request.query = query;
  request.action = action;
  request.version = CDN_VERSION;
  auto answer = openapi::send(signer.credentials, std::move(request));
  if (!answer) return error_fail(std::move(answer).error());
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
  const auto cert_path = args.value("--cert");
  if (!cert_path) return usage_fail("cdn cert needs --cert FILE");
  const auto key_path = args.value("--key");
  if (!key_path) return usage_fail("cdn cert needs --key FILE");
  const std::string cert_name = args.value("--name").value_or("ro-" + domain);
  TRY_ASSIGN(const auto cert, read_text(*cert_path));
  TRY_ASSIGN(const auto key, read_text(*key_path));
  TRY(check_pem_files(*cert_path, cert, *key_path, key));
  TRY_ASSIGN(const auto signer, creds_and_region(args));
  TRY(send(signer, "SetCdnDomainSSLCertificate", certificate_query(domain, cert_name, cert, key)));
  sys::out("cert attached: " + domain + "\n");
  return {};
}

Result<> cdn_redirect(const cli::Parsed& args) {
  const std::string& domains = args.positionals[0];
  TRY_ASSIGN(const auto signer, creds_and_region(args));
  TRY(send(signer, "BatchSetCdnDomainConfig", redirect_query(domains)));
  sys::out("force-HTTPS configured: " + domains + "\n");
  return {};
}

}  // namespace commands
