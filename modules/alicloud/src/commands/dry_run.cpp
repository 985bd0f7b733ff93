#include "commands/dry_run.hpp"

#include "core/logging/log.hpp"
#include "core/text/text.hpp"
#include "openapi/endpoints.hpp"
#include "openapi/products.hpp"
#include "openapi/signing.hpp"

namespace commands {

namespace {

constexpr std::string_view NOTHING_SENT = " \xE2\x80\x94 nothing is sent";

// The host the request would go to; a per-account host without its id shows
// the placeholder in the id's place.
std::string host_of(const openapi::Request& request) {
  if (request.host) return *request.host;
  const bool placeholder = !request.account_id;
  auto host = openapi::endpoint_for(request.product, request.region,
                                    placeholder ? std::optional<std::string>("0") : request.account_id);
  if (!host) return "<" + host.error() + ">";
  const openapi::Product* product = openapi::find_product(request.product);
  if (placeholder && product && product->scope == openapi::Scope::PerAccount) {
    return std::string(UNKNOWN_ACCOUNT_ID) + host->substr(1);
  }
  return *host;
}

}  // namespace

std::string dry_account_id(const DryTarget& target) {
  return target.account_id ? *target.account_id : std::string(UNKNOWN_ACCOUNT_ID);
}

std::string dry_header(const DryTarget& target) {
  return "dry run: profile " + text::terminal_safe(target.profile) + " (" + text::terminal_safe(target.mode) +
         "), region " + target.region + std::string(NOTHING_SENT) + "\n";
}

std::string dry_request(const DryTarget& target, const openapi::Request& request,
                        const std::optional<std::string>& shown_body) {
  // Signed with a stand-in key: the URL and the header names are those of
  // the real request, and no secret is anywhere near this text.
  openapi::Credentials stand_in{"-", "-", std::nullopt};
  if (target.security_token) stand_in.security_token = "-";
  const std::string host = host_of(request);
  const std::string body = shown_body ? *shown_body : request.body;
  const auto signed_request = openapi::sign_v3(stand_in, request.method, host, request.path, request.query,
                                               request.action, request.version, body, "-", "-");
  std::string names;
  for (const auto& [name, value] : signed_request.headers) {
    if (name == "Authorization" || name == "Content-Type") continue;
    names += (names.empty() ? "" : ";") + name;
  }
  std::string out = request.method + " " + text::terminal_safe(signed_request.url) + "\n";
  out += "  action " + text::terminal_safe(request.action) + ", version " + text::terminal_safe(request.version) + "\n";
  out += "  signed headers: " + names + "\n";
  if (!request.unsigned_headers.empty()) {
    std::string sent;
    for (const auto& [name, value] : request.unsigned_headers) sent += (sent.empty() ? "" : ", ") + name + ": " + value;
    out += "  headers: " + text::terminal_safe(sent) + "\n";
  }
  if (!body.empty()) out += "  body: " + text::terminal_safe(body) + "\n";
  return out;
}

openapi::Request dry_product_request(const DryTarget& target, const openapi::Product& product, std::string method,
                                     std::string path, std::string action) {
  openapi::Request request;
  request.product = std::string(product.name);
  request.region = target.region;
  request.account_id = target.account_id;
  request.version = std::string(product.version);
  request.method = std::move(method);
  request.path = std::move(path);
  request.action = std::move(action);
  return request;
}

std::string dry_account_lookup(const DryTarget& target) {
  if (target.account_id) return "";
  openapi::Request lookup;
  lookup.product = std::string(openapi::STS.name);
  lookup.action = "GetCallerIdentity";
  lookup.version = std::string(openapi::STS.version);
  return dry_request(target, lookup);
}

std::string dry_steps(const DryTarget& target, const std::vector<Step>& steps) {
  std::string out;
  for (const auto& step : steps) {
    openapi::Request request = step.request;
    request.region = target.region;
    request.account_id = target.account_id;
    const std::string line = text::terminal_safe(request.method + " " + request.action);
    if (!step.decides.empty()) logging::log(logging::Level::Info, "dry-run", line + ": " + step.decides);
    if (!step.listed) continue;
    if (!step.each) {
      out += dry_request(target, request, step.shown_body);
      continue;
    }
    // Signed for a stand-in name, then shown with the name's place marked.
    const std::string stand_in = "each-listed-" + *step.each;
    request.path += "/" + stand_in;
    std::string text = dry_request(target, request, step.shown_body);
    const std::size_t at = text.find("/" + stand_in + "\n");
    if (at != std::string::npos) {
      text.replace(at, stand_in.size() + 2, "/<" + *step.each + "> (once for each " + *step.each + " listed)\n");
    }
    out += text;
  }
  return out;
}

}  // namespace commands
