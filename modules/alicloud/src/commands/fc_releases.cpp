#include "commands/fc_releases.hpp"
#include "cli/flags.hpp"
#include "commands/printed_json.hpp"
#include "core/sys/io.hpp"
#include "fc/names.hpp"

#include "fc/releases.hpp"

namespace commands {

Fail about_function(const Fail& fail, const std::string& name, const std::string& region) {
  return is_missing_function(fail) ? missing_function(fail, name, region) : fail;
}

Result<json::Value> listed_items(const FcTarget& target, const std::string& name, const openapi::Request& first,
                                 const char* member, std::size_t max_pages) {
  auto page = [&](const std::optional<std::string>& token) -> Result<json::Value> {
    openapi::Request request = first;
    if (token) request.query.emplace_back("nextToken", *token);
    auto answer = send_fc(target, std::move(request));
    if (!answer) return unexpected(about_function(answer.error(), name, target.signer.region));
    return answer;
  };
  return fc::all_items(first.action, member, page, max_pages);
}

Result<> print_listing(const cli::Parsed& args, const openapi::Request& first, const char* member,
                       std::size_t max_pages, std::string (*text)(const json::Value& items)) {
  const std::string& name = args.positionals[0];
  if (!fc::is_function_name(name)) return usage_fail(fc::bad_function_name(name));
  TRY_ASSIGN(const auto target, fc_target(args));
  TRY_ASSIGN(auto items, listed_items(target, name, first, member, max_pages));
  if (!json_form(args, cli::flags::JSON)) {
    sys::out(text(items));
    return {};
  }
  json::Value out = json::Value::object();
  out[member] = std::move(items);
  TRY_ASSIGN(const std::string printed, json_output(args, out, Layout::Compact));
  sys::out(printed);
  return {};
}

}  // namespace commands
