// `fc info`: one function's settings, state and URL.
#include "cli/flags.hpp"
#include "commands/commands.hpp"
#include "commands/fc.hpp"
#include "commands/printed_json.hpp"
#include "core/sys/io.hpp"
#include "fc/answers.hpp"
#include "fc/names.hpp"

namespace commands {

namespace flags = cli::flags;

namespace {

fc::UrlReading read_url(const FcTarget& target, const std::string& name) {
  auto url = trigger_url(target, name);
  if (url) return fc::UrlReading{*url, ""};
  if (url.error().is_status(404)) {
    return fc::UrlReading{std::nullopt, "no HTTP trigger"};
  }
  return fc::UrlReading{std::nullopt, "lookup failed: " + url.error().message};
}

}  // namespace

Result<> fc_info(const cli::Parsed& args) {
  const std::string& name = args.positionals[0];
  if (!fc::is_function_name(name)) return usage_fail(fc::bad_function_name(name));
  TRY_ASSIGN(const auto target, fc_target(args));
  auto function = get_function(target, name);
  if (!function) return unexpected(missing_function(function.error(), name, target.signer.region));
  const fc::UrlReading url = read_url(target, name);
  if (!json_form(args, flags::JSON)) {
    sys::out(fc::function_report(*function, url));
    return {};
  }
  TRY_ASSIGN(const std::string printed, json_output(args, fc::function_report_value(*function, url), Layout::Compact));
  sys::out(printed);
  return {};
}

}  // namespace commands
