// The strict flag parser and the dispatcher over arbitrary words (the input
// split at NUL bytes). The commands and standard output are replaced by
// recorders, so the dispatcher runs without any I/O.
#include <algorithm>
#include <string>

#include "cli/dispatch.hpp"
#include "cli/help.hpp"
#include "cli/parse.hpp"
#include "cli/table.hpp"
#include "commands/commands.hpp"
#include "core/sys/io.hpp"
#include "fuzz.hpp"

namespace {

struct Dispatched {
  int calls = 0;
  std::string out;
};

Dispatched seen;

Result<> record() {
  ++seen.calls;
  return {};
}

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

// Whatever the words, a parse either fails as a usage fault or yields only
// flags the command takes, in the shape the table gives them.
void check_parse(const cli::Command& command, const Words& words) {
  auto parsed = cli::parse(command, words);
  if (!parsed) {
    FUZZ_REQUIRE(parsed.error().kind == Fail::Kind::Usage);
    return;
  }
  FUZZ_REQUIRE(is_subsequence(parsed->positionals, words));
  const bool separated = std::find(words.begin(), words.end(), "--") != words.end();
  if (!separated) {
    for (const auto& w : parsed->positionals) FUZZ_REQUIRE(!dashes(w));
  }
  for (const auto& [name, value] : parsed->values) {
    const cli::Flag* flag = cli::find_flag(command, name);
    FUZZ_REQUIRE(flag && flag->takes == cli::Takes::Value && flag->repeat == cli::Repeat::Once);
    FUZZ_REQUIRE(!dashes(value));
  }
  for (const auto& [name, values] : parsed->lists) {
    const cli::Flag* flag = cli::find_flag(command, name);
    FUZZ_REQUIRE(flag && flag->takes == cli::Takes::Value && flag->repeat == cli::Repeat::Many);
    for (const auto& v : values) FUZZ_REQUIRE(!dashes(v));
  }
  for (const auto& name : parsed->switches) {
    const cli::Flag* flag = cli::find_flag(command, name);
    FUZZ_REQUIRE(flag && flag->takes == cli::Takes::Nothing);
  }
}

void check_dispatch(const Words& args) {
  seen = Dispatched{};
  const Result<> result = cli::run(args);
  FUZZ_REQUIRE(seen.calls <= 1);
  const std::string first = args.empty() ? std::string() : args[0];

  if (args.empty() || first == "-h" || first == "--help" || (first == "help" && args.size() == 1)) {
    FUZZ_REQUIRE(result.has_value() && seen.calls == 0);
    FUZZ_REQUIRE(seen.out == cli::overview());
    return;
  }
  if (first == "--describe") {
    FUZZ_REQUIRE(result.has_value() && seen.calls == 0);
    FUZZ_REQUIRE(seen.out == cli::description_line());
    return;
  }
  // Help never acts: nothing is called when it is asked for.
  if (first == "help" || cli::asks_for_help(Words(args.begin() + 1, args.end()))) {
    FUZZ_REQUIRE(seen.calls == 0);
  }
  if (!result.has_value()) {
    FUZZ_REQUIRE(result.error().kind == Fail::Kind::Usage);
    FUZZ_REQUIRE(seen.out.empty());
  }
  if (!cli::find_command(first) && first != "help" && first != cli::VERSION_WORD) {
    FUZZ_REQUIRE(seen.calls == 0 && !result.has_value());
    FUZZ_REQUIRE(result.error().message == cli::unknown_command(first));
  }
}

}  // namespace

namespace sys {
void out(std::string_view text) { seen.out += text; }
}  // namespace sys

namespace commands {
Result<> accounts(const cli::Parsed&) { return record(); }
Result<> status(const cli::Parsed&) { return record(); }
Result<> models(const cli::Parsed&) { return record(); }
Result<> chat(const cli::Parsed&) { return record(); }
Result<> call(const cli::Parsed&) { return record(); }
Result<> fc_list(const cli::Parsed&) { return record(); }
Result<> fc_url(const cli::Parsed&) { return record(); }
Result<> fc_create(const cli::Parsed&) { return record(); }
Result<> fc_update(const cli::Parsed&) { return record(); }
Result<> fc_info(const cli::Parsed&) { return record(); }
Result<> fc_delete(const cli::Parsed&) { return record(); }
Result<> fc_deploy(const cli::Parsed&) { return record(); }
Result<> fc_invoke(const cli::Parsed&) { return record(); }
Result<> fc_publish(const cli::Parsed&) { return record(); }
Result<> fc_versions(const cli::Parsed&) { return record(); }
Result<> fc_alias(const cli::Parsed&) { return record(); }
Result<> fc_aliases(const cli::Parsed&) { return record(); }
Result<> fc_logs(const cli::Parsed&) { return record(); }
Result<> cdn_cert(const cli::Parsed&) { return record(); }
Result<> cdn_redirect(const cli::Parsed&) { return record(); }
Result<> cdn_refresh(const cli::Parsed&) { return record(); }
Result<> cdn_preload(const cli::Parsed&) { return record(); }
}  // namespace commands

namespace cli {
Result<> complete(const Words&) { return record(); }
}  // namespace cli

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Words words = split(fuzz::text(data, size));
  for (const cli::Command& command : cli::commands()) check_parse(command, words);
  check_dispatch(words);
  return 0;
}
