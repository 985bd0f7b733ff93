// The argument grammar and the dispatcher's checks over arbitrary words
// (the input split at NUL bytes). The commands and standard output are
// replaced by recorders, so the dispatcher runs without any I/O.
#include <array>
#include <string>

#include "cli/args.hpp"
#include "cli/dispatch.hpp"
#include "cli/texts.hpp"
#include "commands/commands.hpp"
#include "fuzz.hpp"
#include "sys/io.hpp"

namespace {

struct Dispatched {
  int calls = 0;
  std::string command;
  Words words;
  std::string out;
};

Dispatched seen;

Result<> record(const char* command, const Words& words) {
  ++seen.calls;
  seen.command = command;
  seen.words = words;
  return {};
}

constexpr std::array<std::string_view, 22> FLAGS = {
    "--account", "--host",    "--system",   "--method", "--path", "--query",   "--body",    "--version",
    "--profile", "--region",  "--zip",      "--port",   "--memory", "--timeout", "--env",   "--env-from",
    "--cert",    "--key",     "--name",     "--json",   "--example", "--raw",
};

bool dashes(std::string_view w) { return w.size() >= 2 && w[0] == '-' && w[1] == '-'; }

Words split(std::string_view input) {
  Words words;
  if (input.empty()) return words;
  std::size_t start = 0;
  for (;;) {
    std::size_t nul = input.find('\0', start);
    words.emplace_back(input.substr(start, nul - start));
    if (nul == std::string_view::npos) return words;
    start = nul + 1;
  }
}

bool is_subsequence(const Words& part, const Words& whole) {
  std::size_t j = 0;
  for (const auto& w : whole) {
    if (j < part.size() && part[j] == w) ++j;
  }
  return j == part.size();
}

void check_grammar(const Words& words) {
  const Words positional = cli::positionals(words);
  FUZZ_REQUIRE(is_subsequence(positional, words));
  if (!cli::has_switch(words, "--")) {
    for (const auto& w : positional) FUZZ_REQUIRE(!dashes(w));
  }
  for (std::string_view flag : FLAGS) {
    const Words values = cli::flag_values(words, flag);
    for (const auto& v : values) FUZZ_REQUIRE(!dashes(v));
    FUZZ_REQUIRE(values.size() <= words.size() / 2);
    const auto value = cli::flag_value(words, flag);
    if (value) {
      FUZZ_REQUIRE(!values.empty());
      FUZZ_REQUIRE(values.front() == *value);
      FUZZ_REQUIRE(cli::has_switch(words, flag));
    }
  }
}

void check_dispatch(const Words& args) {
  seen = Dispatched{};
  const Result<> result = cli::run(args);
  FUZZ_REQUIRE(seen.calls <= 1);
  const Words rest = args.empty() ? Words{} : Words(args.begin() + 1, args.end());
  const std::string first = args.empty() ? std::string() : args[0];

  if (args.empty() || first == "help" || first == "-h" || first == "--help") {
    FUZZ_REQUIRE(result.has_value() && seen.calls == 0);
    FUZZ_REQUIRE(seen.out == std::string(cli::HELP_TEXT) + "\n");
    return;
  }
  if (first == "--describe") {
    FUZZ_REQUIRE(result.has_value() && seen.calls == 0);
    FUZZ_REQUIRE(seen.out == std::string(cli::DESCRIPTION) + "\n");
    return;
  }
  if (first == "accounts" && cli::has_switch(rest, "--example")) {
    FUZZ_REQUIRE(result.has_value() && seen.calls == 0);
    FUZZ_REQUIRE(seen.out == cli::ACCOUNTS_EXAMPLE);
    return;
  }
  // Everything else either reaches one command with the words after the
  // command word, untouched, or is a usage failure that printed nothing.
  FUZZ_REQUIRE(seen.out.empty());
  if (seen.calls == 1) {
    FUZZ_REQUIRE(result.has_value());
    FUZZ_REQUIRE(seen.command == first);
    FUZZ_REQUIRE(seen.words == rest);
  } else {
    FUZZ_REQUIRE(!result.has_value());
    FUZZ_REQUIRE(result.error().kind == Fail::Kind::Usage);
  }
  const bool known = first == "accounts" || first == "status" || first == "models" || first == "chat" ||
                     first == "call" || first == "fc" || first == "cdn";
  if (!known) {
    FUZZ_REQUIRE(seen.calls == 0);
    FUZZ_REQUIRE(result.error().message == "unknown command '" + first +
                                               "'. Try: velmo alicloud accounts, status, models, chat, call, fc, cdn.");
  }
  if (first == "chat" || first == "call") {
    FUZZ_REQUIRE((seen.calls == 1) == (cli::positionals(rest).size() >= 2));
  }
  if (first == "cdn") {
    const bool sub = !rest.empty() && (rest[0] == "cert" || rest[0] == "redirect");
    if (!sub) FUZZ_REQUIRE(seen.calls == 0);
    if (sub && rest[0] == "cert") FUZZ_REQUIRE(seen.calls == 1);
  }
  if (first == "status" || first == "models" || first == "fc" || first == "accounts") {
    FUZZ_REQUIRE(seen.calls == 1);
  }
}

}  // namespace

namespace sys {
void out(std::string_view text) { seen.out += text; }
}  // namespace sys

namespace commands {
Result<> accounts(const Words& words) { return record("accounts", words); }
Result<> status(const Words& words) { return record("status", words); }
Result<> models(const Words& words) { return record("models", words); }
Result<> chat(const Words& words) { return record("chat", words); }
Result<> call(const Words& words) { return record("call", words); }
Result<> fc(const Words& words) { return record("fc", words); }
Result<> cdn(const Words& words) { return record("cdn", words); }
}  // namespace commands

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Words words = split(fuzz::text(data, size));
  check_grammar(words);
  check_dispatch(words);
  return 0;
}
