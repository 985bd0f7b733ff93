#pragma once
// Function Compute: the `fc` sub-commands, the listing and the URL lookup.
#include <string>
#include <string_view>

#include "cli/fail.hpp"
#include "json/json.hpp"
#include "openapi/profiles.hpp"

namespace commands {

constexpr std::string_view FC_VERSION = "2023-03-30";

// The public URL of a function's HTTP trigger (the one named "http").
Result<std::string> trigger_url(const openapi::Credentials& credentials, const std::string& region,
                                const std::string& account_id, const std::string& name);

// The `fc list` report of one ListFunctions answer.
std::string function_listing(const json::Value& answer, const std::string& region);

// The URL in a GetTrigger answer.
Result<std::string> url_in_trigger(const json::Value& answer);

}  // namespace commands
