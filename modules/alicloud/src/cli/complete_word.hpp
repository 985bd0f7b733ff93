#pragma once
// What the hidden `__complete` command offers for the word under the cursor:
// told from the words before it and the command table alone, so a shell's
// completion never needs to know the grammar itself.
#include <string>
#include <vector>

#include "cli/parse.hpp"
#include "commands/configured_names.hpp"
#include "core/util/fail.hpp"

namespace cli {

// The word the shells call to ask for values.
inline constexpr std::string_view COMPLETE_WORD = "__complete";

enum class Offer { Nothing, Commands, SubCommands, Profiles, Accounts, Hosts, Regions, Products };

struct Completion {
  Offer offer = Offer::Nothing;
  std::string group;   // for SubCommands: the group's name
  std::string prefix;  // the word under the cursor as typed so far
};

// `words`: the words after the program name, the last being the one under
// the cursor (possibly empty). No words at all: the commands.
Completion what_to_complete(const Words& words);

using commands::Names;

// The candidates, each once, in order, that begin with the prefix.
std::vector<std::string> candidates(const Completion& completion, const Names& names);

// The hidden `__complete WORDS…`: candidates for the last word, one a line.
Result<> complete(const Words& words);

}  // namespace cli
