// The text helpers over arbitrary bytes: the quoted form, first_line, the
// lossy decoding, trimming and padding.
#include <string>

#include "core/text/text.hpp"
#include "core/util/utf8.hpp"
#include "fuzz.hpp"

namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

void check_quoted(std::string_view s) {
  const std::string q = text::quoted(s);
  FUZZ_REQUIRE(q.size() >= 2 && q.front() == '"' && q.back() == '"');
  FUZZ_REQUIRE(util::utf8::is_valid(q));
  for (unsigned char c : q) FUZZ_REQUIRE(c >= 0x20 && c != 0x7f);
  // Inside the quotes, every double quote is escaped.
  const std::string_view inner = std::string_view(q).substr(1, q.size() - 2);
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '\\') {
      FUZZ_REQUIRE(i + 1 < inner.size());
      ++i;
    } else {
      FUZZ_REQUIRE(inner[i] != '"');
    }
  }
}

void check_first_line(std::string_view raw) {
  const std::string text = util::utf8::lossy(raw);
  const std::string line = text::first_line(text);
  FUZZ_REQUIRE(util::utf8::is_valid(line));
  FUZZ_REQUIRE(line.find('\n') == std::string::npos);
  FUZZ_REQUIRE(util::utf8::length(line) <= 200);
  FUZZ_REQUIRE(text.compare(0, line.size(), line) == 0);
  // Raw bytes must not trouble it either.
  const std::string from_raw = text::first_line(raw);
  FUZZ_REQUIRE(from_raw.find('\n') == std::string::npos);
  FUZZ_REQUIRE(raw.substr(0, from_raw.size()) == from_raw);
}

void check_lossy(std::string_view raw) {
  const std::string text = util::utf8::lossy(raw);
  FUZZ_REQUIRE(util::utf8::is_valid(text));
  if (util::utf8::is_valid(raw)) FUZZ_REQUIRE(text == raw);
  FUZZ_REQUIRE(util::utf8::lossy(text) == text);
}

void check_trim_and_pad(std::string_view valid, std::size_t width) {
  const std::string_view trimmed = util::utf8::trim(valid);
  FUZZ_REQUIRE(trimmed.data() >= valid.data() && trimmed.data() + trimmed.size() <= valid.data() + valid.size());
  FUZZ_REQUIRE(util::utf8::trim(trimmed) == trimmed);
  FUZZ_REQUIRE(util::utf8::is_valid(trimmed));

  std::size_t scalars = 0;
  for (unsigned char c : valid) scalars += is_continuation(c) ? 0 : 1;
  FUZZ_REQUIRE(util::utf8::length(valid) == scalars);

  const std::string right = text::pad_right(valid, width);
  const std::string left = text::pad_left(valid, width);
  const std::size_t expected = scalars < width ? width : scalars;
  FUZZ_REQUIRE(util::utf8::length(right) == expected && util::utf8::length(left) == expected);
  FUZZ_REQUIRE(right.compare(0, valid.size(), valid) == 0);
  FUZZ_REQUIRE(left.size() >= valid.size() && left.compare(left.size() - valid.size(), valid.size(), valid) == 0);

  const std::string prefix = text::prefix_chars(valid, width);
  FUZZ_REQUIRE(util::utf8::is_valid(prefix));
  FUZZ_REQUIRE(util::utf8::length(prefix) == (scalars < width ? scalars : width));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw = fuzz::text(data, size);
  check_quoted(raw);
  check_first_line(raw);
  check_lossy(raw);
  // The width comes from the input too; a small one keeps the padding cheap.
  const std::size_t width = size == 0 ? 0 : data[0] % 64;
  const std::string valid = util::utf8::lossy(raw);
  check_trim_and_pad(valid, width);
  check_quoted(valid);
  return 0;
}
