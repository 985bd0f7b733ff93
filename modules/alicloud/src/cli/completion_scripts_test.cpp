#include "cli/completion_scripts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <tuple>

#include "cli/reference.hpp"
#include "cli/table.hpp"
#include "harness.hpp"

namespace {

// Drives the bash completion function as bash-completion would: the words
// typed so far, the last one being completed, from the directory `cwd`.
constexpr std::string_view BASH_DRIVER = R"SH(
script=$1 cwd=$2
shift 2
source "$script" || exit 3
cd "$cwd" || exit 3
COMP_WORDS=(velmo-alicloud "$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
_velmo_alicloud velmo-alicloud "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}"
)SH";

struct Bash {
  harness::TempDir dir;
  std::string script = dir.write("velmo-alicloud", cli::completions::bash(cli::commands()));
  std::string cwd = dir.mkdir("cwd");
  // No velmo-alicloud on PATH unless a test puts it there.
  harness::Env env = {{"PATH", "/usr/bin:/bin"}};

  // The offered words, sorted.
  std::vector<std::string> complete(const std::vector<std::string>& words) const {
    std::vector<std::string> args = {"-c", std::string(BASH_DRIVER), "driver", script, cwd};
    args.insert(args.end(), words.begin(), words.end());
    auto r = harness::run_program("/bin/bash", args, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> offered;
    for (std::size_t start = 0; start < r.out.size();) {
      const auto end = r.out.find('\n', start);
      if (end > start) offered.push_back(r.out.substr(start, end - start));
      start = end + 1;
    }
    std::sort(offered.begin(), offered.end());
    return offered;
  }
};

std::vector<std::string> sorted(std::vector<std::string> words) {
  std::sort(words.begin(), words.end());
  return words;
}

std::vector<const cli::Command*> top_commands() {
  std::vector<const cli::Command*> out;
  for (const auto& c : cli::commands()) {
    if (c.group.empty()) out.push_back(&c);
  }
  return out;
}

std::vector<std::string> names(const std::vector<const cli::Command*>& commands) {
  std::vector<std::string> out;
  for (const auto* c : commands) out.emplace_back(c->name);
  return out;
}

// The words that name a runnable command: {"chat"}, {"fc", "create"}.
std::vector<std::string> words_of(const cli::Command& c) {
  if (c.group.empty()) return {std::string(c.name)};
  return {std::string(c.group), std::string(c.name)};
}

TEST(BashCompletion, CommandsSubCommandsAndHelpOperands) {
  Bash bash;
  std::vector<std::string> with_help = names(top_commands());
  with_help.emplace_back("help");
  EXPECT_EQ(bash.complete({""}), sorted(with_help));
  EXPECT_EQ(bash.complete({"f"}), (std::vector<std::string>{"fc"}));
  EXPECT_EQ(bash.complete({"-"}), sorted({"--help", "-h", "--version", "--describe"}));
  EXPECT_EQ(bash.complete({"help", ""}), sorted(names(top_commands())));
  for (const auto* group : top_commands()) {
    if (!cli::is_group(*group)) continue;
    const auto subs = sorted(names(cli::subs_of(*group)));
    EXPECT_EQ(bash.complete({std::string(group->name), ""}), subs) << group->name;
    EXPECT_EQ(bash.complete({"help", std::string(group->name), ""}), subs) << group->name;
  }
  EXPECT_EQ(bash.complete({"fc", "cr"}), (std::vector<std::string>{"create"}));
  EXPECT_EQ(bash.complete({"cdn", "re"}), (std::vector<std::string>{"redirect", "refresh"}));
}

TEST(BashCompletion, EveryFlagOfEveryCommand) {
  Bash bash;
  for (const auto& c : cli::commands()) {
    if (cli::is_group(c)) continue;
    std::vector<std::string> flags = {"--help"};
    for (const auto& f : c.flags) flags.emplace_back(f.name);
    auto words = words_of(c);
    words.emplace_back("--");
    EXPECT_EQ(bash.complete(words), sorted(flags)) << cli::full_name(c);
  }
  EXPECT_EQ(bash.complete({"chat", "--sy"}), (std::vector<std::string>{"--system"}));
  EXPECT_EQ(bash.complete({"fc", "create", "web", "--env-"}), (std::vector<std::string>{"--env-from"}));
}

TEST(BashCompletion, FileNamesAfterFileFlagsOnly) {
  Bash bash;
  bash.dir.write("cwd/app.zip", "");
  bash.dir.write("cwd/fullchain.pem", "");
  bash.dir.write("cwd/privkey.pem", "");
  const std::vector<std::string> all = {"app.zip", "fullchain.pem", "privkey.pem"};
  int file_flags = 0;
  for (const auto& c : cli::commands()) {
    for (const auto& f : c.flags) {
      auto words = words_of(c);
      words.insert(words.end(), {"x", std::string(f.name), ""});
      const auto offered = bash.complete(words);
      if (f.kind == cli::ValueKind::File) {
        ++file_flags;
        EXPECT_EQ(offered, all) << cli::full_name(c) << " " << f.name;
      } else {
        // Free text, a number, a name: nothing a shell could offer.
        EXPECT_EQ(offered, std::vector<std::string>{}) << cli::full_name(c) << " " << f.name;
      }
    }
  }
  // --zip and --code (a folder is offered among the files) on create, update
  // and deploy, --data-file, --cert, --key
  EXPECT_EQ(file_flags, 9);
  EXPECT_EQ(bash.complete({"fc", "create", "web", "--zip", "a"}), (std::vector<std::string>{"app.zip"}));
  EXPECT_EQ(bash.complete({
                "cdn",
                "cert",
                "d",
                "--cert",
                "full",
            }),
            (std::vector<std::string>{"fullchain.pem"}));
  EXPECT_EQ(bash.complete({"cdn", "cert", "d", "--key", "p"}), (std::vector<std::string>{"privkey.pem"}));
  // Operands are names and domains, not files.
  EXPECT_EQ(bash.complete({"fc", "create", ""}), std::vector<std::string>{});
}

// With the tool on PATH, the values of --profile, --account, --host and
// --region and the products of call come from `velmo-alicloud __complete`.
TEST(BashCompletion, NamesFromTheTool) {
  Bash bash;
  const std::string binary = VELMO_BINARY;
  bash.env = {{"PATH", binary.substr(0, binary.rfind('/')) + ":/usr/bin:/bin"}, {"HOME", bash.dir.path}};
  bash.dir.write(".aliyun/config.json", R"({"profiles":[{"name":"dev","region_id":"eu-west-9"},{"name":"prod"}]})");
  bash.dir.write(".velmo/config/alicloud-accounts.json", R"({"accounts":[{"name":"irish"},{"name":"sg"}]})");
  EXPECT_EQ(bash.complete({"fc", "list", "--profile", ""}), (std::vector<std::string>{"dev", "prod"}));
  EXPECT_EQ(bash.complete({"call", "sts", "A", "--profile", "p"}), (std::vector<std::string>{"prod"}));
  EXPECT_EQ(bash.complete({"status", "--account", ""}), (std::vector<std::string>{"irish", "sg"}));
  EXPECT_EQ(bash.complete({"chat", "m", "p", "--host", "i"}), (std::vector<std::string>{"intl"}));
  EXPECT_EQ(bash.complete({"fc", "url", "web", "--region", "eu-w"}),
            (std::vector<std::string>{"eu-west-1", "eu-west-9"}));
  EXPECT_EQ(bash.complete({"call", "c"}), (std::vector<std::string>{"cdn", "cr"}));
  EXPECT_EQ(bash.complete({"call", "sts", ""}), std::vector<std::string>{});
  // Free text stays free: nothing is offered for it.
  EXPECT_EQ(bash.complete({"chat", "m", "p", "--system", ""}), std::vector<std::string>{});
}

// Names that mean something to a shell go on the line escaped, as typed
// words would be, and are never matched against the files of the folder.
TEST(BashCompletion, NamesAreEscapedForTheShell) {
  Bash bash;
  const std::string binary = VELMO_BINARY;
  bash.env = {{"PATH", binary.substr(0, binary.rfind('/')) + ":/usr/bin:/bin"}, {"HOME", bash.dir.path}};
  bash.dir.write(".aliyun/config.json",
                 R"({"profiles":[{"name":"p*"},{"name":"p;id"},{"name":"my prod"},{"name":"dev"}]})");
  bash.dir.write(".velmo/config/alicloud-accounts.json", R"J({"accounts":[{"name":"a&b"},{"name":"$(touch x)"}]})J");
  bash.dir.write("cwd/pxyz", "");
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
      {{"fc", "list", "--profile", "p"}, {"p\\*", "p\\;id"}},
      // The next Tab, after bash has put their common start "p\" on the line.
      {{"fc", "list", "--profile", "p\\"}, {"p\\*", "p\\;id"}},
      {{"fc", "list", "--profile", "p\\;"}, {"p\\;id"}},
      {{"fc", "list", "--profile", "p\\*"}, {"p\\*"}},
      {{"call", "sts", "A", "--profile", "my"}, {"my\\ prod"}},
      {{"fc", "list", "--profile", ""}, sorted({"dev", "my\\ prod", "p\\*", "p\\;id"})},
      {{"status", "--account", ""}, sorted({"a\\&b", "\\$\\(touch\\ x\\)"})},
  };
  for (const auto& [words, offered] : cases) EXPECT_EQ(bash.complete(words), offered) << words.back();
  EXPECT_FALSE(std::ifstream(bash.dir.file("cwd/x")).good()) << "a name ran as a command";
}

// zsh and fish, where they are installed (neither is a build dependency):
// the tool is asked with the word under the cursor as the shell reads it,
// and its names reach the shell's own insertion (which escapes them)
// unexpanded, even with zsh's GLOB_SUBST on.
TEST(Completion, ZshAndFishTakeNamesAsTheyAre) {
  harness::TempDir dir;
  const std::string zsh_script = dir.write("_velmo-alicloud", cli::completions::zsh(cli::commands()));
  const std::string fish_script = dir.write("velmo-alicloud.fish", cli::completions::fish(cli::commands()));
  dir.write(".aliyun/config.json", R"({"profiles":[{"name":"p*"},{"name":"p;id"},{"name":"dev"}]})");
  const std::string cwd = dir.mkdir("cwd");
  dir.write("cwd/pxyz", "");
  const std::string binary = VELMO_BINARY;
  const char* path = std::getenv("PATH");
  harness::Env env = {{"PATH", binary.substr(0, binary.rfind('/')) + ":" + (path ? path : "/usr/bin:/bin")},
                      {"HOME", dir.path}};
  if (const char* libraries = std::getenv("LD_LIBRARY_PATH")) env.emplace_back("LD_LIBRARY_PATH", libraries);
  // The script's own function, given the words before the cursor and the
  // word under it as typed; compadd stands in to print what it is handed.
  constexpr std::string_view ZSH = R"SH(
command -v zsh >/dev/null || exit 77
cd "$2" && exec zsh -f -c '
setopt glob_subst
eval "$(sed -n "/^_velmo_alicloud_names() {/,/^}/p" "$1")"
compadd() { print -rl -- "${(@P)${@[-1]}}" }
velmo_typed=(fc list --profile)
PREFIX=$2
_velmo_alicloud_names' zsh "$1" "$3"
)SH";
  constexpr std::string_view FISH = R"SH(
command -v fish >/dev/null || exit 77
cd "$2" && exec fish -c 'source $argv[1]; complete -C "velmo-alicloud fc list --profile $argv[2]"' "$1" "$3" | cut -f1
)SH";
  const std::pair<std::string, std::string> cases[] = {
      {"p", "p*\np;id\n"},
      {"p\\*", "p*\n"},
      {"p\\;", "p;id\n"},
  };
  int shells = 0;
  for (const auto& [shell, script, driver] :
       {std::tuple{"zsh", zsh_script, ZSH}, std::tuple{"fish", fish_script, FISH}}) {
    for (const auto& [typed, offered] : cases) {
      auto r = harness::run_program("/bin/bash", {"-c", std::string(driver), "driver", script, cwd, typed}, env);
      if (r.status == 77) break;
      ++shells;
      EXPECT_EQ(r.status, 0) << shell << " " << typed << ": " << r.err;
      EXPECT_EQ(r.out, offered) << shell << " " << typed;
      EXPECT_EQ(r.err, "") << shell;
    }
  }
  if (shells == 0) GTEST_SKIP() << "neither zsh nor fish is installed";
}

