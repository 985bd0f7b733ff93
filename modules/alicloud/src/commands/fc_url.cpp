// `fc url`: the public URL of a function's HTTP trigger.
#include "commands/commands.hpp"
#include "commands/fc.hpp"
#include "core/sys/io.hpp"
#include "fc/hints.hpp"
#include "fc/names.hpp"

namespace commands {

Result<> fc_url(const cli::Parsed& args) {
  const std::string& name = args.positionals[0];
  if (!fc::is_function_name(name)) return usage_fail(fc::bad_function_name(name));
  TRY_ASSIGN(const auto target, fc_target(args));
  auto url = trigger_url(target, name);
  if (!url) {
    const Fail& fail = url.error();
    if (is_missing_function(fail)) return error_fail("function " + name + " does not exist in " + target.signer.region);
    // A create whose wait ended at its limit leaves the function without its trigger.
    if (is_answer_status(fail, 404) && answer_code(fail) == "TriggerNotFound") {
      return error_fail("function " + name + " has no HTTP trigger \xE2\x80\x94 " + fc::trigger_advice(name));
    }
    return unexpected(std::move(url).error());
  }
  sys::out(*url + "\n");
  return {};
}

}  // namespace commands
