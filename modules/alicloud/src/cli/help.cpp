#include "cli/help.hpp"

#include <algorithm>

#include "cli/reference.hpp"
#include "text/text.hpp"
#include "core/util/utf8.hpp"

namespace cli {

namespace {

constexpr std::string_view HELP_FLAGS = "-h, --help";
using reference::HELP_SUMMARY;

struct Row {
  std::string left;
  std::string_view right;
};

// Two columns, the second starting two spaces after the widest first one.
std::string columns(const std::vector<Row>& rows) {
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, util::utf8::length(row.left));
  std::string out;
  for (const auto& row : rows) out += "  " + text::pad_right(row.left, width) + "  " + std::string(row.right) + "\n";
  return out;
}

// "--env K=V…": a repeatable flag is followed by "…", as in the usage line.
std::string flag_row(const Flag& flag) {
  return flag_words(flag) + (flag.repeat == Repeat::Many ? "\xE2\x80\xA6" : "");
}

}  // namespace

std::string command_help(const Command& command) {
  std::string out = usage_line(command) + "\n\n" + std::string(command.summary) + "\n\n";
  std::vector<Row> rows;
  if (is_group(command)) {
    for (const Command* sub : subs_of(command)) rows.push_back({full_name(*sub), sub->summary});
  } else {
    for (const auto& flag : command.flags) rows.push_back({flag_row(flag), flag.summary});
  }
  rows.push_back({std::string(HELP_FLAGS), HELP_SUMMARY});
  out += columns(rows) + "\n";
  if (is_group(command)) {
    out += "Each has its own help: velmo alicloud " + std::string(command.name) + " <sub-command> --help\n";
  }
  out += "example: velmo alicloud " + std::string(command.example) + "\n";
  return out;
}

}  // namespace cli
