#pragma once
// One command for every account of the accounts file that names an aliyun
// profile: each account's run is this program again with `--account NAME`
// (so each has its own credentials, connections and failures), at most
// MAX_PARALLEL at once, and the outputs are shown in file order, each as
// soon as the accounts before it are shown.
#include <optional>
#include <string>
#include <string_view>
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
// form). With `regions`, every account runs in each of them (--region R),
// each account's regions one after the other in the output. Exit: a
// failure (status 1) when any run failed.
Result<> for_all_accounts(const cli::Parsed& args, const Words& command, const Words& regions = {});

// The regions --all-regions or --regions R1,R2 name for `product` (the word
// the command names it by), nothing when neither is given. Usage faults,
// all before anything is read: both at once; either with --region,
// --endpoint or --dry-run; a product with one endpoint for the world; for
// --all-regions, a product whose region list is not kept; for --regions, a
// word that is not a region name, or a region named twice.
Result<std::optional<Words>> chosen_regions(const cli::Parsed& args, std::string_view product);

// "== region R\n", or "== region R: MESSAGE\n".
std::string region_heading(const std::string& region, const AccountOutcome& outcome);

// {"region":…,"result":<the answer>} or {"region":…,"error":{…}}, one
// compact line, read as account_json reads a run's output.
std::string region_json(const std::string& region, const AccountOutcome& outcome);

// Runs `command` once in each region (its flags, plus --region R), at most
// MAX_PARALLEL at once, the outputs in the regions' order: under
// "== region R" as text, one line a region with --json. Exit: a failure
// (status 1) when any region failed.
Result<> for_all_regions(const cli::Parsed& args, const Words& command, const Words& regions);

}  // namespace commands
