#pragma once
// Function Compute: the `fc` sub-commands, the listing and the URL lookup.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cli/parse.hpp"
#include "commands/creds.hpp"
#include "core/util/fail.hpp"
#include "core/json/json.hpp"
#include "openapi/request.hpp"

namespace commands {

// Where every fc request goes: the account's own host in the region.
struct FcTarget {
  CredsAndRegion signer;
  std::string account_id;
};

// Credentials and region from the flags, then the account id, looked up
// with a request of its own.
Result<FcTarget> fc_target(const cli::Parsed& args);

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

// How a missing trigger is repaired: "`fc update NAME …` attaches the HTTP
// trigger once the function is ready".
std::string trigger_advice(const std::string& name);

// One ListFunctions answer: the first page without a token, the next ones
// with the token the page before ended with.
using FunctionPageFetch = std::function<Result<json::Value>(const std::optional<std::string>& token)>;

constexpr std::size_t MAX_FUNCTION_PAGES = 1000;

// Every page of the listing, followed by its "nextToken" until a page has
// none (or an empty one), gathered as one answer {"functions":[…]} with
// each function's environment hidden (hide_environment). More
// than `max_pages` pages, or a token that comes back, is a failure.
Result<json::Value> all_function_pages(const FunctionPageFetch& fetch, std::size_t max_pages = MAX_FUNCTION_PAGES);

// What stands for a hidden environment value.
inline constexpr std::string_view HIDDEN_VALUE = "[hidden]";

// A function document with nothing of its environment's values left:
// an object keeps its names with every value "[hidden]"; any other shape
// but null (a string, an array, a number) becomes "[hidden]" as a whole,
// since there is no telling names from values in it.
void hide_environment(json::Value& function);

// The `fc list` report of one ListFunctions answer.
std::string function_listing(const json::Value& answer, const std::string& region);

// The URL in a GetTrigger answer.
Result<std::string> url_in_trigger(const json::Value& answer);

}  // namespace commands
