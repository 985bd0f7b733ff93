#include "cli/parse.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "cli/dispatch.hpp"
#include "cli/help.hpp"
#include "cli/table.hpp"

namespace {

const cli::Command& command(std::string_view group, std::string_view name) {
  const cli::Command* c = cli::find_command(group.empty() ? name : group);
  if (!group.empty() && c) c = cli::find_sub(*c, name);
  EXPECT_NE(c, nullptr) << group << " " << name;
  return *c;
}
const cli::Command& chat() { return command("", "chat"); }

struct Accepted {
  Words words;
  Words positionals;
  std::map<std::string, std::string, std::less<>> values;
  std::map<std::string, Words, std::less<>> lists;
  std::set<std::string, std::less<>> switches;
};

TEST(Parse, AcceptedWords) {
  const Accepted cases[] = {
      {{"m", "p", "--system", "S", "--raw"}, {"m", "p"}, {{"--system", "S"}}, {}, {"--raw"}},
      // After "--" nothing is a flag or a switch.
      {{"m", "--", "--raw"}, {"m", "--raw"}, {}, {}, {}},
      {{"--", "--", "--system", "x"}, {"--", "--system", "x"}, {}, {}, {}},
      // Single-hyphen words, "-" and "" are positional; a value may be empty
      // or begin with one hyphen.
      {{"", "-", "-x", "--account", "", "--host", "-y"}, {"", "-", "-x"}, {{"--account", ""}, {"--host", "-y"}}, {}, {}},
      // A switch given twice is still just on.
      {{"--raw", "a", "--raw", "b"}, {"a", "b"}, {}, {}, {"--raw"}},
  };
  for (const auto& c : cases) {
    auto parsed = cli::parse(chat(), c.words);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->positionals, c.positionals);
    EXPECT_EQ(parsed->values, c.values);
    EXPECT_EQ(parsed->lists, c.lists);
    EXPECT_EQ(parsed->switches, c.switches);
  }
}

TEST(Parse, RepeatableFlagsKeepEveryValueInOrder) {
  auto parsed = cli::parse(command("fc", "create"),
                           {"web", "--env", "B=2", "--env-from", "T", "--env", "A=1", "--env", "B=3", "--zip", "z"});
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(parsed->all(cli::flags::ENV), (Words{"B=2", "A=1", "B=3"}));
  EXPECT_EQ(parsed->all(cli::flags::ENV_FROM), (Words{"T"}));
  EXPECT_EQ(parsed->all(cli::flags::QUERY), Words{});
  EXPECT_EQ(parsed->value(cli::flags::ZIP), "z");
  EXPECT_EQ(parsed->value(cli::flags::PORT), std::nullopt);
}

// Commands that describe a flag differently declare it twice; whichever
// constant a handler reads it by, it reads the word given.
TEST(Parse, ConstantsOfOneNameReadTheSameWord) {
  using namespace cli::flags;
  auto listing = cli::parse(command("fc", "list"), {"--json", "--account", "a"});
  ASSERT_TRUE(listing) << listing.error().message;
  for (const cli::Flag* json : {&JSON, &CALL_JSON, &LISTING_JSON}) EXPECT_TRUE(listing->on(*json)) << json->summary;
  for (const cli::Flag* account : {&ACCOUNT, &CLOUD_ACCOUNT}) EXPECT_EQ(listing->value(*account), "a");
  auto update = cli::parse(command("fc", "update"), {"web", "--zip", "z"});
  ASSERT_TRUE(update) << update.error().message;
  EXPECT_EQ(update->value(ZIP), "z");
  EXPECT_EQ(update->value(ZIP_IF_ANY), "z");
  EXPECT_FALSE(update->on(JSON));
}

struct Refused {
  std::string_view group;
  std::string_view name;
  Words words;
  std::string message;
};

