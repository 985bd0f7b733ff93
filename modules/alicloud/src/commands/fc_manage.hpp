#pragma once
// Looking at one function (`fc info`) and removing it (`fc delete`).
#include <optional>
#include <string>
#include <vector>

#include "core/util/fail.hpp"
#include "core/json/json.hpp"

namespace commands {

// What `fc info` says of the URL: the URL, or why there is none.
struct UrlReading {
  std::optional<std::string> url;
  std::string missing;  // "no HTTP trigger", "lookup failed: …" when there is no URL
};

// The text report of a function's document. Environment variables are
// named, never shown: their values may be secrets. An environment that is
// not an object shows as "[hidden]".
std::string function_report(const json::Value& function, const UrlReading& url);

// The document as one compact JSON line with its environment hidden
// (hide_environment), and the URL (or null) added as "url".
std::string function_report_json(const json::Value& function, const UrlReading& url);

// The names of the triggers in one ListTriggers answer. A name that is not
// a plain word could address another resource and fails the whole answer.
Result<std::vector<std::string>> trigger_names(const json::Value& answer);

}  // namespace commands
