#include "commands/call.hpp"

#include "commands/commands.hpp"
#include "commands/creds.hpp"
#include "openapi/account.hpp"
#include "openapi/endpoints.hpp"
#include "openapi/request.hpp"
#include "sys/io.hpp"
#include "text/text.hpp"

namespace commands {

openapi::QueryPairs query_pairs(const Words& values) {
  openapi::QueryPairs pairs;
  for (const auto& value : values) {
    auto eq = value.find('=');
    if (eq == std::string::npos) {
      pairs.emplace_back(value, std::string());
    } else {
      pairs.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    }
  }
  return pairs;
}

Result<> call(const cli::Parsed& args) {
  // Only a product of the endpoint table has a host to send to.
  auto known = openapi::product_name(args.positionals[0]);
  if (!known) return usage_fail(std::move(known).error());
  const std::string& product = *known;
  const std::string& action = args.positionals[1];

  // Every word is checked before the credentials are resolved, which may
  // itself send requests. A path that does not begin with "/" would run on
  // into the host part of the URL.
  const std::string path = args.value("--path").value_or("/");
  if (!openapi::is_request_path(path)) {
    return usage_fail("--path " + text::quoted(path) +
                      " must begin with \"/\" and hold no \"?\", \"#\", white space or control character");
  }
  auto version = args.value("--version");
  const std::string api_version = version ? *version : openapi::version_for(product);
  if (api_version.empty()) {
    return usage_fail("no known API version for product " + text::quoted(product) + " — pass --version");
  }
  TRY_ASSIGN(const auto plan, control_plan(args));
  TRY_ASSIGN(auto signer, resolve_plan(plan));

  openapi::Request request;
  request.product = product;
  request.region = signer.region;
  request.path = path;
  request.action = action;
  if (product == "fc") {
    auto id = openapi::account_id(signer.credentials);
    if (!id) return error_fail(std::move(id).error());
    request.account_id = std::move(*id);
  }

  request.method = args.value("--method").value_or("POST");
  request.version = api_version;
  request.body = args.value("--body").value_or(std::string());
  request.query = query_pairs(args.all("--query"));

  auto answer = openapi::send(signer.credentials, std::move(request));
  if (!answer) return error_fail(std::move(answer).error());
  sys::out(json::pretty(*answer) + "\n");
  return {};
}

}  // namespace commands
