#pragma once
// The fixed texts of the front end.
#include <string_view>

namespace cli {

extern const std::string_view ACCOUNTS_EXAMPLE;

}  // namespace cli