TEST(Parse, RefusedWords) {
  const std::string dash = "\xE2\x80\x94";
  const Refused cases[] = {
      {"", "chat", {"m", "p", "--sytem", "x"}, "unknown flag --sytem for chat " + dash + " did you mean --system?"},
      {"fc", "create", {"web", "--evn", "A=1"}, "unknown flag --evn for fc create " + dash + " did you mean --env?"},
      {"fc", "create", {"web", "--env-f", "A"}, "unknown flag --env-f for fc create " + dash + " did you mean --env-from?"},
      {"fc", "list", {"--acount", "prod"}, "unknown flag --acount for fc list " + dash + " did you mean --account?"},
      {"fc", "url", {"--json"}, "unknown flag --json for fc url " + dash + " it takes --account, --profile, --region"},
      {"", "chat", {"--x"}, "unknown flag --x for chat " + dash + " it takes --account, --host, --system, --raw, "
       "--stream, --reasoning, --max-tokens, --temperature, --thinking, --usage"},
      // A flag of another command is still unknown here.
      {"", "status", {"--host", "intl"}, "unknown flag --host for status " + dash + " it takes --account, --json, --check"},
      {"", "models", {"--host=intl"}, "--host takes its value as the next word: --host intl"},
      {"", "call", {"sts", "A", "--profile="}, "--profile takes its value as the next word: --profile P"},
      {"", "models", {"--json=yes"}, "--json takes no value"},
      {"", "chat", {"m", "p", "--system"}, "--system needs a value"},
      {"", "chat", {"m", "p", "--system", "--raw"}, "--system needs a value"},
      {"", "chat", {"m", "p", "--system", "--"}, "--system needs a value"},
      {"", "call", {"sts", "A", "--profile", "a", "--profile", "b"}, "--profile given twice " + dash + " it takes one value"},
      // Control characters in a word never reach the terminal.
      {"", "chat", {"--\x1b[2J"}, "unknown flag --\xEF\xBF\xBD[2J for chat " + dash + " it takes --account, --host, --system, --raw, "
       "--stream, --reasoning, --max-tokens, --temperature, --thinking, --usage"},
  };
  for (const auto& c : cases) {
    auto parsed = cli::parse(command(c.group, c.name), c.words);
    ASSERT_FALSE(parsed) << c.message;
    EXPECT_EQ(parsed.error().kind, Fail::Kind::Usage);
    EXPECT_EQ(parsed.error().message, c.message);
  }
}

TEST(Parse, HelpIsAskedOnlyBeforeTheEndOfFlags) {
  EXPECT_TRUE(cli::asks_for_help({"m", "p", "--help"}));
  EXPECT_TRUE(cli::asks_for_help({"--zip", "-h"}));
  EXPECT_FALSE(cli::asks_for_help({"m", "--", "--help"}));
  EXPECT_FALSE(cli::asks_for_help({"--helps", "-H", "-help"}));
}

TEST(Parse, ClosestFlag) {
  const std::vector<std::string_view> names = {"--account", "--host", "--system", "--raw"};
  EXPECT_EQ(cli::closest_flag("--acount", names), "--account");
  EXPECT_EQ(cli::closest_flag("--sytsem", names), "--system");
  EXPECT_EQ(cli::closest_flag("--acc", names), "--account");  // a shortened name
  EXPECT_EQ(cli::closest_flag("--r", names), std::nullopt);   // one letter is no slip of anything
  EXPECT_EQ(cli::closest_flag("--json", names), std::nullopt);
  EXPECT_EQ(cli::closest_flag("--en", {"--env", "--env-from"}), "--env");
}

