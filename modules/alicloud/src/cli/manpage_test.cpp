#include "cli/manpage.hpp"

#include <gtest/gtest.h>

#include "cli/reference.hpp"
#include "cli/table.hpp"

namespace {

const std::string& page() {
  static const std::string text = cli::manpage::render(cli::commands(), "9.8.7");
  return text;
}

// What a reader sees of roff text lines, for the few escapes the page uses.
std::string plain(std::string_view roff) {
  static const std::pair<std::string_view, std::string_view> escapes[] = {
      {"\\fB", ""},
      {"\\fI", ""},
      {"\\fR", ""},
      {"\\-", "-"},
      {"\\ ", " "},
      {"\\&", ""},
      {"\\:", ""},
      {"\\e", "\\"},
      {"\\[u2026]", "\xE2\x80\xA6"},
      {"\\[u2192]", "\xE2\x86\x92"},
      {"\\[u2014]", "\xE2\x80\x94"},
  };
  std::string out;
  for (std::size_t i = 0; i < roff.size();) {
    bool matched = false;
    for (const auto& [from, to] : escapes) {
      if (roff.substr(i).starts_with(from)) {
        out += to;
        i += from.size();
        matched = true;
        break;
      }
    }
    if (!matched) out += roff[i++];
  }
  return out;
}

// One section (".SH NAME" up to the next ".SH"), or one sub-section.
std::string section(std::string_view head) {
  const std::string& p = page();
  const auto from = p.find("\n" + std::string(head) + "\n");
  if (from == std::string::npos) return "";
  const auto next = p.find(head.starts_with(".SS") ? "\n.S" : "\n.SH", from + 1);
  return p.substr(from, next == std::string::npos ? std::string::npos : next - from) + "\n";
}

std::string usage_without_prefix(const cli::Command& c) {
  std::string line = cli::usage_line(c);
  return line.substr(std::string_view("usage: ").size());
}

TEST(ManPage, EveryCommandWithItsUsageLineSummaryAndFlags) {
  for (const auto& c : cli::commands()) {
    const std::string name = cli::full_name(c);
    const std::string sub = plain(section(".SS \"" + name + "\""));
    ASSERT_NE(sub, "\n") << name;
    // The same usage line the tool prints, word for word.
    EXPECT_NE(sub.find("\n" + usage_without_prefix(c) + "\n.PP\n" + std::string(c.summary) + "\n"), std::string::npos)
        << name << "\n"
        << sub;
    for (const auto& f : c.flags) {
      std::string tag(f.name);
      if (f.takes == cli::Takes::Value) tag += " " + std::string(f.metavar);
      if (f.repeat == cli::Repeat::Many) tag += "\xE2\x80\xA6";
      EXPECT_NE(sub.find(".TP\n" + tag + "\n" + std::string(f.summary) + "\n"), std::string::npos)
          << name << " " << f.name;
    }
    if (cli::is_group(c)) {
      for (const auto* s : cli::subs_of(c)) EXPECT_NE(sub.find(std::string(s->name)), std::string::npos);
    } else {
      EXPECT_NE(sub.find(".TP\n-h, --help\n"), std::string::npos) << name;
    }
  }
}

TEST(ManPage, EveryExampleAndTopLevelWord) {
  const std::string examples = plain(section(".SH EXAMPLES"));
  for (const auto& c : cli::commands()) {
    if (cli::is_group(c)) continue;
    EXPECT_NE(examples.find(".TP\nvelmo alicloud " + std::string(c.example) + "\n" + std::string(c.summary) + "\n"),
              std::string::npos)
        << c.example;
  }
  const std::string synopsis = plain(section(".SH SYNOPSIS"));
  const std::string others = plain(section(".SS \"Other words\""));
  for (const auto& w : cli::reference::top_level_words()) {
    std::string line = std::string(w.word);
    if (!w.operands.empty()) line += " " + std::string(w.operands);
    EXPECT_NE(synopsis.find("velmo alicloud " + line + "\n"), std::string::npos) << line;
    EXPECT_NE(others.find(".TP\n" + line + "\n" + std::string(w.meaning) + "\n"), std::string::npos) << line;
  }
}

TEST(ManPage, EveryFileVariableAndExitStatus) {
  const struct {
    std::string_view head;
    std::span<const cli::reference::Entry> entries;
  } lists[] = {
      {".SH FILES", cli::reference::files()},
      {".SH ENVIRONMENT", cli::reference::environment()},
      {".SH \"EXIT STATUS\"", cli::reference::exit_statuses()},
  };
  for (const auto& list : lists) {
    const std::string text = plain(section(list.head));
    ASSERT_NE(text, "\n") << list.head;
    for (const auto& e : list.entries) {
      EXPECT_NE(text.find(".TP\n" + std::string(e.name) + "\n" + std::string(e.meaning) + "\n"), std::string::npos)
          << list.head << ": " << e.name;
    }
  }
  EXPECT_EQ(cli::reference::exit_statuses().size(), 3u);
}

TEST(ManPage, SectionsInOrder) {
  std::vector<std::string> heads;
  for (std::size_t at = page().find("\n.SH "); at != std::string::npos; at = page().find("\n.SH ", at + 1)) {
    heads.push_back(page().substr(at + 1, page().find('\n', at + 1) - at - 1));
  }
  EXPECT_EQ(heads, (std::vector<std::string>{".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION", ".SH COMMANDS", ".SH FILES",
                                             ".SH ENVIRONMENT", ".SH \"EXIT STATUS\"", ".SH EXAMPLES"}));
  EXPECT_TRUE(page().starts_with(".\\\""));
  EXPECT_NE(page().find("\n.TH VELMO\\-ALICLOUD 1 \"\" \"velmo\\-alicloud 9.8.7\" \"User Commands\"\n"),
            std::string::npos);
  EXPECT_NE(page().find("\n.SH NAME\nvelmo\\-alicloud \\- "), std::string::npos);
}

TEST(ManPage, EveryLineIsARequestOrSafeText) {
  const std::set<std::string, std::less<>> requests = {".TH", ".SH", ".SS", ".TP", ".PP", ".br", ".ad", ".nh", ".\\\""};
  std::size_t start = 0;
  while (start < page().size()) {
    const auto end = page().find('\n', start);
    ASSERT_NE(end, std::string::npos) << "the page ends with a newline";
    const std::string_view line = std::string_view(page()).substr(start, end - start);
    start = end + 1;
    EXPECT_FALSE(line.empty()) << "a blank line is a request for space";
    if (line.starts_with(".")) {
      EXPECT_TRUE(requests.contains(line.substr(0, line.find(' ')))) << line;
      continue;
    }
    EXPECT_FALSE(line.starts_with("'")) << line;
    EXPECT_FALSE(line.starts_with(" ")) << line;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const unsigned char ch = static_cast<unsigned char>(line[i]);
      EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << "bytes outside ASCII are written as \\[uXXXX]: " << line;
      // A hyphen that is not escaped prints as a typographic hyphen, which a
      // reader copying a flag would not get back as "-".
      if (ch == '\\') {
        ++i;  // the escaped character, "\-" included
        continue;
      }
      EXPECT_NE(ch, '-') << line;
    }
  }
}

TEST(ManPage, Escape) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"--zip FILE", "\\-\\-zip FILE"},
      {".hidden", "\\&.hidden"},
      {"'quote", "\\&'quote"},
      {"a.b 'c'", "a.b 'c'"},
      {"C:\\path", "C:\\epath"},
      {"\\fB", "\\efB"},
      {"a\xE2\x80\xA6 \xE2\x86\x92 \xF0\x9F\x98\x80", "a\\[u2026] \\[u2192] \\[u1F600]"},
      {"bad \xFF byte", "bad \\[uFFFD] byte"},
      {"two\nlines\tand\x01 control", "two lines and control"},
      {"\"quoted\"", "\"quoted\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(cli::manpage::escape(in), out) << in;
}

}  // namespace