TEST(BashCompletion, NothingAfterABareDoubleHyphen) {
  Bash bash;
  EXPECT_EQ(bash.complete({"chat", "m", "--", "--"}), std::vector<std::string>{});
  EXPECT_EQ(bash.complete({"fc", "create", "--", "--z"}), std::vector<std::string>{});
  EXPECT_EQ(bash.complete({"nope", "--"}), std::vector<std::string>{});
}

// The part of `script` from the line `start` to the next line `end`.
std::string block(const std::string& script, const std::string& start, const std::string& end) {
  const auto from = script.find(start);
  if (from == std::string::npos) return "";
  return script.substr(from, script.find(end, from) - from);
}

TEST(ZshCompletion, EveryCommandSubCommandAndFlag) {
  const std::string zsh = cli::completions::zsh(cli::commands());
  EXPECT_TRUE(zsh.starts_with("#compdef velmo-alicloud\n"));
  const std::string cmds = block(zsh, "cmds=(", "\n");
  for (const auto* c : top_commands())
    EXPECT_NE(cmds.find(" '" + std::string(c->name) + ":"), std::string::npos) << c->name;
  for (const auto* group : top_commands()) {
    if (!cli::is_group(*group)) continue;
    const std::string subs = block(zsh, "\n  '" + std::string(group->name) + "')\n", "return");
    for (const auto* sub : cli::subs_of(*group)) {
      EXPECT_NE(subs.find(" '" + std::string(sub->name) + ":"), std::string::npos) << cli::full_name(*sub);
    }
  }
  for (const auto& c : cli::commands()) {
    if (cli::is_group(c)) continue;
    const std::string arguments = block(zsh, "\n  '" + cli::full_name(c) + "')\n    _arguments", ";;");
    ASSERT_NE(arguments, "") << cli::full_name(c);
    for (const auto& f : c.flags) {
      const std::string head = "'" + std::string(f.repeat == cli::Repeat::Many ? "*" : "") + std::string(f.name) + "[";
      const auto at = arguments.find(head);
      ASSERT_NE(at, std::string::npos) << cli::full_name(c) << " " << f.name;
      const std::string line = arguments.substr(at, arguments.find('\n', at) - at);
      EXPECT_EQ(line.find(":_files'") != std::string::npos, f.kind == cli::ValueKind::File) << line;
    }
    EXPECT_NE(arguments.find("'(- *)--help["), std::string::npos);
    EXPECT_NE(arguments.find(" \\\n      '*:operand:_velmo_alicloud_names'\n"), std::string::npos)
        << "flags after operands";
    for (const auto& f : c.flags) {
      const bool named =
          arguments.find(std::string(f.name) + "[") != std::string::npos &&
          block(arguments, std::string(f.name) + "[", "\n").find(":_velmo_alicloud_names'") != std::string::npos;
      EXPECT_EQ(named, cli::is_named_in_files(f.kind)) << cli::full_name(c) << " " << f.name;
    }
  }
}

