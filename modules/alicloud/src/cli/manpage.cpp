#include "cli/manpage.hpp"

#include <cstdio>

#include "cli/reference.hpp"
#include "core/util/utf8.hpp"

namespace cli::manpage {

namespace {

constexpr std::string_view PROGRAM = "velmo alicloud";
using reference::HELP_SUMMARY;

constexpr std::string_view DESCRIPTION[] = {
    "velmo-alicloud is the Alibaba Cloud module of the velmo fleet tools: the fleet's front command runs it for "
    "velmo alicloud <command> \xE2\x80\xA6, and it may be run directly under its own name as well. It gives people "
    "and scripts access to Alibaba Cloud under several accounts:",
    "The model service (the OpenAI-compatible DashScope API): which accounts exist and where their API keys come "
    "from, whether each host's key resolves and answers, the models a host serves, one chat completion.",
    "The control plane: OpenAPI requests signed with ACS3-HMAC-SHA256, with the AccessKey pair and default region "
    "of an aliyun CLI profile: any action of a known product, Function Compute deployments and CDN settings.",
    "Results go to standard output (text, or compact one-line JSON with --json); a failure is one line on "
    "standard error. No file is ever written.",
    "The first word picks the command; for a group (fc, cdn) the second word picks the sub-command. The words "
    "after it are checked against the flags that command takes before anything is read or sent. A value flag "
    "takes the next word as its value (--profile prod, never --profile=prod); that word may be empty or begin "
    "with a single -, but not with --. After a bare -- every word is an operand. Flags marked \xE2\x80\xA6 may be "
    "repeated and keep every value in order; any other value flag may be given once. -h or --help among a "
    "command's words prints that command's help and exits 0.",
};

constexpr std::string_view FILES_NOTE =
    "Every file read whole must be a regular file (symbolic links are followed) no larger than its cap: a FIFO, a "
    "device or a larger file is refused before it is read.";

std::string hex(char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(cp));
  return buf;
}

// An argument of a request such as .SS, always quoted.
std::string quoted_arg(std::string_view text) {
  std::string out = "\"";
  for (char ch : escape(text)) out += ch == '"' ? std::string("\\(dq") : std::string(1, ch);
  return out + "\"";
}

std::string bold(std::string_view text) { return "\\fB" + escape(text) + "\\fR"; }
std::string italic(std::string_view text) { return "\\fI" + escape(text) + "\\fR"; }

// flag_words in the manual's fonts: "--zip FILE" with the two words kept on
// one output line.
std::string flag_in_fonts(const Flag& flag) {
  std::string words = bold(flag.name);
  if (flag.takes == Takes::Value) words += "\\ " + italic(flag.metavar);
  return words;
}

// The command's usage line as `usage_line` writes it, with fonts: the
// command in bold, flags bold, their values italic.
std::string usage(const Command& command) {
  std::string line = bold(std::string(PROGRAM) + " " + full_name(command));
  if (!command.operands.empty()) line += " " + escape(command.operands);
  for (const auto& flag : command.flags) {
    if (flag.need == Need::OrPrevious) {
      // Inside the brackets of an optional first choice, as usage_line has it.
      if (line.ends_with("]")) {
        line.insert(line.size() - 1, "|" + flag_in_fonts(flag));
      } else {
        line += "|" + flag_in_fonts(flag);
      }
    } else {
      line += " " + (flag.need == Need::Required ? flag_in_fonts(flag) : "[" + flag_in_fonts(flag) + "]");
    }
    if (flag.repeat == Repeat::Many) line += escape("\xE2\x80\xA6");
  }
  return line;
}

std::string group_usage(const Command& group) {
  std::string line = bold(std::string(PROGRAM) + " " + std::string(group.name));
  for (const auto& item : usage_items(group)) {
    // "\:" lets troff break a long list of sub-commands after a "|".
    std::string escaped;
    for (char c : escape(item)) escaped += c == '|' ? std::string("|\\:") : std::string(1, c);
    line += " " + escaped;
  }
  return line;
}

std::string tagged(std::string_view tag_line, std::string_view body) {
  return ".TP\n" + std::string(tag_line) + "\n" + escape(body) + "\n";
}

std::string commands_section(std::span<const Command> table) {
  std::string out = ".SH COMMANDS\n";
  for (const auto& c : table) {
    out += ".SS " + quoted_arg(full_name(c)) + "\n";
    const bool group = c.handler == nullptr;
    out += (group ? group_usage(c) : usage(c)) + "\n.PP\n" + escape(c.summary) + "\n";
    if (group) {
      std::string subs;
      for (const auto& s : table) {
        if (s.group == c.name) subs += std::string(subs.empty() ? "" : ", ") + std::string(s.name);
      }
      out += ".PP\n" + escape("Sub-commands: " + subs + ".") + "\n";
      continue;
    }
    for (const auto& flag : c.flags) {
      std::string tag = flag_in_fonts(flag);
      if (flag.repeat == Repeat::Many) tag += escape("\xE2\x80\xA6");
      out += tagged(tag, flag.summary);
    }
    out += tagged(bold("-h") + ", " + bold("--help"), HELP_SUMMARY);
  }
  out += ".SS " + quoted_arg("Other words") + "\n" + escape("Each of these stands in place of a command.") + "\n";
  for (const auto& w : reference::top_level_words()) {
    std::string tag = bold(w.word);
    if (!w.operands.empty()) tag += " " + escape(w.operands);
    out += tagged(tag, w.meaning);
  }
  return out;
}

std::string list_section(std::string_view head, std::span<const reference::Entry> entries,
                         std::string (*font)(std::string_view)) {
  std::string out = std::string(head) + "\n";
  for (const auto& e : entries) out += tagged(font(e.name), e.meaning);
  return out;
}

}  // namespace

