#pragma once
// What the `fc` commands share: where their requests go, how they are
// sent, and the readings of a failure they decide on.
#include <string>

#include "cli/parse.hpp"
#include "commands/creds.hpp"
#include "commands/dry_run.hpp"
#include "core/json/json.hpp"
#include "core/util/fail.hpp"
#include "openapi/request.hpp"

namespace commands {

// Where every fc request goes: the account's own host in the region.
struct FcTarget {
  CredsAndRegion signer;
  std::string account_id;
};

// Credentials and region from the flags, then the account id: from a role's
// ARN, else remembered for the AccessKey id, else looked up with a request of
// its own (and remembered).
Result<FcTarget> fc_target(const cli::Parsed& args);

// dry_target, with the account id the cache holds for a plain AccessKey, as
// fc_target would find it.
Result<DryTarget> fc_dry_target(const cli::Parsed& args);

// Sends `request` to the target with the fc product and version filled in.
Result<json::Value> send_fc(const FcTarget& target, openapi::Request request,
                            openapi::Progress progress = openapi::Progress::Hidden);

// The function's document (GetFunction).
Result<json::Value> get_function(const FcTarget& target, const std::string& name);

// The public URL of a function's HTTP trigger (the one named "http").
Result<std::string> trigger_url(const FcTarget& target, const std::string& name);

// Whether `fail` quotes an error answer of HTTP status `status`.
bool is_answer_status(const Fail& fail, long status);

// The "Code" of an error answer quoted in `fail`, when it has one.
std::string answer_code(const Fail& fail);

// Whether `fail` is the service's answer that the function does not exist
// (404 FunctionNotFound).
bool is_missing_function(const Fail& fail);

// A failure of a request about one function, with a 404 answer told as
// "function NAME does not exist in REGION"; any other failure as it is.
Fail missing_function(const Fail& fail, const std::string& name, const std::string& region);

// Sends the step's request to the target: what the dry run shows is what goes.
Result<json::Value> send_step(const FcTarget& target, const Step& step);

}  // namespace commands
