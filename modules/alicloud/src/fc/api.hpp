#pragma once
// What every Function Compute request shares: the API version, the paths
// under it, and how an answer's text fields are read.
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "openapi/products.hpp"

namespace fc {

inline constexpr std::string_view VERSION = openapi::FC.version;

// The request path of a resource: the version, then each segment after a
// "/" ("functions", name, "triggers"). Segments are taken as they are: a
// name must have passed is_function_name first.
template <class... Segments>
std::string path(const Segments&... segments) {
  std::string out = "/";
  out += VERSION;
  ((out += '/', out += segments), ...);
  return out;
}

// The text member `name` of an answer, or `fallback` when the answer has
// none (or something other than text there).
inline std::string string_or(const json::Value& answer, const char* name, std::string_view fallback) {
  if (answer.is_object()) {
    auto it = answer.find(name);
    if (it != answer.end() && it->is_string()) return it->get<std::string>();
  }
  return std::string(fallback);
}

}  // namespace fc
