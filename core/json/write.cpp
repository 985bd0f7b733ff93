#include "core/json/json.hpp"

namespace json {

// Invalid UTF-8 in a string is written as U+FFFD rather than failing: what
// is printed came from outside, and printing must not be what fails.
std::string compact(const Value& v) { return v.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace); }

std::string pretty(const Value& v) { return v.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace); }

}  // namespace json
