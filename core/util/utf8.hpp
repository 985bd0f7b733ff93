#pragma once
// UTF-8 primitives shared by the whole suite: validity, decoding and the
// Unicode White_Space property (which utf8proc does not expose).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace util::utf8 {

// Decodes one scalar value at `pos`; returns nothing for an invalid or
// truncated sequence (overlongs and surrogates included). `len` receives the
// sequence length on success.
std::optional<char32_t> decode_at(std::string_view text, std::size_t pos, std::size_t& len);

bool is_valid(std::string_view text);

// Invalid sequences become U+FFFD, one per maximal invalid subpart.
std::string lossy(std::string_view bytes);

void append(std::string& out, char32_t cp);

bool is_white_space(char32_t cp);

// Removes Unicode White_Space from both ends.
std::string_view trim(std::string_view text);

// Number of Unicode scalar values of valid UTF-8 text.
std::size_t length(std::string_view text);

}  // namespace util::utf8