// Every usage line names every flag of its command, and the top-level
// texts the table replaces read as before.
TEST(Table, UsageLinesAndUnknownCommand) {
  EXPECT_EQ(cli::usage_line(chat()),
            "usage: velmo alicloud chat <model> \"<prompt>\" [--account A] [--host H] [--system S] [--raw] "
            "[--stream] [--reasoning] [--max-tokens N] [--temperature T] [--thinking on|off] [--usage]");
  EXPECT_EQ(cli::usage_line(command("fc", "create")),
            "usage: velmo alicloud fc create <name> --zip FILE|--code DIR|--oss BUCKET/OBJECT [--port N] [--memory N] "
            "[--timeout N] [--env K=V]\xE2\x80\xA6 [--env-from NAME]\xE2\x80\xA6 [--wait-seconds N] [--no-wait] [--account A] "
            "[--profile P] [--region R] [--dry-run]");
  EXPECT_EQ(cli::usage_line(command("fc", "update")),
            "usage: velmo alicloud fc update <name> [--zip FILE|--code DIR|--oss BUCKET/OBJECT] [--force] [--port N] "
            "[--memory N] [--timeout N] [--env K=V]\xE2\x80\xA6 [--env-from NAME]\xE2\x80\xA6 [--wait-seconds N] [--no-wait] "
            "[--account A] [--profile P] [--region R] [--dry-run]");
  EXPECT_EQ(cli::usage_line(command("", "fc")), "usage: velmo alicloud fc <list|create|update|url|info|delete> \xE2\x80\xA6");
  EXPECT_EQ(cli::unknown_command("x"), "unknown command 'x'. Try: velmo alicloud accounts, status, models, chat, "
                                       "call, fc, cdn.");
  for (const auto& c : cli::commands()) {
    if (cli::is_group(c)) continue;
    const std::string usage = cli::usage_line(c);
    const std::string help = cli::command_help(c);
    for (const auto& flag : c.flags) {
      EXPECT_NE(usage.find(std::string(flag.name) + (flag.takes == cli::Takes::Value ? " " : "")), std::string::npos)
          << usage << " lacks " << flag.name;
      EXPECT_NE(help.find("\n  " + std::string(flag.name)), std::string::npos) << help << " lacks " << flag.name;
      EXPECT_EQ(std::string(flag.summary).find('\n'), std::string::npos);
    }
    EXPECT_EQ(help.rfind(usage + "\n\n", 0), 0u) << help;
    EXPECT_NE(help.find("\nexample: velmo alicloud " + cli::full_name(c) + " "), std::string::npos) << help;
  }
}

// A group's usage line is made from its sub-commands: each of the table
// stands in it once, so none is left out when one is added.
TEST(Table, EveryGroupUsageLineNamesEachSubCommand) {
  int groups = 0;
  for (const auto& group : cli::commands()) {
    if (!cli::is_group(group)) continue;
    ++groups;
    const std::string usage = cli::usage_line(group);
    const std::string head = "usage: velmo alicloud " + std::string(group.name) + " <";
    ASSERT_EQ(usage.rfind(head, 0), 0u) << usage;
    const std::string choices = usage.substr(head.size(), usage.find('>') - head.size());
    std::string subs;
    for (const auto* sub : cli::subs_of(group)) {
      subs += "|" + std::string(sub->name);
      EXPECT_NE(("|" + choices + "|").find("|" + std::string(sub->name) + "|"), std::string::npos)
          << usage << " lacks " << sub->name;
    }
    EXPECT_EQ(std::count(choices.begin(), choices.end(), '|') + 1, std::count(subs.begin(), subs.end(), '|')) << usage;
  }
  EXPECT_EQ(groups, 2);
}

// The overall help shows a group's sub-commands under the group's section,
// and the group's usage line orders them by place: a sub-command in another
// section, or two sharing a place, would leave either to table order.
TEST(Table, SubCommandsKeepTheirGroupsSectionAndADistinctPlace) {
  for (const auto& row : cli::commands()) {
    if (row.group.empty()) {
      EXPECT_EQ(row.usage_place, 0u) << row.name;
      continue;
    }
    const cli::Command* group = cli::find_command(row.group);
    ASSERT_NE(group, nullptr) << row.group;
    EXPECT_TRUE(row.section == group->section) << cli::full_name(row);
    EXPECT_NE(row.usage_place, 0u) << cli::full_name(row);
    for (const auto* other : cli::subs_of(*group)) {
      if (other != &row) {
        EXPECT_NE(other->usage_place, row.usage_place) << cli::full_name(row);
      }
    }
  }
}

