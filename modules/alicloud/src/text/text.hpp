#pragma once
// Text helpers for messages and reports. Lengths and padding count Unicode
// scalar values, never bytes and never display width.
#include <cstddef>
#include <string>
#include <string_view>

#include "util/utf8.hpp"

namespace text {

// The quoted form used to echo a name inside a message: double quotes,
// backslash escapes for quote, backslash, tab, CR, LF and NUL, and \u{hex}
// for every other non-printable character or combining mark.
std::string quoted(std::string_view s);

// At most `n` leading scalar values of valid UTF-8 text.
std::string prefix_chars(std::string_view s, std::size_t n);

// Left-aligned, filled with spaces after the text to `width` characters.
std::string pad_right(std::string_view s, std::size_t width);

// Right-aligned, filled with spaces before the text to `width` characters.
std::string pad_left(std::string_view s, std::size_t width);

}  // namespace text
