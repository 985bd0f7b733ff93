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
      {{"", "-", "-x", "--account", "", "--host", "-y"},
       {"", "-", "-x"},
       {{"--account", ""}, {"--host", "-y"}},
       {},
       {}},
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
      {"fc",
       "create",
       {"web", "--env-f", "A"},
       "unknown flag --env-f for fc create " + dash + " did you mean --env-from?"},
      {"fc", "list", {"--acount", "prod"}, "unknown flag --acount for fc list " + dash + " did you mean --account?"},
      {"fc", "url", {"--json"}, "unknown flag --json for fc url " + dash + " it takes --account, --profile, --region"},
      {"",
       "chat",
       {"--x"},
       "unknown flag --x for chat " + dash +
           " it takes --account, --host, --system, --raw, "
           "--stream, --reasoning, --max-tokens, --temperature, --thinking, --usage"},
      // A flag of another command is still unknown here.
      {"",
       "status",
       {"--host", "intl"},
       "unknown flag --host for status " + dash + " it takes --account, --json, --check, --cli-query, --output"},
      {"", "models", {"--host=intl"}, "--host takes its value as the next word: --host intl"},
      {"", "call", {"sts", "A", "--profile="}, "--profile takes its value as the next word: --profile P"},
      {"", "models", {"--json=yes"}, "--json takes no value"},
      {"", "chat", {"m", "p", "--system"}, "--system needs a value"},
      {"", "chat", {"m", "p", "--system", "--raw"}, "--system needs a value"},
      {"", "chat", {"m", "p", "--system", "--"}, "--system needs a value"},
      {"",
       "call",
       {"sts", "A", "--profile", "a", "--profile", "b"},
       "--profile given twice " + dash + " it takes one value"},
      // Control characters in a word never reach the terminal.
      {"",
       "chat",
       {"--\x1b[2J"},
       "unknown flag --\xEF\xBF\xBD[2J for chat " + dash +
           " it takes --account, --host, --system, --raw, "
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

TEST(TypedFlags, NumbersAreDigitsWithAnOptionalPlus) {
  struct Case {
    std::string value;
    std::uint64_t max;
    std::optional<std::uint64_t> expected;
  };
  const std::optional<std::uint64_t> none;
  const Case cases[] = {
      {"8080", 65535, 8080},
      {"+8080", 65535, 8080},
      {"0", 65535, 0},
      {"65535", 65535, 65535},
      {"3", 2, none},
      {"2", 2, 2},
      {"20", 2, none},
      {"65536", 65535, none},
      {"-1", 65535, none},
      {"80a", 65535, none},
      {"", 65535, none},
      {"+", 65535, none},
      {" 80", 65535, none},
      {"80 ", 65535, none},
      {"++80", 65535, none},
      {"007", 65535, 7},
      {"512MB", 4294967295ULL, none},
      {"4294967295", 4294967295ULL, 4294967295ULL},
      {"4294967296", 4294967295ULL, none},
      {"99999999999999999999999", 4294967295ULL, none},
      {"18446744073709551616", 4294967295ULL, none},
  };
  for (const auto& c : cases) EXPECT_EQ(cli::decimal_at_most(c.value, c.max), c.expected) << c.value;
}

// Each number flag with the range and the words its fault has always had;
// a number flag added to the table without a row here fails the last check.
struct NumberFlag {
  std::string_view group;
  std::string_view name;
  std::string flag;
  std::uint64_t min;
  std::uint64_t max;
  std::string wants;
};

const NumberFlag NUMBER_FLAGS[] = {
    {"", "chat", "--max-tokens", 1, 2147483647, "a whole number"},
    {"fc", "create", "--port", 0, 65535, "a number"},
    {"fc", "create", "--memory", 0, 4294967295ULL, "a number"},
    {"fc", "create", "--timeout", 0, 4294967295ULL, "a number"},
    {"fc", "create", "--wait-seconds", 0, 3600, "a number"},
    {"fc", "update", "--port", 0, 65535, "a number"},
    {"fc", "update", "--wait-seconds", 0, 3600, "a number"},
    {"fc", "logs", "--limit", 1, 10000, "a number"},
};

TEST(TypedFlags, NumbersAreCheckedAgainstTheirRangesByTheParser) {
  for (const auto& f : NUMBER_FLAGS) {
    const cli::Command& c = command(f.group, f.name);
    const cli::Flag* flag = cli::find_flag(c, f.flag);
    ASSERT_NE(flag, nullptr) << f.flag;
    const std::string min = std::to_string(f.min), max = std::to_string(f.max);
    const std::pair<std::string, std::uint64_t> accepted[] = {
        {min, f.min}, {max, f.max}, {"+" + max, f.max}, {"+80", 80}, {"80", 80}};
    for (const auto& [word, n] : accepted) {
      auto parsed = cli::parse(c, {"--account", "a", f.flag, word});
      ASSERT_TRUE(parsed) << f.flag << " " << word << ": " << parsed.error().message;
      EXPECT_EQ(parsed->number(*flag), n) << f.flag << " " << word;
      // The word as typed is what a run for each account passes on.
      EXPECT_EQ(parsed->value(*flag), word);
    }
    std::vector<std::string> refused = {
        std::to_string(f.max + 1), "", "-1", " 80", "80 ", "80s", "+", "++80", "1e3", "99999999999999999999999",
        "18446744073709551616"};
    if (f.min > 0) refused.push_back(std::to_string(f.min - 1));
    for (const auto& word : refused) {
      auto parsed = cli::parse(c, {f.flag, word});
      ASSERT_FALSE(parsed) << f.flag << " " << word;
      EXPECT_EQ(parsed.error().kind, Fail::Kind::Usage);
      EXPECT_EQ(parsed.error().message,
                f.flag + " wants " + f.wants + " from " + min + " to " + max + ", got \"" + word + "\"");
    }
    auto absent = cli::parse(c, {});
    ASSERT_TRUE(absent);
    EXPECT_EQ(absent->number(*flag), std::nullopt);
  }
  for (const auto& c : cli::commands()) {
    for (const auto& flag : c.flags) {
      if (flag.kind != cli::ValueKind::Number) continue;
      const bool listed = std::any_of(std::begin(NUMBER_FLAGS), std::end(NUMBER_FLAGS),
                                      [&](const NumberFlag& f) { return f.flag == flag.name; });
      EXPECT_TRUE(listed) << cli::full_name(c) << " " << flag.name;
    }
  }
}

// The deployment's numbers read "007" as 7; --max-tokens has always
// refused a leading zero and still does, with or without "+".
TEST(TypedFlags, LeadingZeros) {
  auto port = cli::parse(command("fc", "create"), {"--port", "007"});
  ASSERT_TRUE(port) << port.error().message;
  EXPECT_EQ(port->number(cli::flags::PORT), 7u);
  for (const std::string word : {"012", "+012", "00"}) {
    auto tokens = cli::parse(chat(), {"--max-tokens", word});
    ASSERT_FALSE(tokens) << word;
    EXPECT_EQ(tokens.error().message, "--max-tokens wants a whole number from 1 to 2147483647, got \"" + word + "\"");
  }
}

TEST(TypedFlags, TemperatureIsADecimalKeptAsTyped) {
  for (const std::string word : {"0", "0.0", "1", "1.999", "2", "2.00", "0.70"}) {
    auto parsed = cli::parse(chat(), {"--temperature", word});
    ASSERT_TRUE(parsed) << word << ": " << parsed.error().message;
    EXPECT_EQ(parsed->decimal(cli::flags::TEMPERATURE), word);
  }
  for (const std::string word :
       {"2.001", "3", "10", "00", "01.5", "-1", "+1", ".5", "1.", "1e0", "", " 1", "1,5", "0x1", "NaN", "1.5.0"}) {
    auto parsed = cli::parse(chat(), {"--temperature", word});
    ASSERT_FALSE(parsed) << word;
    EXPECT_EQ(parsed.error().kind, Fail::Kind::Usage);
    EXPECT_EQ(parsed.error().message, "--temperature wants a decimal from 0 to 2, got \"" + word + "\"");
  }
  auto absent = cli::parse(chat(), {});
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent->decimal(cli::flags::TEMPERATURE), std::nullopt);
}