// Walks the table: every Required flag of every command is checked before
// its handler runs, with the message that names it and its alternatives,
// and any one of the alternatives will do.
TEST(Table, RequiredFlagsAreEnforcedBeforeTheHandler) {
  struct Missing {
    std::string command;
    std::string_view flag;
    std::string message;
  };
  const Missing cases[] = {
      {"fc create", "--zip", "fc create needs --zip FILE, --code DIR or --oss BUCKET/OBJECT"},
      {"cdn cert", "--cert", "cdn cert needs --cert FILE"},
      {"cdn cert", "--key", "cdn cert needs --key FILE"},
  };
  auto given = [](const cli::Flag& flag) {
    return flag.takes == cli::Takes::Value ? Words{std::string(flag.name), "v"} : Words{std::string(flag.name)};
  };
  std::size_t walked = 0;
  for (const auto& c : cli::commands()) {
    if (cli::is_group(c)) continue;
    const Words positionals(c.min_positionals, "x");
    for (std::size_t i = 0; i < c.flags.size(); ++i) {
      if (c.flags[i].need != cli::Need::Required) continue;
      ++walked;
      const Missing* expected = nullptr;
      for (const auto& m : cases) {
        if (m.command == cli::full_name(c) && m.flag == c.flags[i].name) expected = &m;
      }
      ASSERT_NE(expected, nullptr) << cli::full_name(c) << " " << c.flags[i].name << " has no case here";
      // Every other required flag given, this one left out.
      Words others;
      for (std::size_t j = 0; j < c.flags.size(); ++j) {
        if (j == i || c.flags[j].need != cli::Need::Required) continue;
        const Words words = given(c.flags[j]);
        others.insert(others.end(), words.begin(), words.end());
      }
      Words line = c.group.empty() ? Words{std::string(c.name)} : Words{std::string(c.group), std::string(c.name)};
      line.insert(line.end(), positionals.begin(), positionals.end());
      line.insert(line.end(), others.begin(), others.end());
      auto ran = cli::run(line);
      ASSERT_FALSE(ran) << expected->message;
      EXPECT_EQ(ran.error().kind, Fail::Kind::Usage);
      EXPECT_EQ(ran.error().message, expected->message);
      // The flag itself, or any OrPrevious alternative after it, is enough.
      for (std::size_t k = i; k < c.flags.size() && (k == i || c.flags[k].need == cli::Need::OrPrevious); ++k) {
        Words words = positionals;
        words.insert(words.end(), others.begin(), others.end());
        const Words way = given(c.flags[k]);
        words.insert(words.end(), way.begin(), way.end());
        auto parsed = cli::parse(c, words);
        ASSERT_TRUE(parsed) << parsed.error().message;
        EXPECT_EQ(cli::missing_required(c, *parsed), std::nullopt) << cli::full_name(c) << " " << c.flags[k].name;
      }
    }
  }
  EXPECT_EQ(walked, std::size(cases));
}

TEST(Table, HelpOfOneCommandIsExact) {
  EXPECT_EQ(cli::command_help(command("cdn", "cert")),
            "usage: velmo alicloud cdn cert <domain> --cert FILE --key FILE [--name NAME] [--account A] [--profile P] "
            "[--region R] [--dry-run]\n"
            "\n"
            "attach a TLS certificate to a CDN domain\n"
            "\n"
            "  --cert FILE  the certificate chain, PEM (required)\n"
            "  --key FILE   the private key, PEM, read from the file and never the command line (required)\n"
            "  --name NAME  the certificate's name (default ro-<domain>)\n"
            "  --account A  the account whose aliyun_profile and region to use, from the accounts file\n"
            "  --profile P  the aliyun CLI profile (default: the account's, else the config's current profile)\n"
            "  --region R   the region (default: the account's region, else the profile's)\n"
            "  --dry-run    print the requests it would send, from the files and flags alone, and send nothing\n"
            "  -h, --help   show this help; nothing is read or sent\n"
            "\n"
            "example: velmo alicloud cdn cert www.example.com --cert fullchain.pem --key privkey.pem\n");
}

}  // namespace
