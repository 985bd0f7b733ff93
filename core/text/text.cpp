/*
 * Formats text for messages: escapes names for quoting, makes outside text inert for a terminal,
 * replaces secrets in whole or streamed text, and cuts or pads by Unicode scalar values. Decoding
 * goes through util::utf8::decode_at, and the escape decision rests on utf8proc's general
 * category. redacted_piece and redacted_rest share the caller's `held`: pieces must pass through
 * redacted_piece in arrival order, then redacted_rest once, or a held prefix is never written.
 */
#include "core/text/text.hpp"

#include <algorithm>
#include <cstdio>
#include <utf8proc.h>

namespace text {

namespace {
bool needs_escape(char32_t cp) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME: return true;
    case UTF8PROC_CATEGORY_ZS: return cp != U' ';
    default: return false;
  }
}
}  // namespace

std::string quoted(std::string_view s) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t len = 0;
    auto cp = util::utf8::decode_at(s, pos, len);
    if (!cp) {
      // Callers pass valid UTF-8; a stray byte is shown rather than dropped.
      out += "\\u{fffd}";
      pos += len;
      continue;
    }
    switch (*cp) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\t': out += "\\t"; break;
      case U'\r': out += "\\r"; break;
      case U'\n': out += "\\n"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (needs_escape(*cp)) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(*cp));
          out += buf;
        } else {
          out.append(s.substr(pos, len));
        }
    }
    pos += len;
  }
  out += '"';
  return out;
}

namespace {
// Counts scalar values, so five two-byte letters (ten bytes) are still below SHORTEST_SECRET and
// are skipped.
bool searched(std::string_view secret) { return util::utf8::length(secret) >= SHORTEST_SECRET; }
}  // namespace

std::string redacted(std::string s, const std::vector<std::string>& secrets) {
  static constexpr std::string_view MARK = "[redacted]";
  for (const std::string& secret : secrets) {
    if (!searched(secret)) continue;
    // The search resumes after the inserted mark, so the same secret is not looked for inside it.
    // Secrets are replaced in list order, so later ones are sought in text that may already hold
    // marks.
    for (std::size_t at = s.find(secret); at != std::string::npos; at = s.find(secret, at + MARK.size())) {
      s.replace(at, secret.size(), MARK);
    }
  }
  return s;
}

bool holds_secret(std::string_view s, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    if (searched(secret) && s.find(secret) != std::string_view::npos) return true;
  }
  return false;
}

std::string redacted_piece(std::string& held, std::string_view piece, const std::vector<std::string>& secrets) {
  std::string text = redacted(held + std::string(piece), secrets);
  // The longest end of the text that some secret begins with stays back:
  // the next piece may complete it. Shorter ends need not be tried apart,
  // as the longest one holds them.
  std::size_t keep = 0;
  for (const std::string& secret : secrets) {
    if (!searched(secret)) continue;
    // Starts one byte short of the secret, since a whole one was already replaced, and tries only
    // ends longer than the best so far. For "hello sk-ab" and "sk-abcdef", n runs from 8 down to
    // 5, where "sk-ab" matches.
    for (std::size_t n = std::min(secret.size() - 1, text.size()); n > keep; --n) {
      if (std::string_view(text).substr(text.size() - n) == std::string_view(secret).substr(0, n)) {
        keep = n;
        break;
      }
    }
  }
  // Here "hello " is returned and "sk-ab" waits in `held`.
  held = text.substr(text.size() - keep);
  text.resize(text.size() - keep);
  return text;
}

std::string redacted_rest(std::string& held, const std::vector<std::string>& secrets) {
  std::string rest = redacted(std::move(held), secrets);
  // The move leaves `held` unspecified, so it is cleared for the next stream.
  held.clear();
  return rest;
}

std::string bounded(std::string_view s) {
  std::size_t count = 0;
  std::size_t cut = s.size();
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    // `cut` becomes the byte offset of the character after the first QUOTED_ANSWER_CHARS: 6000 for
    // 2003 three-byte euro signs, leaving 3 more.
    if (count == QUOTED_ANSWER_CHARS) cut = i;
    ++count;
  }
  if (cut == s.size()) return std::string(s);
  const std::size_t more = count - QUOTED_ANSWER_CHARS;
  return std::string(s.substr(0, cut)) + "\xE2\x80\xA6 (" + std::to_string(more) + " more characters)";
}

std::string terminal_safe(std::string_view s, LineFeeds line_feeds) {
  const std::string valid = util::utf8::lossy(s);
  std::string out;
  out.reserve(valid.size());
  std::size_t pos = 0;
  while (pos < valid.size()) {
    std::size_t len = 1;
    const auto cp = util::utf8::decode_at(valid, pos, len);
    const char32_t c = cp.value_or(U'\uFFFD');
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    // A carriage return that ends a line with its line feed moves nothing.
    const bool line_break = c == U'\n' || (c == U'\r' && valid.compare(pos + 1, 1, "\n") == 0);
    const bool allowed = c == U'\t' || (line_break && line_feeds == LineFeeds::Kept);
    if (!cp || (control && !allowed)) {
      // One U+FFFD per replaced character keeps the character count of the lossy text.
      util::utf8::append(out, U'\uFFFD');
    } else {
      out.append(valid, pos, len);
    }
    pos += len;
  }
  return out;
}

std::string prefix_chars(std::string_view s, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // Stops at the lead byte of character n, so a multi-byte character is never split.
      if (count == n) return std::string(s.substr(0, i));
      ++count;
    }
  }
  return std::string(s);
}

std::string pad_right(std::string_view s, std::size_t width) {
  std::string out(s);
  std::size_t len = util::utf8::length(s);
  if (len < width) out.append(width - len, ' ');
  return out;
}

std::string pad_left(std::string_view s, std::size_t width) {
  std::size_t len = util::utf8::length(s);
  std::string out = len < width ? std::string(width - len, ' ') : std::string();
  out.append(s);
  return out;
}

std::string first_line(std::string_view text) {
  std::size_t nl = text.find('\n');
  if (nl != std::string_view::npos) {
    text = text.substr(0, nl);
    // Only a CR right before the found LF is dropped; "one\r" with no LF stays as it is.
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  }
  return prefix_chars(text, 200);
}

}  // namespace text