TEST(TypedFlags, ChoicesAreTheWordsOfTheMetavar) {
  for (const std::string word : {"on", "off"}) {
    auto parsed = cli::parse(chat(), {"--thinking", word});
    ASSERT_TRUE(parsed) << word << ": " << parsed.error().message;
    EXPECT_EQ(parsed->choice(cli::flags::THINKING), word);
  }
  for (const std::string word : {"yes", "ON", "true", "", "on ", "on|off"}) {
    auto parsed = cli::parse(chat(), {"--thinking", word});
    ASSERT_FALSE(parsed) << word;
    EXPECT_EQ(parsed.error().kind, Fail::Kind::Usage);
    EXPECT_EQ(parsed.error().message, "--thinking wants on or off, got \"" + word + "\"");
  }
  auto absent = cli::parse(chat(), {});
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent->choice(cli::flags::THINKING), std::nullopt);
}

// A value is checked once the words hold together, and the values in the
// order of the command's flags: the faults a handler used to give first
// still come first.
TEST(TypedFlags, ValuesAreCheckedAfterTheWordsInTableOrder) {
  const std::string dash = "\xE2\x80\x94";
  const Refused cases[] = {
      {"",
       "chat",
       {"--max-tokens", "x", "--sytem", "s"},
       "unknown flag --sytem for chat " + dash + " did you mean --system?"},
      {"",
       "chat",
       {"--thinking", "yes", "--max-tokens", "x"},
       "--max-tokens wants a whole number from 1 to 2147483647, got \"x\""},
      {"", "chat", {"--thinking", "yes", "--temperature", "5"}, "--temperature wants a decimal from 0 to 2, got \"5\""},
      {"fc",
       "update",
       {"--wait-seconds", "x", "--timeout", "y", "--port", "z"},
       "--port wants a number from 0 to 65535, got \"z\""},
      {"fc", "create", {"--port", "x", "--port", "80"}, "--port given twice " + dash + " it takes one value"},
      // Control characters in a refused value never reach the terminal.
      {"", "chat", {"--thinking", "\x1b[2J"}, "--thinking wants on or off, got \"\\u{1b}[2J\""},
  };
  for (const auto& c : cases) {
    auto parsed = cli::parse(command(c.group, c.name), c.words);
    ASSERT_FALSE(parsed) << c.message;
    EXPECT_EQ(parsed.error().message, c.message);
  }
}

