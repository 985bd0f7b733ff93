#pragma once
// The manual page velmo-alicloud(1), in roff, made from the command table
// and the reference lists.
#include <span>
#include <string>
#include <string_view>

#include "cli/table.hpp"

namespace cli::manpage {

// The whole page. `version` goes in the page's footer ("0.1.0").
std::string render(std::span<const Command> table, std::string_view version);

// Text as it must be written on a roff text line to print as given: every
// backslash, hyphen and character outside ASCII escaped, and a leading "."
// or "'" kept from being read as a request.
std::string escape(std::string_view text);

}  // namespace cli::manpage
