#include "text/text.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Text, QuotedForm) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\b", "\"a\\\\b\""},
      {"a\tb\rc\nd", "\"a\\tb\\rc\\nd\""},
      {std::string("a\0b", 3), "\"a\\0b\""},
      {"e\xCC\x81", "\"e\\u{301}\""},          // combining acute accent
      {"a\xC2\xA0" "b", "\"a\\u{a0}b\""},       // no-break space
      {"a\xE2\x80\x8B" "b", "\"a\\u{200b}b\""}, // zero-width space (format)
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // emoji stays
      {"\xC3\xA9", "\"\xC3\xA9\""},                  // precomposed é stays
      {"it's", "\"it's\""},
      {"a b", "\"a b\""},
      {"\x1b", "\"\\u{1b}\""},
      {"\xE2\x80\xA8", "\"\\u{2028}\""},
      {"", "\"\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(text::quoted(in), out) << in;
}

TEST(Text, PaddingCountsScalarValues) {
  EXPECT_EQ(text::pad_right("intl", 8), "intl    ");
  EXPECT_EQ(text::pad_right("\xC3\xA9t\xC3\xA9", 5), "\xC3\xA9t\xC3\xA9  ");
  EXPECT_EQ(text::pad_right("toolongvalue", 4), "toolongvalue");
  EXPECT_EQ(text::pad_left("512", 6), "   512");
  EXPECT_EQ(text::pad_left("", 6), "      ");
}

TEST(Text, LossyAndTrim) {
  EXPECT_EQ(utf8::lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf8::lossy("\xE2\x82"), "\xEF\xBF\xBD");  // truncated sequence
  EXPECT_EQ(utf8::trim("\xE3\x80\x80 key\t\n"), "key");  // ideographic space
  EXPECT_EQ(utf8::trim(" \xC2\xA0 "), "");
  EXPECT_EQ(utf8::length("\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"), 3u);
  EXPECT_FALSE(utf8::is_valid("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(utf8::is_valid("\xC0\xAF"));      // overlong
}

}  // namespace
