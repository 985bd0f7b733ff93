#pragma once
// The one way a command prints its JSON document: through --cli-query, then
// in the form --output asks for. Every command that prints JSON sends its
// whole document here, so a query sees what the command would print (every
// page merged, one account's or region's answer) and runs once on it.
#include <string>

#include "cli/flags.hpp"
#include "cli/parse.hpp"
#include "core/json/json.hpp"
#include "core/util/fail.hpp"

namespace commands {

// True when the command prints its JSON form: `json_flag` (the command's
// --json) is given, or --cli-query or --output, which select from and shape
// that form only.
bool json_form(const cli::Parsed& args, const cli::Flag& json_flag);

enum class Layout { Compact, Pretty };

// The text to print for `document`, ending in a line feed: what --cli-query
// selects from it (all of it without one), as JSON in `layout`, or with
// `--output text` as text (see as_text). Without either flag this is exactly
// json::compact or json::pretty of the document. A query that fails on the
// document is a failure (exit 1) naming the error kind.
Result<std::string> json_output(const cli::Parsed& args, const json::Value& document, Layout layout);

// For shell loops: a string raw, a number, boolean or null as JSON, an object
// as compact JSON, an array one item a line, an array of arrays one line
// each with its items separated by tabs. Every line ends in a line feed; an
// empty array prints nothing.
std::string as_text(const json::Value& value);

}  // namespace commands