TEST(FishCompletion, EveryCommandSubCommandAndFlag) {
  const std::string fish = cli::completions::fish(cli::commands());
  auto at = [](std::string_view key) {
    return "complete -c velmo-alicloud -n '__velmo_alicloud_at \\'" + std::string(key) + "\\'' ";
  };
  for (const auto* c : top_commands()) {
    EXPECT_NE(fish.find(at("") + "-a '" + std::string(c->name) + "' -d "), std::string::npos) << c->name;
    EXPECT_NE(fish.find(at("help") + "-a '" + std::string(c->name) + "' -d "), std::string::npos) << c->name;
  }
  for (const auto& w : cli::reference::top_level_words()) {
    const std::string word(w.word);
    const std::string option = word.starts_with("--")  ? "-l " + word.substr(2)
                               : word.starts_with("-") ? "-s " + word.substr(1)
                                                       : "-a '" + word + "'";
    EXPECT_NE(fish.find(at("") + option + " -d "), std::string::npos) << word;
  }
  for (const auto& c : cli::commands()) {
    if (!c.group.empty()) {
      EXPECT_NE(fish.find(at(c.group) + "-a '" + std::string(c.name) + "' -d "), std::string::npos) << c.name;
      EXPECT_NE(fish.find(at("help " + std::string(c.group)) + "-a '" + std::string(c.name) + "' -d "),
                std::string::npos);
    }
    if (cli::is_group(c)) continue;
    for (const auto& f : c.flags) {
      const std::string head = at(cli::full_name(c)) + "-l " + std::string(f.name.substr(2)) + " ";
      const auto found = fish.find(head);
      ASSERT_NE(found, std::string::npos) << head;
      const std::string line = fish.substr(found, fish.find('\n', found) - found);
      const std::string_view value = f.takes == cli::Takes::Nothing   ? " -d "
                                     : f.kind == cli::ValueKind::File ? " -r -F -d "
                                     : cli::is_named_in_files(f.kind) ? " -x -a '(__velmo_alicloud_names)' -d "
                                                                      : " -x -d ";
      EXPECT_NE(line.find(value), std::string::npos) << line;
    }
    EXPECT_NE(fish.find(at(cli::full_name(c)) + "-l help -s h -d "), std::string::npos);
  }
  // Files only where a flag asks for them.
  EXPECT_NE(fish.find("\ncomplete -c velmo-alicloud -f\n"), std::string::npos);
}

TEST(Completion, QuotesSurviveInDescriptions) {
  // Summaries hold apostrophes ("the account's host"); each shell's quoting
  // must keep them, or the script would not even parse.
  const std::string zsh = cli::completions::zsh(cli::commands());
  const std::string fish = cli::completions::fish(cli::commands());
  EXPECT_NE(zsh.find("'chat:one chat completion through the account'\\''s host'"), std::string::npos);
  EXPECT_NE(fish.find("-d 'one chat completion through the account\\'s host'"), std::string::npos);
  Bash bash;  // and bash parses its own (the driver sources it)
  EXPECT_EQ(bash.complete({"acc"}), (std::vector<std::string>{"accounts"}));
}

}  // namespace
