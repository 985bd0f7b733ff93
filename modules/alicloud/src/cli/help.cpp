#include "cli/help.hpp"

#include <algorithm>

#include "cli/reference.hpp"
#include "core/text/text.hpp"
#include "core/util/utf8.hpp"
#include "modelservice/catalogue.hpp"
#include "openapi/products.hpp"

namespace cli {

namespace {

constexpr std::string_view HELP_FLAGS = "-h, --help";
using reference::HELP_SUMMARY;

constexpr std::size_t WIDTH = 80;
constexpr Section SECTIONS[] = {Section::ModelService, Section::ControlPlane};
// Where the overview's summaries begin: a usage of up to 30 characters has
// its summary beside it, a longer one under it.
constexpr std::size_t SUMMARY_COLUMN = 34;

struct Row {
  std::string left;
  std::string_view right;
};

// A first column wider than this (the four images of --runtime) would push
// every summary far right: such a row has its summary on the next line.
constexpr std::size_t WIDEST_FIRST_COLUMN = 32;

// Two columns, the second starting two spaces after the widest first one.
std::string columns(const std::vector<Row>& rows) {
  std::size_t width = 0;
  for (const auto& row : rows) {
    const std::size_t length = util::utf8::length(row.left);
    if (length <= WIDEST_FIRST_COLUMN) width = std::max(width, length);
  }
  std::string out;
  for (const auto& row : rows) {
    if (util::utf8::length(row.left) > WIDEST_FIRST_COLUMN) {
      out += "  " + row.left + "\n  " + std::string(width, ' ') + "  " + std::string(row.right) + "\n";
      continue;
    }
    out += "  " + text::pad_right(row.left, width) + "  " + std::string(row.right) + "\n";
  }
  return out;
}

// "--env K=V…": a repeatable flag is followed by "…", as in the usage line.
std::string flag_row(const Flag& flag) {
  return flag_words(flag) + (flag.repeat == Repeat::Many ? "\xE2\x80\xA6" : "");
}

// The words of a text, a `quoted command` kept as one so that a line never
// breaks inside it.
std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] == '`') quoted = !quoted;
    if (i < text.size() && (text[i] != ' ' || quoted)) continue;
    if (i > start) words.emplace_back(text.substr(start, i - start));
    start = i + 1;
  }
  return words;
}

// The items filled into lines of at most WIDTH characters, the first line
// starting with `first` (which ends in the space, if any, that is wanted
// before the first item), the others with `indent` spaces; an item is never
// broken, so one longer than a line stands alone on it. Each line ends with
// a newline.
std::string fill(const std::vector<std::string>& items, const std::string& first, std::size_t indent) {
  std::string out = first;
  std::size_t used = util::utf8::length(first);
  bool line_empty = true;
  for (const auto& item : items) {
    const std::size_t length = util::utf8::length(item);
    if (!line_empty && used + 1 + length > WIDTH) {
      out += "\n" + std::string(indent, ' ');
      used = indent;
      line_empty = true;
    }
    if (!line_empty) {
      out += ' ';
      ++used;
    }
    out += item;
    used += length;
    line_empty = false;
  }
  return out + "\n";
}

std::string paragraph(std::string_view text) { return fill(split_words(text), "", 0); }

// What a section's commands have in common, said once above them.
std::string_view section_note(Section section) {
  switch (section) {
    case Section::ModelService: return "an API key per account and host, bound in the accounts file";
    case Section::ControlPlane:
      return "AccessKey from an aliyun CLI profile: --profile, else the aliyun_profile of --account, else the "
             "config's current profile; --region defaults to the account's region, else the profile's";
  }
  return "";
}

