#include "commands/call.hpp"

#include "cli/flags.hpp"
#include "commands/all_accounts.hpp"
#include "commands/commands.hpp"
#include "commands/creds.hpp"
#include "commands/dry_run.hpp"
#include "commands/printed_json.hpp"
#include "core/sys/io.hpp"
#include "core/text/text.hpp"
#include "https/url.hpp"
#include "openapi/account.hpp"
#include "openapi/endpoints.hpp"
#include "openapi/pages.hpp"
#include "openapi/products.hpp"
#include "openapi/request.hpp"
#include "openapi/transport.hpp"

namespace commands {

namespace flags = cli::flags;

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

namespace {

Result<> check_path(const std::string& path) {
  if (!openapi::is_request_path(path)) {
    return usage_fail("--path " + text::quoted(path) +
                      " must begin with \"/\" and hold no \"?\", \"#\", white space or control character");
  }
  return {};
}

Result<std::optional<std::string>> endpoint_flag(const std::optional<std::string>& value) {
  if (!value) return std::optional<std::string>();
  // Only a bare authority: a scheme, path or user info would let the word
  // change more than the host the signed request goes to.
  if (!https::split_authority(*value)) {
    return usage_fail("--endpoint " + text::quoted(*value) +
                      " is not a host with an optional port, such as ecs.cn-hangzhou.aliyuncs.com or "
                      "127.0.0.1:8443 \xE2\x80\x94 no scheme, path or user info");
  }
  return value;
}

// The parameter `name` set to `value`: in place of the first pair of that
// name (any later ones dropped), else added.
void set_query(openapi::QueryPairs& query, const std::string& name, const std::string& value) {
  bool set = false;
  for (auto it = query.begin(); it != query.end();) {
    if (it->first != name) {
      ++it;
    } else if (!set) {
      it->second = value;
      set = true;
      ++it;
    } else {
      it = query.erase(it);
    }
  }
  if (!set) query.emplace_back(name, value);
}

// How --pager reads the answer: its list's path when --pager-path names it.
struct Paging {
  bool on = false;
  std::optional<openapi::ListPath> path;
};

Result<Paging> paging(const cli::Parsed& args) {
  Paging out;
  out.on = args.on(flags::PAGER);
  if (auto words = args.value(flags::PAGER_PATH)) {
    TRY_ASSIGN(out.path, openapi::list_path(*words));
    out.on = true;
  }
  return out;
}

// The request sent with the profile's credentials, in its region; with
// --pager, once for every page, each a request of its own on the same
// credentials and account id.
Result<json::Value> send_call(const cli::Parsed& args, openapi::Request request, bool needs_account,
                              const Paging& pages) {
  TRY_ASSIGN(auto signer, creds_and_region(args));
  request.region = signer.region;
  // A named endpoint needs no account id: the id only ever picks the host.
  if (needs_account) {
    TRY_ASSIGN(request.account_id, openapi::account_id(signer.credentials));
  }
  if (!pages.on) return openapi::send(signer.credentials, std::move(request));
  auto page = [&](const openapi::QueryPairs& extra) {
    openapi::Request next = request;
    for (const auto& [name, value] : extra) set_query(next.query, name, value);
    return openapi::send(signer.credentials, std::move(next));
  };
  return openapi::all_pages(request.action, page, pages.path);
}

// Where every answer `call` prints goes through, merged pages and each
// account's or region's run alike.
Result<> print_answer(const cli::Parsed& args, const json::Value& answer) {
  TRY_ASSIGN(const std::string printed,
             json_output(args, answer, args.on(flags::CALL_JSON) ? Layout::Compact : Layout::Pretty));
  sys::out(printed);
  return {};
}

}  // namespace

Result<> call(const cli::Parsed& args) {
  const std::string& product = args.positionals[0];
  const std::string& action = args.positionals[1];
  // Every check of the words comes before anything is read or sent. The
  // product may become the first label of a host.
  if (!openapi::find_product(product) && !openapi::is_product_name(product)) {
    return usage_fail(openapi::not_a_product_name(product));
  }
  // Without --version only a product of the table has a version to send;
  // any other is reached with its own, so the message names the flag
  // rather than read as "not supported".
  if (!args.value(flags::API_VERSION)) {
    if (auto known = openapi::product_name(product); !known) {
      return usage_fail(std::move(known).error() + "; for another product pass its API version with --version");
    }
  }
  TRY_ASSIGN(const auto endpoint, endpoint_flag(args.value(flags::ENDPOINT)));
  // A path that does not begin with "/" would run on into the host part of
  // the URL.
  const std::string path = args.value(flags::PATH).value_or("/");
  TRY(check_path(path));
  auto version = args.value(flags::API_VERSION);
  const std::string api_version = version ? *version : openapi::version_for(product);
  if (api_version.empty()) {
    return usage_fail("no known API version for product " + text::quoted(product) + " \xE2\x80\x94 pass --version");
  }
  TRY_ASSIGN(const Paging pages, paging(args));
  TRY_ASSIGN(const auto regions, chosen_regions(args, product));
  if (args.on(flags::ALL_ACCOUNTS)) {
    if (args.on(flags::DRY_RUN)) return usage_fail("--dry-run cannot be combined with --all-accounts");
    return for_all_accounts(args, {"call"}, regions.value_or(Words()));
  }
  if (regions) return for_all_regions(args, {"call"}, *regions);
  const openapi::Product* known = openapi::find_product(product);
  const bool needs_account = !endpoint && known && known->scope == openapi::Scope::PerAccount;
  const std::string method = args.value(flags::METHOD).value_or("POST");

  // The request as the words give it; the region and the account id come
  // from the profile, read from the files alone for a dry run.
  openapi::Request request;
  request.product = product;
  request.path = path;
  request.action = action;
  request.host = endpoint;
  request.method = method;
  request.version = api_version;
  request.body = args.value(flags::BODY).value_or(std::string());
  request.query = query_pairs(args.all(flags::QUERY));
  // Fewer pages, fewer requests: the listing's largest page unless the
  // words set its size.
  if (pages.on) {
    if (auto size = openapi::raised_page_size(product, action, request.query)) request.query.push_back(*size);
  }

  if (args.on(flags::DRY_RUN)) {
    TRY_ASSIGN(const auto target, dry_target(args));
    if (!openapi::is_sendable_method(method)) return error_fail("unsupported method " + method);
    request.region = target.region;
    if (needs_account) request.account_id = target.account_id;
    sys::out(dry_header(target) + (needs_account ? dry_account_lookup(target) : "") + dry_request(target, request));
    return {};
  }

  auto answer = send_call(args, std::move(request), needs_account, pages);
  if (!answer) {
    // A script reading --json reads the failure too, as an object.
    if (args.on(flags::CALL_JSON) && answer.error().kind == Fail::Kind::Error) sys::out(failure_line(answer.error()));
    return unexpected(std::move(answer).error());
  }
  TRY(print_answer(args, *answer));
  return {};
}

}  // namespace commands