// Every usage line names every flag of its command, and the top-level
// texts the table replaces read as before.
TEST(Table, UsageLinesAndUnknownCommand) {
  EXPECT_EQ(cli::usage_line(chat()),
            "usage: velmo alicloud chat <model> \"<prompt>\" [--account A] [--host H] [--system S] [--raw] "
            "[--stream] [--reasoning] [--max-tokens N] [--temperature T] [--thinking on|off] [--usage]");
  EXPECT_EQ(cli::usage_line(command("fc", "create")),
            "usage: velmo alicloud fc create <name> --zip FILE|--code DIR|--oss BUCKET/OBJECT [--via-oss "
            "BUCKET[/PREFIX]] [--port N] [--memory N] "
            "[--timeout N] [--env K=V]\xE2\x80\xA6 [--env-from NAME]\xE2\x80\xA6 [--wait-seconds N] [--no-wait] "
            "[--account A] "
            "[--profile P] [--region R] [--dry-run] [--runtime custom.debian10|custom.debian11|custom.debian12|custom] "
            "[--log PROJECT/LOGSTORE] [--qualifier ALIAS]");
  EXPECT_EQ(
      cli::usage_line(command("fc", "update")),
      "usage: velmo alicloud fc update <name> [--zip FILE|--code DIR|--oss BUCKET/OBJECT] [--via-oss BUCKET[/PREFIX]] "
      "[--force] [--port N] "
      "[--memory N] [--timeout N] [--env K=V]\xE2\x80\xA6 [--env-from NAME]\xE2\x80\xA6 [--wait-seconds N] [--no-wait] "
      "[--account A] [--profile P] [--region R] [--dry-run] [--runtime "
      "custom.debian10|custom.debian11|custom.debian12|custom] [--log PROJECT/LOGSTORE] [--qualifier ALIAS]");
  EXPECT_EQ(cli::usage_line(command("", "fc")),
            "usage: velmo alicloud fc "
            "<list|create|update|url|info|delete|deploy|invoke|publish|versions|alias|aliases|logs> \xE2\x80\xA6");
  EXPECT_EQ(cli::unknown_command("x"),
            "unknown command 'x'. Try: velmo alicloud accounts, status, models, chat, "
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
      {"fc deploy", "--zip", "fc deploy needs --zip FILE, --code DIR or --oss BUCKET/OBJECT"},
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
