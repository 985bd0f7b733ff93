#include "commands/cdn.hpp"

#include "commands/commands.hpp"
#include "commands/creds.hpp"
#include "json/json.hpp"
#include "openapi/request.hpp"
#include "sys/io.hpp"
#include "core/util/fs.hpp"

namespace commands {

namespace {

constexpr const char* CDN_USAGE = "usage: velmo alicloud cdn <cert <domain> --cert FILE --key FILE | redirect <domain,…>>";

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

Result<> cdn_cert(const Words& rest) {
  const Words positional = cli::positionals(rest);
  if (positional.empty()) return usage_fail("usage: velmo alicloud cdn cert <domain> --cert FILE --key FILE [--name NAME]");
  const std::string& domain = positional[0];
  auto cert_path = cli::flag_value(rest, "--cert");
  if (!cert_path) return usage_fail("cdn cert needs --cert FILE");
  auto key_path = cli::flag_value(rest, "--key");
  if (!key_path) return usage_fail("cdn cert needs --key FILE");
  const std::string cert_name = cli::flag_value(rest, "--name").value_or("ro-" + domain);
  auto cert = read_text(*cert_path);
  if (!cert) return unexpected(std::move(cert).error());
  auto key = read_text(*key_path);
  if (!key) return unexpected(std::move(key).error());
  auto signer = creds_and_region(rest);
  if (!signer) return unexpected(std::move(signer).error());
  auto sent = send(*signer, "SetCdnDomainSSLCertificate", certificate_query(domain, cert_name, *cert, *key));
  if (!sent) return sent;
  sys::out("cert attached: " + domain + "\n");
  return {};
}

Result<> cdn_redirect(const Words& rest) {
  const Words positional = cli::positionals(rest);
  if (positional.empty()) return usage_fail("usage: velmo alicloud cdn redirect <domain[,domain…]…>");
  auto signer = creds_and_region(rest);
  if (!signer) return unexpected(std::move(signer).error());
  auto sent = send(*signer, "BatchSetCdnDomainConfig", redirect_query(positional[0]));
  if (!sent) return sent;
  sys::out("force-HTTPS configured: " + positional[0] + "\n");
  return {};
}

}  // namespace

openapi::QueryPairs certificate_query(const std::string& domain, const std::string& cert_name,
                                      const std::string& cert_pem, const std::string& key_pem) {
  return {{"DomainName", domain}, {"SSLProtocol", "on"}, {"CertName", cert_name},
          {"CertType", "upload"}, {"SSLPub", cert_pem},  {"SSLPri", key_pem}};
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

Result<> cdn(const Words& words) {
  if (words.empty()) return usage_fail(CDN_USAGE);
  const Words rest(words.begin() + 1, words.end());
  if (words[0] == "cert") return cdn_cert(rest);
  if (words[0] == "redirect") return cdn_redirect(rest);
  return usage_fail(CDN_USAGE);
}

}  // namespace commands
