#pragma once
// Text helpers for messages and reports. Lengths and padding count Unicode
// scalar values, never bytes and never display width.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/utf8.hpp"

namespace text {

// The quoted form used to echo a name inside a message: double quotes,
// backslash escapes for quote, backslash, tab, CR, LF and NUL, and \u{hex}
// for every other non-printable character or combining mark.
std::string quoted(std::string_view s);

enum class LineFeeds { Replaced, Kept };

// Text that came from outside (a server's answer, a configuration file) made
// inert for a terminal: C0 controls other than tab, DEL and C1 controls
// become U+FFFD, so the text cannot move the cursor, retitle or clear the
// screen. Line breaks (LF, CR LF) survive only on request; invalid UTF-8 becomes U+FFFD
// too, as a lone 8-bit byte can act as a C1 control on some terminals.
// Everything else, and the number of characters, stays as it is.
std::string terminal_safe(std::string_view s, LineFeeds line_feeds = LineFeeds::Replaced);

// Secrets shorter than this many characters are not looked for: replacing
// a one-character secret would tear ordinary words apart ("Me[redacted]age").
inline constexpr std::size_t SHORTEST_SECRET = 6;

// `s` with every occurrence of each secret of at least SHORTEST_SECRET
// characters replaced by "[redacted]": a server may quote back what a
// request carried.
std::string redacted(std::string s, const std::vector<std::string>& secrets);

// Whether redacted would change `s`.
bool holds_secret(std::string_view s, const std::vector<std::string>& secrets);

// The same for a text that arrives in pieces (a streamed answer), where a
// secret may straddle two of them. `held` is what an earlier piece left
// that could still be the start of a secret: at most the longest secret's
// length less one byte. The result is what may be written now; whatever
// ends the text must be passed through redacted_rest.
std::string redacted_piece(std::string& held, std::string_view piece, const std::vector<std::string>& secrets);
std::string redacted_rest(std::string& held, const std::vector<std::string>& secrets);

// The most characters of a text from an answer that a message quotes.
inline constexpr std::size_t QUOTED_ANSWER_CHARS = 2000;

// A text from an answer as a message quotes it: its first
// QUOTED_ANSWER_CHARS characters, then "… (N more characters)" when there
// were more. Never cut inside a UTF-8 sequence.
std::string bounded(std::string_view s);

// At most `n` leading scalar values of valid UTF-8 text.
std::string prefix_chars(std::string_view s, std::size_t n);

// Left-aligned, filled with spaces after the text to `width` characters.
std::string pad_right(std::string_view s, std::size_t width);

// Right-aligned, filled with spaces before the text to `width` characters.
std::string pad_left(std::string_view s, std::size_t width);

// The first line of a remote answer, at most 200 characters: enough to
// recognise an error page without printing all of it.
std::string first_line(std::string_view text);

}  // namespace text
