#include "cli/dispatch.hpp"

#include "cli/texts.hpp"
#include "commands/commands.hpp"
#include "sys/io.hpp"

namespace cli {

namespace {
constexpr const char* CHAT_USAGE =
    "usage: velmo alicloud chat <model> \"<prompt>\" [--account A] [--host H] [--system S]";
constexpr const char* CALL_USAGE =
    "usage: velmo alicloud call <product> <Action> [--method M] [--path P] [--query k=v]… [--body JSON] "
    "[--version V]";
constexpr const char* CDN_USAGE = "usage: velmo alicloud cdn <cert <domain> --cert FILE --key FILE | redirect <domain,…>>";
constexpr const char* CDN_REDIRECT_USAGE = "usage: velmo alicloud cdn redirect <domain[,domain…]…>";
}  // namespace

Result<> run(const Words& args) {
  if (args.empty() || args[0] == "help" || args[0] == "-h" || args[0] == "--help") {
    sys::out(HELP_TEXT);
    sys::out("\n");
    return {};
  }
  const std::string& command = args[0];
  Words rest(args.begin() + 1, args.end());
  if (command == "--describe") {
    sys::out(DESCRIPTION);
    sys::out("\n");
    return {};
  }
  if (command == "accounts") {
    if (has_switch(rest, "--example")) {
      sys::out(ACCOUNTS_EXAMPLE);
      return {};
    }
    return commands::accounts(rest);
  }
  if (command == "status") return commands::status(rest);
  if (command == "models") return commands::models(rest);
  if (command == "chat") {
    if (positionals(rest).size() < 2) return usage_fail(CHAT_USAGE);
    return commands::chat(rest);
  }
  if (command == "call") {
    if (positionals(rest).size() < 2) return usage_fail(CALL_USAGE);
    return commands::call(rest);
  }
  if (command == "fc") return commands::fc(rest);
  if (command == "cdn") {
    if (rest.empty() || (rest[0] != "cert" && rest[0] != "redirect")) return usage_fail(CDN_USAGE);
    Words sub_rest(rest.begin() + 1, rest.end());
    if (rest[0] == "redirect" && positionals(sub_rest).empty()) return usage_fail(CDN_REDIRECT_USAGE);
    return commands::cdn(rest);
  }
  return usage_fail("unknown command '" + command +
                    "'. Try: velmo alicloud accounts, status, models, chat, call, fc, cdn.");
}

}  // namespace cli
