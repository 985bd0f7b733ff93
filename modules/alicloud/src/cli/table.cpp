#include "cli/table.hpp"

#include <array>

#include "cli/texts.hpp"
#include "commands/commands.hpp"
#include "sys/io.hpp"
#include "text/text.hpp"

namespace cli {

namespace {

using enum Takes;
using enum Repeat;
using enum Need;
using enum ValueKind;

// The shared flags, spelt once so that each reads the same in every command.
constexpr Flag JSON{"--json", Nothing, Once, Optional, None, "", "print one JSON object instead of text"};
constexpr Flag ACCOUNT{"--account", Value, Once, Optional, Account, "A",
                       "the account by name (default: the accounts file's \"default\", else its only account)"};
constexpr Flag HOST{"--host", Value, Once, Optional, Host, "H",
                    "the host by name, built-in (intl, cn-beijing, ...) or declared in the accounts file (default: the "
                    "first with a key)"};
constexpr Flag PROFILE{"--profile", Value, Once, Optional, Profile, "P",
                       "the aliyun CLI profile (default: the account's, else the config's current profile)"};
constexpr Flag REGION{"--region", Value, Once, Optional, Region, "R",
                      "the region (default: the account's region, else the profile's)"};
constexpr Flag CLOUD_ACCOUNT{"--account", Value, Once, Optional, Account, "A",
                             "the account whose aliyun_profile and region to use, from the accounts file"};
constexpr Flag ZIP{"--zip", Value, Once, Required, File, "FILE", "the zip archive to deploy (this, --code or --oss)"};
constexpr Flag ZIP_IF_ANY{"--zip", Value, Once, Optional, File, "FILE",
                          "the zip archive to deploy (or --code, --oss; none: settings only)"};
constexpr Flag CODE{"--code", Value, Once, OrPrevious, File, "DIR",
                    "a folder to pack into a zip and deploy, honouring its .fcignore (this or --zip)"};
constexpr Flag OSS{"--oss", Value, Once, OrPrevious, Text, "BUCKET/OBJECT",
                   "deploy the zip archive already uploaded to this OSS bucket and object"};
constexpr Flag FORCE{"--force", Nothing, Once, Optional, None, "",
                     "send the archive even when the function runs the same code already"};
constexpr Flag WAIT_SECONDS{"--wait-seconds", Value, Once, Optional, Number, "N",
                            "wait at most N seconds (0 to 3600, default 180) for the function to be ready"};
constexpr Flag NO_WAIT{"--no-wait", Nothing, Once, Optional, None, "",
                       "do not wait for the function to be ready"};
constexpr Flag PORT{"--port", Value, Once, Optional, Number, "N", "the port the function's web server listens on"};
constexpr Flag MEMORY{"--memory", Value, Once, Optional, Number, "N", "the function's memory in MB"};
constexpr Flag TIMEOUT{"--timeout", Value, Once, Optional, Number, "N", "the function's time limit in seconds"};
constexpr Flag ENV{"--env", Value, Many, Optional, Pair, "K=V", "set the function's variable K to V; repeatable"};
constexpr Flag ENV_FROM{"--env-from", Value, Many, Optional, EnvName, "NAME",
                        "copy NAME and its value from this process's environment, so a secret never "
                        "touches the command line; repeatable"};

constexpr Flag ALL_ACCOUNTS{"--all-accounts", Nothing, Once, Optional, None, "",
                            "run for every account of the accounts file that names an aliyun_profile, at most 4 "
                            "at once (not with --account or --profile)"};

constexpr Flag DRY_RUN{"--dry-run", Nothing, Once, Optional, None, "",
                       "print the requests it would send, from the files and flags alone, and send nothing"};

constexpr std::array ACCOUNTS_FLAGS = {
    JSON,
    Flag{"--example", Nothing, Once, Optional, None, "", "print an example accounts file; nothing is read"},
};
constexpr std::array STATUS_FLAGS = {ACCOUNT, JSON};
constexpr std::array MODELS_FLAGS = {ACCOUNT, HOST, JSON};
constexpr std::array CHAT_FLAGS = {
    ACCOUNT,
    HOST,
    Flag{"--system", Value, Once, Optional, Text, "S", "a system message sent before the prompt"},
    Flag{"--raw", Nothing, Once, Optional, None, "", "print the whole JSON answer instead of the reply text"},
    Flag{"--stream", Nothing, Once, Optional, None, "", "print the answer as it is written (with --raw: each event's JSON, one a line)"},
    Flag{"--reasoning", Nothing, Once, Optional, None, "", "with --stream, also print the model's thinking on standard error"},
    Flag{"--max-tokens", Value, Once, Optional, Number, "N", "the most tokens the answer may take (1 to 2147483647)"},
    Flag{"--temperature", Value, Once, Optional, Text, "T", "the sampling temperature, a decimal from 0 to 2"},
    Flag{"--thinking", Value, Once, Optional, Text, "on|off", "turn the model's thinking on or off"},
    Flag{"--usage", Nothing, Once, Optional, None, "", "print the answer's token counts on standard error"},
};
constexpr std::array CALL_FLAGS = {
    Flag{"--method", Value, Once, Optional, Text, "M", "the HTTP method (default POST)"},
    Flag{"--path", Value, Once, Optional, Text, "P", "the request path, beginning with \"/\" (default /)"},
    Flag{"--query", Value, Many, Optional, Pair, "k=v", "a query parameter, sent in the order given; repeatable"},
    Flag{"--body", Value, Once, Optional, Json, "JSON", "the request body, sent as given"},
    Flag{"--version", Value, Once, Optional, Text, "V",
         "the API version (default: the product's known version); any other product is reached at "
         "<product>.<region>.aliyuncs.com"},
    Flag{"--endpoint", Value, Once, Optional, Text, "HOST[:PORT]",
         "send the signed request to this host over verified HTTPS instead of the product's endpoint"},
    CLOUD_ACCOUNT,
    PROFILE,
    REGION,
    ALL_ACCOUNTS,
    Flag{"--json", Nothing, Once, Optional, None, "", "print the answer as one compact JSON line"},
    DRY_RUN,
};
constexpr std::array FC_LIST_FLAGS = {CLOUD_ACCOUNT, PROFILE, REGION};
constexpr std::array FC_LISTING_FLAGS = {
    CLOUD_ACCOUNT, PROFILE, REGION, ALL_ACCOUNTS,
    Flag{"--json", Nothing, Once, Optional, None, "", "print {\"functions\":[…]} as one compact JSON line"}};
constexpr std::array FC_CREATE_FLAGS = {ZIP,     CODE,          OSS,     PORT,   MEMORY,  TIMEOUT,
                                        ENV,     ENV_FROM,      WAIT_SECONDS, NO_WAIT, CLOUD_ACCOUNT, PROFILE,
                                        REGION,  DRY_RUN};
constexpr std::array FC_UPDATE_FLAGS = {ZIP_IF_ANY, CODE,     OSS,     FORCE,         PORT,    MEMORY,  TIMEOUT, ENV,
                                        ENV_FROM,   WAIT_SECONDS, NO_WAIT, CLOUD_ACCOUNT, PROFILE, REGION,  DRY_RUN};
constexpr std::array FC_INFO_FLAGS = {JSON, CLOUD_ACCOUNT, PROFILE, REGION};
constexpr std::array FC_DELETE_FLAGS = {CLOUD_ACCOUNT, PROFILE, REGION, DRY_RUN};
constexpr std::array CDN_FLAGS = {CLOUD_ACCOUNT, PROFILE, REGION, DRY_RUN};
constexpr std::array CDN_CERT_FLAGS = {
    Flag{"--cert", Value, Once, Required, File, "FILE", "the certificate chain, PEM (required)"},
    Flag{"--key", Value, Once, Required, File, "FILE",
         "the private key, PEM, read from the file and never the command line (required)"},
    Flag{"--name", Value, Once, Optional, Text, "NAME", "the certificate's name (default ro-<domain>)"},
    CLOUD_ACCOUNT,
    PROFILE,
    REGION,
    DRY_RUN,
};

// The example file answers before anything else is looked at, so it works
// on a machine with no fleet home at all.
Result<> accounts_entry(const Parsed& parsed) {
  if (parsed.on("--example")) {
    sys::out(ACCOUNTS_EXAMPLE);
    return {};
  }
  return commands::accounts(parsed);
}

const std::array<Command, 17> TABLE = {{
    {"", "accounts", "", 0, 0, ACCOUNTS_FLAGS,
     "the configured accounts, their key bindings, and any aliyun-CLI profiles not yet mapped", "accounts --json",
     accounts_entry, ""},
    {"", "status", "", 0, 0, STATUS_FLAGS,
     "credentials present? host probes reachable? (prints source + length, never a value)",
     "status --account prod", commands::status, ""},
    {"", "models", "", 0, 0, MODELS_FLAGS, "model ids served by the host (GET /models)", "models --host intl",
     commands::models, ""},
    {"", "chat", "<model> \"<prompt>\"", 2, 2, CHAT_FLAGS, "one chat completion through the account's host",
     "chat qwen-plus \"Say hi\" --system \"Be brief\"", commands::chat, ""},
    {"", "call", "<product> <Action>", 2, 2, CALL_FLAGS, "generic V3-signed OpenAPI call (sts, fc, cr)",
     "call sts GetCallerIdentity --profile prod", commands::call, ""},
    {"", "fc", "", 0, 0, {}, "Function Compute: list, deploy and look up web functions", "fc list --region eu-central-1",
     nullptr, "usage: velmo alicloud fc <list|create|update|url|info|delete> \xE2\x80\xA6"},
    {"fc", "list", "", 0, 0, FC_LISTING_FLAGS, "the account's Function Compute functions", "fc list --region eu-central-1",
     commands::fc_list, ""},
    {"fc", "url", "<name>", 1, 1, FC_LIST_FLAGS, "the function's public URL", "fc url web", commands::fc_url, ""},
    {"fc", "create", "<name>", 1, 1, FC_CREATE_FLAGS,
     "deploy a zip as a custom-runtime web function (+ anonymous HTTP trigger)",
     "fc create web --zip app.zip --port 9000 --env MODE=prod --env-from API_TOKEN", commands::fc_create, ""},
    {"fc", "update", "<name>", 1, 1, FC_UPDATE_FLAGS,
     "replace a function's code (unless unchanged) and only the settings given", "fc update web --zip app.zip",
     commands::fc_update, ""},
    {"fc", "info", "<name>", 1, 1, FC_INFO_FLAGS,
     "one function: state, settings, code checksum, environment names (never values), URL", "fc info web --json",
     commands::fc_info, ""},
    {"fc", "delete", "<name>", 1, 1, FC_DELETE_FLAGS, "remove a function and its triggers (no prompt)", "fc delete web",
     commands::fc_delete, ""},
    {"", "cdn", "", 0, 0, {}, "CDN domains: attach a TLS certificate, force HTTPS", "cdn redirect www.example.com",
     nullptr, "usage: velmo alicloud cdn <cert <domain> --cert FILE --key FILE | redirect <domain,\xE2\x80\xA6>>"},
    {"cdn", "cert", "<domain>", 1, 1, CDN_CERT_FLAGS, "attach a TLS certificate to a CDN domain",
     "cdn cert www.example.com --cert fullchain.pem --key privkey.pem", commands::cdn_cert, ""},
    {"cdn", "redirect", "<domain[,domain\xE2\x80\xA6]\xE2\x80\xA6>", 1, 1, CDN_FLAGS,
     "force HTTP\xE2\x86\x92HTTPS redirect on CDN domains", "cdn redirect www.example.com,example.com",
     commands::cdn_redirect, ""},
    {"cdn", "refresh", "<URL>\xE2\x80\xA6", 1, MANY_WORDS, CDN_FLAGS,
     "purge cached copies: a URL ending in / is a directory, any other a file; prints the task ids",
     "cdn refresh https://www.example.com/index.html https://www.example.com/img/", commands::cdn_refresh, ""},
    {"cdn", "preload", "<URL>\xE2\x80\xA6", 1, MANY_WORDS, CDN_FLAGS,
     "fetch URLs from the origin into the CDN's caches ahead of visitors; prints the task ids",
     "cdn preload https://www.example.com/big.bin", commands::cdn_preload, ""},
}};

}  // namespace

std::span<const Command> commands() { return TABLE; }

bool is_group(const Command& command) { return command.handler == nullptr; }

const Command* find_command(std::string_view word) {
  for (const auto& c : TABLE) {
    if (c.group.empty() && c.name == word) return &c;
  }
  return nullptr;
}

const Command* find_sub(const Command& group, std::string_view word) {
  for (const auto& c : TABLE) {
    if (c.group == group.name && c.name == word) return &c;
  }
  return nullptr;
}

std::vector<const Command*> subs_of(const Command& group) {
  std::vector<const Command*> out;
  for (const auto& c : TABLE) {
    if (c.group == group.name) out.push_back(&c);
  }
  return out;
}

std::string full_name(const Command& command) {
  if (command.group.empty()) return std::string(command.name);
  return std::string(command.group) + " " + std::string(command.name);
}

std::optional<std::string> extra_words_fault(const Command& command, const Words& positionals) {
  if (positionals.size() <= command.max_positionals) return std::nullopt;
  const std::string got = ", got " + std::to_string(positionals.size());
  // The usual cause is an unquoted prompt: show the line that was meant.
  if (full_name(command) == "chat") {
    std::string prompt;
    for (std::size_t i = 1; i < positionals.size(); ++i) {
      if (i != 1) prompt += ' ';
      prompt += positionals[i];
    }
    return "chat takes 2 words (model and prompt)" + got + " \xE2\x80\x94 quote the prompt: chat " +
           text::terminal_safe(positionals[0]) + " \"" + text::terminal_safe(prompt) + "\"";
  }
  const std::size_t n = command.max_positionals;
  return full_name(command) + " takes " + std::to_string(n) + (n == 1 ? " word" : " words") + got + ": " +
         text::quoted(positionals[n]);
}

std::string usage_line(const Command& command) {
  if (is_group(command)) return std::string(command.group_usage);
  std::string line = "usage: velmo alicloud " + full_name(command);
  if (!command.operands.empty()) line += " " + std::string(command.operands);
  for (const auto& flag : command.flags) {
    std::string word(flag.name);
    if (flag.takes == Takes::Value) word += " " + std::string(flag.metavar);
    if (flag.need == Need::OrPrevious) {
      // Inside the brackets of an optional first choice: "[--zip FILE|--code DIR]".
      if (line.ends_with("]")) {
        line.insert(line.size() - 1, "|" + word);
      } else {
        line += "|" + word;
      }
    } else {
      line += flag.need == Need::Required ? " " + word : " [" + word + "]";
    }
    if (flag.repeat == Repeat::Many) line += "\xE2\x80\xA6";
  }
  return line;
}

std::string unknown_command(std::string_view word) {
  std::string names;
  for (const auto& c : TABLE) {
    if (!c.group.empty()) continue;
    names += names.empty() ? " " : ", ";
    names += c.name;
  }
  std::string message = "unknown command '" + std::string(word) + "'. Try: velmo alicloud" + names + ".";
  std::vector<std::string_view> words;
  for (const auto& c : TABLE) {
    if (c.group.empty()) words.push_back(c.name);
  }
  if (auto near = near_word(word, words)) message += " Did you mean " + std::string(*near) + "?";
  return message;
}

std::optional<std::string_view> near_word(std::string_view typed, const std::vector<std::string_view>& names) {
  std::optional<std::string_view> best;
  std::size_t best_distance = 0;
  for (const auto name : names) {
    const std::size_t d = slip_distance(typed, name);
    if (d > 2 || d >= typed.size()) continue;
    if (!best || d < best_distance) {
      best = name;
      best_distance = d;
    }
  }
  return best;
}

std::optional<std::string> unknown_sub(const Command& group, std::string_view word) {
  std::vector<std::string_view> names;
  std::string list;
  for (const Command* sub : subs_of(group)) {
    names.push_back(sub->name);
    list += (list.empty() ? "" : ", ") + std::string(sub->name);
  }
  const auto near = near_word(word, names);
  if (!near) return std::nullopt;
  return "unknown " + std::string(group.name) + " command '" + text::terminal_safe(word) + "' \xE2\x80\x94 did you mean " +
         std::string(*near) + "? " + std::string(group.name) + " takes " + list;
}

const Flag* find_flag(const Command& command, std::string_view name) {
  for (const auto& flag : command.flags) {
    if (flag.name == name) return &flag;
  }
  return nullptr;
}

}  // namespace cli
