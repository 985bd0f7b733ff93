#pragma once
// One command for every account of the accounts file that names an aliyun
// profile: each account's run is this program again with `--account NAME`
// (so each has its own credentials, connections and failures), at most
// MAX_PARALLEL at once, and the outputs are shown in file order, each as
// soon as the accounts before it are shown.
#include <optional>
#include <string>
#include <vector>

#include "cli/parse.hpp"
#include "core/json/json.hpp"
#include "core/util/fail.hpp"

namespace commands {

inline constexpr std::size_t MAX_PARALLEL = 4;

// What one account's run acts on, as the files name it.
struct AccountTarget {
  std::string name;
  std::string profile;
  std::string region;  // "?" when neither the flags nor the files name one
};

// What one account's run gave.
struct AccountOutcome {
  bool ok = false;
  std::string out;      // its standard output
  std::string message;  // its failure, without the program's prefix
  std::string notes;    // what else it wrote on standard error
};

enum class Form { Text, Json };

// "== account NAME (profile P, region R)\n", or "== account NAME: MESSAGE\n".
std::string account_heading(const AccountTarget& target, const AccountOutcome& outcome);

// The heading, then the output of an account that succeeded.
std::string account_text(const AccountTarget& target, const AccountOutcome& outcome);

// {"account":…,"profile":…,"region":…,"result":<the answer>} or
// {…,"error":{…}}, one compact line. The answer is the run's JSON output;
// output that is not JSON is a failure of that account. A failed run's
// error is the one its own --json printed, else its message alone.
std::string account_json(const AccountTarget& target, const AccountOutcome& outcome);

// A failure as a JSON object a script can read:
// {"action":…,"status":…,"code":…,"message":…,"request_id":…} for an answer
// with an error status (the members it knows, "message" the service's own
// or else the whole message), {"message":…} for any other.
json::Value failure_json(const Fail& fail);

// What a command with --json prints in place of its answer when it fails:
// {"error":<failure_json>}, one compact line.
std::string failure_line(const Fail& fail);

// The usage faults of --all-accounts: never with --account or --profile.
Result<> check_all_accounts(const cli::Parsed& args);

// Runs `command` (its words, "fc list") for every account with a profile.
// `args` are the parsed words of this run; each account's run gets the same
// flags but --all-accounts, plus --account NAME (and --json in the JSON
// form). Exit: a failure (status 1) when any account failed.
Result<> for_all_accounts(const cli::Parsed& args, const Words& command);

}  // namespace commands
