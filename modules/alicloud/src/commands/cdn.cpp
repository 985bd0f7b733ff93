#include "commands/cdn.hpp"

#include "commands/commands.hpp"
#include "commands/creds.hpp"
#include "json/json.hpp"
#include "openapi/request.hpp"
#include "sys/io.hpp"
#include "core/util/fs.hpp"

namespace commands {

namespace {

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
