#include "cli/table.hpp"

#include <algorithm>
#include <array>

#include "cli/texts.hpp"
#include "commands/commands.hpp"
#include "core/sys/io.hpp"
#include "core/text/near.hpp"
#include "core/text/text.hpp"

namespace cli {

namespace {

using namespace flags;

constexpr std::array ACCOUNTS_FLAGS = {JSON, EXAMPLE, CLI_QUERY, OUTPUT};
constexpr std::array STATUS_FLAGS = {ACCOUNT, JSON, CHECK, CLI_QUERY, OUTPUT};
constexpr std::array MODELS_FLAGS = {ACCOUNT, HOST, JSON, CLI_QUERY, OUTPUT};
constexpr std::array CHAT_FLAGS = {ACCOUNT,   HOST,       SYSTEM,      RAW,      STREAM,
                                   REASONING, MAX_TOKENS, TEMPERATURE, THINKING, USAGE};
constexpr std::array CALL_FLAGS = {METHOD,        PATH,       QUERY,       BODY,         API_VERSION, ENDPOINT,
                                   CLOUD_ACCOUNT, PROFILE,    REGION,      ALL_ACCOUNTS, CALL_JSON,   DRY_RUN,
                                   PAGER,         PAGER_PATH, ALL_REGIONS, REGIONS,      CLI_QUERY,   OUTPUT};
constexpr std::array FC_LIST_FLAGS = {CLOUD_ACCOUNT, PROFILE, REGION};
constexpr std::array FC_LISTING_FLAGS = {CLOUD_ACCOUNT, PROFILE, REGION,    ALL_ACCOUNTS, LISTING_JSON,
                                         ALL_REGIONS,   REGIONS, CLI_QUERY, OUTPUT};
constexpr std::array FC_CREATE_FLAGS = {ZIP,     CODE,   OSS,      VIA_OSS,      PORT,       MEMORY,
                                        TIMEOUT, ENV,    ENV_FROM, WAIT_SECONDS, NO_WAIT,    CLOUD_ACCOUNT,
                                        PROFILE, REGION, DRY_RUN,  RUNTIME,      LOG_CONFIG, CREATE_QUALIFIER};
constexpr std::array FC_UPDATE_FLAGS = {ZIP_IF_ANY, CODE,    OSS,      VIA_OSS,      FORCE,    PORT,          MEMORY,
                                        TIMEOUT,    ENV,     ENV_FROM, WAIT_SECONDS, NO_WAIT,  CLOUD_ACCOUNT, PROFILE,
                                        REGION,     DRY_RUN, RUNTIME,  LOG_CONFIG,   QUALIFIER};
// fc deploy: create's settings, update's --force, and the alias an existing function's trigger serves.
constexpr std::array FC_DEPLOY_FLAGS = {ZIP,     CODE,          OSS,     VIA_OSS,  FORCE,      RUNTIME,   PORT,
                                        MEMORY,  TIMEOUT,       ENV,     ENV_FROM, LOG_CONFIG, QUALIFIER, WAIT_SECONDS,
                                        NO_WAIT, CLOUD_ACCOUNT, PROFILE, REGION,   DRY_RUN};
constexpr std::array FC_INFO_FLAGS = {JSON, CLOUD_ACCOUNT, PROFILE, REGION, CLI_QUERY, OUTPUT};
constexpr std::array FC_DELETE_FLAGS = {CLOUD_ACCOUNT, PROFILE, REGION, DRY_RUN};
constexpr std::array FC_INVOKE_FLAGS = {DATA,     DATA_FILE,     ASYNC,   TASK_ID, INVOKE_QUALIFIER,
                                        LOG_TAIL, CLOUD_ACCOUNT, PROFILE, REGION,  DRY_RUN};
constexpr std::array FC_PUBLISH_FLAGS = {DESCRIPTION, CLOUD_ACCOUNT, PROFILE, REGION, DRY_RUN};
constexpr std::array FC_ALIAS_FLAGS = {WEIGHT, CLOUD_ACCOUNT, PROFILE, REGION, DRY_RUN};
constexpr std::array FC_RELEASES_FLAGS = {JSON, CLOUD_ACCOUNT, PROFILE, REGION, CLI_QUERY, OUTPUT};
constexpr std::array FC_LOGS_FLAGS = {SINCE,  UNTIL, REQUEST_ID,    GREP,    FAILED, LIMIT,
                                      FOLLOW, JSON,  CLOUD_ACCOUNT, PROFILE, REGION};
constexpr std::array CDN_FLAGS = {CLOUD_ACCOUNT, PROFILE, REGION, DRY_RUN};
constexpr std::array CDN_CERT_FLAGS = {CERT, KEY, CERT_NAME, CLOUD_ACCOUNT, PROFILE, REGION, DRY_RUN};

constexpr Section MODEL_SERVICE = Section::ModelService;
constexpr Section CONTROL_PLANE = Section::ControlPlane;

// The example file answers before anything else is looked at, so it works
// on a machine with no fleet home at all.
Result<> accounts_entry(const Parsed& parsed) {
  if (parsed.on(EXAMPLE)) {
    sys::out(ACCOUNTS_EXAMPLE);
    return {};
  }
  return commands::accounts(parsed);
}

// Sized by its rows, so adding a command is one row.
const Command TABLE[] = {
    {"", "accounts", "", 0, 0, ACCOUNTS_FLAGS,
     "the configured accounts, their key bindings, and any aliyun-CLI profiles not yet mapped", "accounts --json",
     accounts_entry, MODEL_SERVICE},
    {"", "status", "", 0, 0, STATUS_FLAGS,
     "credentials present? host probes reachable? (prints source + length, never a value)", "status --account prod",
     commands::status, MODEL_SERVICE},
    {"", "models", "", 0, 0, MODELS_FLAGS, "model ids served by the host (GET /models)", "models --host intl",
     commands::models, MODEL_SERVICE},
    {"", "chat", "<model> \"<prompt>\"", 2, 2, CHAT_FLAGS, "one chat completion through the account's host",
     "chat qwen-plus \"Say hi\" --system \"Be brief\"", commands::chat, MODEL_SERVICE},
    {"", "call", "<product> <Action>", 2, 2, CALL_FLAGS, "generic V3-signed OpenAPI call to a known product",
     "call sts GetCallerIdentity --profile prod", commands::call, CONTROL_PLANE},
    {"",
     "fc",
     "",
     0,
     0,
     {},
     "Function Compute: list, deploy and look up web functions",
     "fc list --region eu-central-1",
     nullptr,
     CONTROL_PLANE},
    {"fc", "list", "", 0, 0, FC_LISTING_FLAGS, "the account's Function Compute functions",
     "fc list --region eu-central-1", commands::fc_list, CONTROL_PLANE, 1},
    {"fc", "url", "<name>", 1, 1, FC_LIST_FLAGS, "the function's public URL", "fc url web", commands::fc_url,
     CONTROL_PLANE, 4},
    {"fc", "create", "<name>", 1, 1, FC_CREATE_FLAGS,
     "deploy a zip as a custom-runtime web function (+ anonymous HTTP trigger)",
     "fc create web --zip app.zip --port 9000 --env MODE=prod --env-from API_TOKEN", commands::fc_create, CONTROL_PLANE,
     2},
    {"fc", "update", "<name>", 1, 1, FC_UPDATE_FLAGS,
     "replace a function's code (unless unchanged) and only the settings given", "fc update web --zip app.zip",
     commands::fc_update, CONTROL_PLANE, 3},
    {"fc", "info", "<name>", 1, 1, FC_INFO_FLAGS,
     "one function: state, settings, code checksum, environment names (never values), URL", "fc info web --json",
     commands::fc_info, CONTROL_PLANE, 5},
    {"fc", "delete", "<name>", 1, 1, FC_DELETE_FLAGS, "remove a function and its triggers (no prompt)", "fc delete web",
     commands::fc_delete, CONTROL_PLANE, 6},
    {"fc", "deploy", "<name>", 1, 1, FC_DEPLOY_FLAGS,
     "create the function, or update it when it exists (code unless unchanged, settings given, trigger ensured)",
     "fc deploy web --code ./site --runtime custom.debian12", commands::fc_deploy, CONTROL_PLANE, 7},
    {"fc", "invoke", "<name>", 1, 1, FC_INVOKE_FLAGS,
     "call the function once with an event; its answer on standard output as received",
     "fc invoke web --data '{\"job\":1}' --log", commands::fc_invoke, CONTROL_PLANE, 8},
    {"fc", "publish", "<name>", 1, 1, FC_PUBLISH_FLAGS,
     "freeze the function's code and settings as a new version; prints its id",
     "fc publish web --description \"release 12\"", commands::fc_publish, CONTROL_PLANE, 9},
    {"fc", "versions", "<name>", 1, 1, FC_RELEASES_FLAGS, "the function's published versions", "fc versions web",
     commands::fc_versions, CONTROL_PLANE, 10},
    {"fc", "alias", "<name> <alias> <version>", 3, 3, FC_ALIAS_FLAGS,
     "point an alias at a version (created when missing), with an optional canary",
     "fc alias web prod 3 --weight 4=0.1", commands::fc_alias, CONTROL_PLANE, 11},
    {"fc", "aliases", "<name>", 1, 1, FC_RELEASES_FLAGS, "the function's aliases and the versions they point at",
     "fc aliases web", commands::fc_aliases, CONTROL_PLANE, 12},
    {"fc", "logs", "<name>", 1, 1, FC_LOGS_FLAGS,
     "what the function printed, from its log store, newest N oldest first", "fc logs web --since 1h --grep timeout",
     commands::fc_logs, CONTROL_PLANE, 13},
    {"",
     "cdn",
     "",
     0,
     0,
     {},
     "CDN domains: attach a TLS certificate, force HTTPS",
     "cdn redirect www.example.com",
     nullptr,
     CONTROL_PLANE},
    {"cdn", "cert", "<domain>", 1, 1, CDN_CERT_FLAGS, "attach a TLS certificate to a CDN domain",
     "cdn cert www.example.com --cert fullchain.pem --key privkey.pem", commands::cdn_cert, CONTROL_PLANE, 1},
    {"cdn", "redirect", "<domain[,domain\xE2\x80\xA6]\xE2\x80\xA6>", 1, 1, CDN_FLAGS,
     "force HTTP\xE2\x86\x92HTTPS redirect on CDN domains", "cdn redirect www.example.com,example.com",
     commands::cdn_redirect, CONTROL_PLANE, 2},
    {"cdn", "refresh", "<URL>\xE2\x80\xA6", 1, MANY_WORDS, CDN_FLAGS,
     "purge cached copies: a URL ending in / is a directory, any other a file; prints the task ids",
     "cdn refresh https://www.example.com/index.html https://www.example.com/img/", commands::cdn_refresh,
     CONTROL_PLANE, 3},
    {"cdn", "preload", "<URL>\xE2\x80\xA6", 1, MANY_WORDS, CDN_FLAGS,
     "fetch URLs from the origin into the CDN's caches ahead of visitors; prints the task ids",
     "cdn preload https://www.example.com/big.bin", commands::cdn_preload, CONTROL_PLANE, 4},
};

}  // namespace

std::span<const Command> commands() { return TABLE; }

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

std::vector<std::string> usage_items(const Command& command) {
  if (!is_group(command)) return command_usage_items(command);
  std::vector<const Command*> subs = subs_of(command);
  std::stable_sort(subs.begin(), subs.end(),
                   [](const Command* a, const Command* b) { return a->usage_place < b->usage_place; });
  std::string alternatives;
  for (const Command* sub : subs) alternatives += (alternatives.empty() ? "<" : "|") + std::string(sub->name);
  return {alternatives + ">", "\xE2\x80\xA6"};
}

std::string usage_line(const Command& command) {
  std::string line = "usage: velmo alicloud " + full_name(command);
  for (const auto& item : usage_items(command)) line += " " + item;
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
  return text::near_word(typed, names);
}

namespace {

// Words other tools use for a sub-command, which no edit distance finds:
// "fc ls" is "fc list" in a shell user's hands.
struct Alias {
  std::string_view group;
  std::string_view word;
  std::string_view meant;  // what "did you mean" names
};

constexpr Alias ALIASES[] = {
    {"fc", "ls", "list"},
    {"fc", "rm", "delete"},
    {"fc", "remove", "delete"},
    {"fc", "show", "info"},
    {"fc", "get", "info"},
    {"fc", "describe", "info"},
    // What the CDN consoles call a refresh and a preload.
    {"cdn", "purge", "refresh"},
    {"cdn", "invalidate", "refresh"},
    {"cdn", "prefetch", "preload"},
    {"cdn", "push", "preload"},
};

std::optional<std::string_view> alias_of(const Command& group, std::string_view word) {
  for (const auto& alias : ALIASES) {
    if (alias.group == group.name && alias.word == word) return alias.meant;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> unknown_sub(const Command& group, std::string_view word) {
  std::vector<std::string_view> names;
  std::string list;
  for (const Command* sub : subs_of(group)) {
    names.push_back(sub->name);
    list += (list.empty() ? "" : ", ") + std::string(sub->name);
  }
  auto near = alias_of(group, word);
  if (!near) near = near_word(word, names);
  if (!near) return std::nullopt;
  return "unknown " + std::string(group.name) + " command '" + text::terminal_safe(word) +
         "' \xE2\x80\x94 did you mean " + std::string(*near) + "? " + std::string(group.name) + " takes " + list;
}

namespace {

bool given(const Parsed& parsed, const Flag& flag) {
  if (flag.takes == Takes::Nothing) return parsed.on(flag);
  return flag.repeat == Repeat::Many ? !parsed.all(flag).empty() : parsed.value(flag).has_value();
}

}  // namespace

std::optional<std::string> missing_required(const Command& command, const Parsed& parsed) {
  const auto list = command.flags;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].need != Need::Required) continue;
    std::vector<const Flag*> ways = {&list[i]};
    for (std::size_t j = i + 1; j < list.size() && list[j].need == Need::OrPrevious; ++j) ways.push_back(&list[j]);
    bool any = false;
    for (const Flag* way : ways) any = any || given(parsed, *way);
    if (any) continue;
    std::string needed;
    for (std::size_t k = 0; k < ways.size(); ++k) {
      if (k != 0) needed += k + 1 == ways.size() ? " or " : ", ";
      needed += flag_words(*ways[k]);
    }
    return full_name(command) + " needs " + needed;
  }
  return std::nullopt;
}

}  // namespace cli
