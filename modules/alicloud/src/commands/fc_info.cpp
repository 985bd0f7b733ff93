// `fc info`: one function's settings, state, URL and releases.
#include "cli/flags.hpp"
#include "commands/commands.hpp"
#include "commands/fc.hpp"
#include "commands/fc_releases.hpp"
#include "commands/printed_json.hpp"
#include "core/sys/io.hpp"
#include "fc/answers.hpp"
#include "fc/names.hpp"
#include "fc/releases.hpp"
#include "fc/requests.hpp"

namespace commands {

namespace flags = cli::flags;

namespace {

// The URL and the qualifier it serves, both from the HTTP trigger.
fc::UrlReading read_url(const FcTarget& target, const std::string& name, fc::ReleaseReading& releases) {
  auto trigger = send_fc(target, fc::requests::get_trigger(name));
  if (!trigger) {
    const std::string missing =
        trigger.error().is_status(404) ? "no HTTP trigger" : "lookup failed: " + trigger.error().message;
    releases.qualifier_missing = missing;
    return fc::UrlReading{std::nullopt, missing};
  }
  const json::Value* qualifier = trigger->is_object() ? json::pointer(*trigger, "/qualifier") : nullptr;
  if (qualifier && qualifier->is_string()) {
    releases.qualifier = qualifier->get<std::string>();
  } else {
    releases.qualifier_missing = "none";
  }
  auto url = fc::url_in_trigger(*trigger);
  if (url) return fc::UrlReading{*url, ""};
  return fc::UrlReading{std::nullopt, "lookup failed: " + url.error().message};
}

// A listing that fails leaves its row saying so; the rest of the report stands.
void read_listing(const FcTarget& target, const std::string& name, const openapi::Request& first, const char* member,
                  std::size_t max_pages, std::optional<json::Value>& items, std::string& missing) {
  auto listed = listed_items(target, name, first, member, max_pages);
  if (listed) {
    items = std::move(*listed);
  } else {
    missing = "lookup failed: " + listed.error().message;
  }
}

}  // namespace

Result<> fc_info(const cli::Parsed& args) {
  const std::string& name = args.positionals[0];
  if (!fc::is_function_name(name)) return usage_fail(fc::bad_function_name(name));
  TRY_ASSIGN(const auto target, fc_target(args));
  auto function = get_function(target, name);
  if (!function) return unexpected(missing_function(function.error(), name, target.signer.region));
  fc::ReleaseReading releases;
  const fc::UrlReading url = read_url(target, name, releases);
  read_listing(target, name, fc::requests::list_versions(name), "versions", fc::MAX_VERSION_PAGES, releases.versions,
               releases.versions_missing);
  read_listing(target, name, fc::requests::list_aliases(name), "aliases", fc::MAX_ALIAS_PAGES, releases.aliases,
               releases.aliases_missing);
  if (!json_form(args, flags::JSON)) {
    sys::out(fc::function_report(*function, url) + fc::release_report(releases));
    return {};
  }
  json::Value report = fc::function_report_value(*function, url);
  fc::add_release_members(report, releases);
  TRY_ASSIGN(const std::string printed, json_output(args, report, Layout::Compact));
  sys::out(printed);
  return {};
}

}  // namespace commands
