/*
 * Table-driven checks of the text helpers, each input an exact byte string. Quoting and
 * terminal_safe are compared against expected escapes or U+FFFD placements, and terminal_safe is
 * also checked to keep the character count of the lossy input. The redaction tests compare the
 * streamed form against redacted on the whole text for every two-cut split, and bounded and
 * first_line are checked at and past their character limits, counted in scalar values.
 */
#include "core/text/text.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Text, QuotedForm) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\b", "\"a\\\\b\""},
      {"a\tb\rc\nd", "\"a\\tb\\rc\\nd\""},
      {std::string("a\0b", 3), "\"a\\0b\""},
      {"e\xCC\x81", "\"e\\u{301}\""},  // combining acute accent
      {"a\xC2\xA0"
       "b",
       "\"a\\u{a0}b\""},  // no-break space
      {"a\xE2\x80\x8B"
       "b",
       "\"a\\u{200b}b\""},                           // zero-width space (format)
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // emoji stays
      {"\xC3\xA9", "\"\xC3\xA9\""},                  // precomposed é stays
      {"it's", "\"it's\""},
      {"a b", "\"a b\""},
      {"\x1b", "\"\\u{1b}\""},
      {"\xE2\x80\xA8", "\"\\u{2028}\""},
      {"\xE2\x80\xA9", "\"\\u{2029}\""},                            // paragraph separator
      {"a\xE0\xA4\x83", "\"a\\u{903}\""},                           // spacing mark
      {"a\xE2\x83\x9D", "\"a\\u{20dd}\""},                          // enclosing mark
      {"\xEE\x80\x80\xF3\xB0\x80\x80", "\"\\u{e000}\\u{f0000}\""},  // private use
      {"\xC2\x9B"
       "2J",
       "\"\\u{9b}2J\""},  // C1 control sequence introducer
      {"", "\"\""},
  };
  // The input is printed raw on failure; these cases hold no bytes that need hiding.
  for (const auto& [in, out] : cases) EXPECT_EQ(text::quoted(in), out) << in;
}

TEST(Text, TerminalSafe) {
  using text::LineFeeds;
  // Three bytes, one character, so a replaced control keeps the count of characters.
  const std::string R = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    std::string in;
    LineFeeds line_feeds;
    std::string out;
  };
  const Case cases[] = {
      {"plain text, \"quotes\" and \\", LineFeeds::Replaced, "plain text, \"quotes\" and \\"},
      {"tab\tstays", LineFeeds::Replaced, "tab\tstays"},
      {"\x1b]0;owned\x07title", LineFeeds::Replaced, R + "]0;owned" + R + "title"},
      {"\x1b[2J\x1b[Hclear", LineFeeds::Replaced, R + "[2J" + R + "[Hclear"},
      {"over\rwrite", LineFeeds::Replaced, "over" + R + "write"},
      {"a\nb", LineFeeds::Replaced, "a" + R + "b"},
      {"a\nb\r\nc\rd", LineFeeds::Kept, "a\nb\r\nc" + R + "d"},
      {"b\r\nc", LineFeeds::Replaced, "b" + R + R + "c"},
      {std::string("nul\0del\x7f", 8), LineFeeds::Kept, "nul" + R + "del" + R},
      {"\xC2\x80\xC2\x9B"
       "31m\xC2\x9F",
       LineFeeds::Replaced, R + R + "31m" + R},
      {"\xC2\xA0\xC2\xA9\xE2\x80\xA9\xF0\x9F\x98\x80", LineFeeds::Replaced,
       "\xC2\xA0\xC2\xA9\xE2\x80\xA9\xF0\x9F\x98\x80"},  // printable non-ASCII stays
      {"8-bit \x9b"
       "2J",
       LineFeeds::Replaced, "8-bit " + R + "2J"},  // a lone byte is no way round
      {"", LineFeeds::Kept, ""},
  };
  for (const auto& c : cases) {
    // The failing input is echoed through quoted so its controls cannot act on the terminal
    // running the test.
    EXPECT_EQ(text::terminal_safe(c.in, c.line_feeds), c.out) << text::quoted(c.in);
    // Every case must keep the number of characters the lossy input has, replaced ones included.
    EXPECT_EQ(util::utf8::length(text::terminal_safe(c.in, c.line_feeds)), util::utf8::length(util::utf8::lossy(c.in)));
  }
}

TEST(Text, PaddingCountsScalarValues) {
  EXPECT_EQ(text::pad_right("intl", 8), "intl    ");
  // Each é is two bytes but one character, so five characters need only two spaces.
  EXPECT_EQ(text::pad_right("\xC3\xA9t\xC3\xA9", 5), "\xC3\xA9t\xC3\xA9  ");
  EXPECT_EQ(text::pad_right("toolongvalue", 4), "toolongvalue");
  EXPECT_EQ(text::pad_left("512", 6), "   512");
  EXPECT_EQ(text::pad_left("", 6), "      ");
}