std::string escape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    if (ch >= 0x80) {
      std::size_t len = 0;
      const auto cp = util::utf8::decode_at(text, i, len);
      out += "\\[u" + hex(cp ? *cp : U'\uFFFD') + "]";
      i += cp ? len : 1;
      continue;
    }
    if (ch == '\\') {
      out += "\\e";
    } else if (ch == '-') {
      out += "\\-";
    } else if ((ch == '.' || ch == '\'') && i == 0) {
      // A text line must not begin with a control character.
      out += "\\&";
      out += static_cast<char>(ch);
    } else if (ch == '\n' || ch == '\t') {
      out += ' ';
    } else if (ch >= 0x20 && ch != 0x7F) {
      out += static_cast<char>(ch);
    }
    ++i;
  }
  return out;
}

std::string render(std::span<const Command> table, std::string_view version) {
  std::string out =
      ".\\\" Made from the command table of velmo-alicloud at build time.\n"
      ".TH VELMO\\-ALICLOUD 1 \"\" " +
      quoted_arg("velmo-alicloud " + std::string(version)) +
      " \"User Commands\"\n"
      ".\\\" Long usage lines read better ragged than stretched or hyphenated.\n"
      ".ad l\n"
      ".nh\n"
      ".SH NAME\n"
      "velmo\\-alicloud \\- the Alibaba Cloud module of the velmo fleet tools\n"
      ".SH SYNOPSIS\n";
  const std::string generic = " " + italic("command") + " [" + italic("operand") + "\\ " + escape("\xE2\x80\xA6") +
                              "] [" + italic("flag") + "\\ " + escape("\xE2\x80\xA6") + "]\n";
  out += bold(PROGRAM) + generic + ".br\n" + bold("velmo-alicloud") + generic;
  for (const auto& w : reference::top_level_words()) {
    out += ".br\n" + bold(std::string(PROGRAM) + " " + std::string(w.word));
    if (!w.operands.empty()) out += " " + escape(w.operands);
    out += "\n";
  }
  out += ".SH DESCRIPTION\n";
  bool first = true;
  for (std::string_view paragraph : DESCRIPTION) {
    if (!first) out += ".PP\n";
    first = false;
    out += escape(paragraph) + "\n";
  }
  out += commands_section(table);
  out += ".SH FILES\n" + escape(FILES_NOTE) + "\n";
  for (const auto& e : reference::files()) out += tagged(italic(e.name), e.meaning);
  out += list_section(".SH ENVIRONMENT", reference::environment(), bold);
  out += list_section(".SH \"EXIT STATUS\"", reference::exit_statuses(), bold);
  out += ".SH EXAMPLES\n";
  for (const auto& c : table) {
    if (c.handler == nullptr) continue;
    out += tagged(bold(std::string(PROGRAM) + " " + std::string(c.example)), c.summary);
  }
  return out;
}

}  // namespace cli::manpage