std::string capitalised(std::string_view text) {
  std::string out(text);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

// A group's sub-commands are one word in a usage line ("<list|url|…>"); in
// the help they break after a "|", so a long group keeps to the width.
std::string group_usage(const Command& command, const std::string& head) {
  std::vector<std::string> pieces;
  const std::vector<std::string> items = usage_items(command);
  std::string_view alternatives = items.front();
  for (std::size_t bar; (bar = alternatives.find('|')) != std::string_view::npos;) {
    pieces.emplace_back(alternatives.substr(0, bar + 1));
    alternatives.remove_prefix(bar + 1);
  }
  pieces.emplace_back(alternatives);
  const std::size_t indent = util::utf8::length(head) + 1;
  std::string out = head;
  std::size_t used = util::utf8::length(head);
  for (const auto& piece : pieces) {
    const std::size_t length = util::utf8::length(piece);
    if (used > indent && used + length > WIDTH) {
      out += "\n" + std::string(indent, ' ');
      used = indent;
    }
    out += piece;
    used += length;
  }
  for (std::size_t i = 1; i < items.size(); ++i) {
    const std::size_t length = util::utf8::length(items[i]);
    if (used + 1 + length > WIDTH) {
      out += "\n" + std::string(indent, ' ');
      used = indent;
    } else {
      out += ' ';
      ++used;
    }
    out += items[i];
    used += length;
  }
  return out + "\n";
}

// "  fc url <name> [--account A] …" filled to the width, then the summary in
// its column: beside the usage when that is short, else under it.
std::string entry(const Command& command) {
  const std::string head = "  " + full_name(command) + " ";
  std::string left =
      is_group(command) ? group_usage(command, head) : fill(usage_items(command), head, util::utf8::length(head));
  left.pop_back();
  const std::vector<std::string> summary = split_words(command.summary);
  const bool beside = left.find('\n') == std::string::npos && util::utf8::length(left) + 2 <= SUMMARY_COLUMN;
  if (beside) return fill(summary, text::pad_right(left, SUMMARY_COLUMN), SUMMARY_COLUMN);
  return left + "\n" + fill(summary, std::string(SUMMARY_COLUMN, ' '), SUMMARY_COLUMN);
}

std::string listed(const std::vector<std::string_view>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + std::string(name);
  return out;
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

std::string overview() {
  std::string out = "velmo alicloud \xE2\x80\x94 the fleet's programmatic access to Alibaba Cloud\n";
  for (const Section section : SECTIONS) {
    out +=
        "\n" + paragraph(capitalised(section_name(section)) + " (" + std::string(section_note(section)) + "):") + "\n";
    for (const auto& command : commands()) {
      if (command.section == section) out += entry(command);
    }
  }
  std::vector<std::string_view> hosts;
  for (const auto& host : modelservice::HOSTS) hosts.push_back(host.name);
  std::vector<std::string_view> products;
  for (const auto& product : openapi::PRODUCTS) products.push_back(product.name);
  out += "\n" + paragraph(
                    "Accounts live in <fleet home>/config/alicloud-accounts.json \xE2\x80\x94 see `accounts "
                    "--example`. Hosts: " +
                    listed(hosts) +
                    ", and any the accounts file declares. Keys are host-scoped \xE2\x80\x94 a key bound to "
                    "the wrong host 401s, so bind per host. call reaches the products " +
                    listed(products) + ".");
  out += "\n" + paragraph(
                    "Each command's own help explains every flag and gives an example: `velmo alicloud "
                    "<command> --help`, or `velmo alicloud help <command> [<sub-command>]`. `velmo alicloud "
                    "--version` prints the version.");
  return out;
}

std::string description_line() {
  std::string out = "alicloud \xE2\x80\x94 multi-account Alibaba Cloud access:";
  bool first_section = true;
  for (const Section section : SECTIONS) {
    std::vector<std::string_view> names;
    for (const auto& command : commands()) {
      if (command.section == section && command.group.empty()) names.push_back(command.name);
    }
    out += std::string(first_section ? " " : " + ") + std::string(section_name(section)) + " (" + listed(names) + ")";
    first_section = false;
  }
  return out + "\n";
}

}  // namespace cli
