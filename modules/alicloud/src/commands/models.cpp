#include "cli/flags.hpp"
#include "commands/commands.hpp"
#include "commands/model_service.hpp"
#include "commands/printed_json.hpp"
#include "core/json/json.hpp"
#include "core/sys/io.hpp"
#include "core/text/text.hpp"
#include "modelservice/hosts.hpp"
#include "modelservice/probe.hpp"

namespace commands {

namespace flags = cli::flags;

Result<> models(const cli::Parsed& args) {
  bool as_json = json_form(args, flags::JSON);
  TRY_ASSIGN(auto target, request_target(args.value(flags::ACCOUNT), args.value(flags::HOST)));
  const std::string& host_name = target.host;

  if (!as_json) sys::err("host " + host_name + " (key from " + target.key.source + ")\n");
  auto ids = modelservice::probe_models(target.base_url, target.key.key, host_name);
  if (!ids) return error_fail(std::move(ids).error());

  if (as_json) {
    json::Value report = json::Value::object();
    report["host"] = host_name;
    report["models"] = *ids;
    TRY_ASSIGN(const std::string printed, json_output(args, report, Layout::Compact));
    sys::out(printed);
    return {};
  }
  std::string listing;
  // Model ids are the server's text: none may drive the terminal.
  for (const auto& id : *ids) listing += text::terminal_safe(id) + "\n";
  sys::out(listing);
  return {};
}

}  // namespace commands
