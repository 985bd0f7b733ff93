#pragma once
// The generic signed `call` command.
#include "cli/parse.hpp"
#include "openapi/signing.hpp"

namespace commands {

// One pair per --query value, split at the first "="; a value without "="
// is a name with an empty value.
openapi::QueryPairs query_pairs(const Words& values);

}  // namespace commands
