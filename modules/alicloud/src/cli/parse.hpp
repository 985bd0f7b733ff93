#pragma once
// A command's words parsed once, strictly, against the flags it takes.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/flags.hpp"
#include "core/util/fail.hpp"

using Words = std::vector<std::string>;

namespace cli {

struct Command;

// What a command reads: its positional words in order, the value of each
// single-value flag given, every value of each repeatable flag in order,
// and the switches given. Only flags the command takes can appear here.
struct Parsed {
  Words positionals;
  std::map<std::string, std::string, std::less<>> values;
  std::map<std::string, Words, std::less<>> lists;
  std::set<std::string, std::less<>> switches;
  // Index in `positionals` of the first word after a bare "--", if any.
  std::optional<std::size_t> after_dashes;
  // The value of each Number flag given, read and within its range. The
  // word as typed stays in `values`, so a run for each account passes it on
  // as given.
  std::map<std::string, std::uint64_t, std::less<>> numbers;
  // The command the words were parsed against; null only for a hand-made one.
  const Command* command = nullptr;

  // Read through the flag constants only (cli/flags.hpp), never by a
  // spelt-out name, so that no handler can ask for a flag no one declared.
  std::optional<std::string> value(const Flag& flag) const;
  // Every value of a repeatable flag; empty when it was not given.
  Words all(const Flag& flag) const;
  bool on(const Flag& flag) const;
  // The typed values of the flags the parser checks (ValueKind Number,
  // Decimal, Choice); nothing when the flag was not given.
  std::optional<std::uint64_t> number(const Flag& flag) const;
  // A Decimal as typed ("0.70" stays "0.70"), known to be in range.
  std::optional<std::string> decimal(const Flag& flag) const;
  // One of the words of the flag's metavar ("on" of "on|off").
  std::optional<std::string_view> choice(const Flag& flag) const;
  // True when positional `index` came after a bare "--", so it is meant
  // literally whatever it looks like.
  bool literal(std::size_t index) const;
};

// True when "-h" or "--help" stands among the words before a bare "--":
// the command then prints its help and does nothing else.
bool asks_for_help(const Words& words);

// The words after the command (and sub-command) word, checked against the
// command's flags. Every fault is a usage failure naming the word:
//   - a flag the command does not take (with the closest one it does take,
//     or the list of them);
//   - "--flag=value" of a flag it takes (values are the next word);
//   - a value flag at the end, or followed by a word beginning with "--";
//   - a single-value flag given twice;
//   - then, in the order of the command's flags, a value its flag's kind
//     refuses (see value_fault).
// After a bare "--" every word is positional.
Result<Parsed> parse(const Command& command, const Words& words);

// Decimal digits with an optional leading "+", at most `max`; anything else
// (empty, a "-", spaces, a unit, overflow) is no number. Every Number flag
// is read by this, so "+80" means 80 for each of them.
std::optional<std::uint64_t> decimal_at_most(std::string_view word, std::uint64_t max);

// A JSON number without sign or exponent whose value lies in the range:
// "0", "0.7", "2.000" for 0 to 2; not "00", ".5", "1.", "2.01".
bool is_decimal_within(std::string_view word, const Range& range);

// The usage fault of a value its flag's kind refuses, "--port wants a number
// from 0 to 65535, got \"x\"", "--thinking wants on or off, got \"yes\"";
// nothing when the value fits or the kind is not checked here.
std::optional<std::string> value_fault(const Flag& flag, std::string_view word);

// Edit distance with adjacent transpositions counted as one edit, so that
// "--evn" is one slip away from "--env".
std::size_t slip_distance(std::string_view a, std::string_view b);

// The flag among `names` closest to `typed` ("--sytem" → "--system"), or
// nothing when none is close enough to be a likely slip.
std::optional<std::string> closest_flag(std::string_view typed, const std::vector<std::string_view>& names);

}  // namespace cli
