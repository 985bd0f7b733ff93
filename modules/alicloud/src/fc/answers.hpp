#pragma once
// Reading Function Compute's answers: a function's document, its listing,
// a trigger's URL and the triggers' names. Nothing here sends or prints, so
// the fuzz target of the answers links it alone.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/util/fail.hpp"

namespace fc {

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

// The checksum the service keeps of the function's code, as its decimal text.
std::optional<std::string> code_checksum(const json::Value& function);

// Whether the function's start command is ./bootstrap, as this tool sets it.
bool starts_bootstrap(const json::Value& function);

// The names of the triggers in one ListTriggers answer. A name that is not
// a plain word could address another resource and fails the whole answer.
Result<std::vector<std::string>> trigger_names(const json::Value& answer);

// What `fc info` says of the URL: the URL, or why there is none.
struct UrlReading {
  std::optional<std::string> url;
  std::string missing;  // "no HTTP trigger", "lookup failed: …" when there is no URL
};

// The text report of a function's document. Environment variables are
// named, never shown: their values may be secrets. An environment that is
// not an object shows as "[hidden]".
std::string function_report(const json::Value& function, const UrlReading& url);

// The document with its environment hidden (hide_environment), and the URL
// (or null) added as "url".
json::Value function_report_value(const json::Value& function, const UrlReading& url);

// The same as one compact JSON line.
std::string function_report_json(const json::Value& function, const UrlReading& url);
// The same object, before it is written.
json::Value function_report_value(const json::Value& function, const UrlReading& url);

}  // namespace fc