TEST(Text, LossyAndTrim) {
  EXPECT_EQ(util::utf8::lossy("a\xFF"
                              "b"),
            "a\xEF\xBF\xBD"
            "b");
  // A truncated sequence becomes a single U+FFFD, not one per byte.
  EXPECT_EQ(util::utf8::lossy("\xE2\x82"), "\xEF\xBF\xBD");    // truncated sequence
  EXPECT_EQ(util::utf8::trim("\xE3\x80\x80 key\t\n"), "key");  // ideographic space
  EXPECT_EQ(util::utf8::trim(" \xC2\xA0 "), "");
  EXPECT_EQ(util::utf8::length("\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"), 3u);
  EXPECT_FALSE(util::utf8::is_valid("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(util::utf8::is_valid("\xC0\xAF"));      // overlong
}

TEST(Text, FirstLine) {
  std::string long_line(500, 'x');
  EXPECT_EQ(text::first_line(long_line), std::string(200, 'x'));
  EXPECT_EQ(text::first_line("one\r\ntwo"), "one");
  EXPECT_EQ(text::first_line("one\ntwo"), "one");
  // A CR without a following LF is not a line end and stays.
  EXPECT_EQ(text::first_line("one\r"), "one\r");
  EXPECT_EQ(text::first_line(""), "");
  // 200 scalar values, not bytes.
  std::string accents;
  // 250 two-byte letters: 500 bytes, of which a byte count would keep only 100 letters.
  for (int i = 0; i < 250; ++i) accents += "é";
  std::string expected;
  for (int i = 0; i < 200; ++i) expected += "é";
  EXPECT_EQ(text::first_line(accents), expected);
}

}  // namespace

TEST(Text, RedactedLeavesShortSecretsAlone) {
  // "ess" (3 characters) and "" fall below SHORTEST_SECRET, so "Message" is not torn apart.
  EXPECT_EQ(text::redacted("Message ess and sekret9 twice sekret9", {"ess", "", "sekret9"}),
            "Message ess and [redacted] twice [redacted]");
  // Six characters, not bytes: five two-byte letters are not looked for.
  EXPECT_EQ(text::redacted("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"}),
            "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
}

// Every way of cutting a text into pieces gives what the whole text gives.
TEST(Text, RedactedPiecesMatchTheWholeText) {
  // 9, 7 and 4 characters: "tiny" is too short to be looked for, so it must come through
  // unchanged.
  const std::vector<std::string> secrets = {"sk-abcdef", "abcxyz1", "tiny"};
  // "sk-abcdesk-abcdef" holds a near miss followed by the real secret, so a held prefix must be
  // given up and a new one found; "abcxyz1sk-abcdef" puts two secrets side by side.
  for (const std::string whole :
       {"a sk-abcdef b", "sk-abcdesk-abcdef", "ends sk-abc", "abcxyz1sk-abcdef", "tiny", "no secret", "sk-abcdef"}) {
    const std::string expected = text::redacted(whole, secrets);
    // Every pair a <= b cuts the text into three pieces, empty ones included, so a secret is split
    // at every byte.
    for (std::size_t a = 0; a <= whole.size(); ++a) {
      for (std::size_t b = a; b <= whole.size(); ++b) {
        std::string held;
        std::string out = text::redacted_piece(held, whole.substr(0, a), secrets);
        // The longest secret is 9 bytes, so at most 8 may wait.
        EXPECT_LT(held.size(), 9u);
        out += text::redacted_piece(held, whole.substr(a, b - a), secrets);
        out += text::redacted_piece(held, whole.substr(b), secrets);
        out += text::redacted_rest(held, secrets);
        EXPECT_EQ(out, expected) << whole << " cut at " << a << ", " << b;
      }
    }
  }
  // Only what could begin a secret waits.
  std::string held;
  EXPECT_EQ(text::redacted_piece(held, "hello sk-ab", secrets), "hello ");
  EXPECT_EQ(held, "sk-ab");
  // "sk-abx" can no longer begin any secret, so it is all released and nothing waits.
  EXPECT_EQ(text::redacted_piece(held, "x", secrets), "sk-abx");
  EXPECT_EQ(held, "");
}

TEST(Text, BoundedQuotes) {
  EXPECT_EQ(text::bounded(std::string(2000, 'a')), std::string(2000, 'a'));
  // One character past the limit gives the ellipsis and a count of 1.
  EXPECT_EQ(text::bounded(std::string(2001, 'a')), std::string(2000, 'a') + "\xE2\x80\xA6 (1 more characters)");
  std::string letters;
  for (int i = 0; i < 2003; ++i) letters += "\xE2\x82\xAC";
  // 2000 three-byte characters are 6000 bytes, the cut never lands inside a sequence.
  EXPECT_EQ(text::bounded(letters), letters.substr(0, 6000) + "\xE2\x80\xA6 (3 more characters)");
}
