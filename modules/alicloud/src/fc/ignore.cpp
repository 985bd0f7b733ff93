#include "fc/ignore.hpp"

namespace fc {

namespace {

// One character of a "[...]" set at `p` (just past the "["), against `c`.
// Returns where the set ends (past "]"), or npos when the set is not
// closed, in which case the "[" is an ordinary character.
std::size_t match_set(std::string_view p, std::size_t at, char c, bool& matched) {
  std::size_t i = at;
  bool negate = false;
  if (i < p.size() && (p[i] == '!' || p[i] == '^')) negate = true, ++i;
  bool any = false;
  bool first = true;
  while (i < p.size() && (p[i] != ']' || first)) {
    first = false;
    char lo = p[i];
    if (lo == '\\' && i + 1 < p.size()) lo = p[++i];
    char hi = lo;
    if (i + 2 < p.size() && p[i + 1] == '-' && p[i + 2] != ']') {
      hi = p[i + 2];
      if (hi == '\\' && i + 3 < p.size()) hi = p[i + 3], ++i;
      i += 2;
    }
    if (static_cast<unsigned char>(lo) <= static_cast<unsigned char>(c) &&
        static_cast<unsigned char>(c) <= static_cast<unsigned char>(hi)) {
      any = true;
    }
    ++i;
  }
  if (i >= p.size()) return std::string_view::npos;
  matched = c != '/' && any != negate;
  return i + 1;
}

// Whether the pattern matches the whole text, "/" matched only by "/" or by
// "**". Two places to resume from are enough, so the time stays within
// pattern × text: the last "*" (a star never crosses "/", so a later
// component leaves it nothing to take) and the last "**/" (the part before
// it spans a fixed number of components, so the earliest place it ends at is
// the one to go on from).
bool glob(std::string_view p, std::string_view s) {
  constexpr std::size_t NONE = std::string_view::npos;
  std::size_t pi = 0, si = 0;
  std::size_t star_p = NONE, star_s = 0;  // after the last "*", and where the text it takes ends
  std::size_t any_p = NONE, any_s = 0;    // after the last "**/", and where the text it takes ends
  for (;;) {
    if (pi < p.size() && p[pi] == '*') {
      const bool starts_component = pi == 0 || p[pi - 1] == '/';
      const bool double_star = pi + 1 < p.size() && p[pi + 1] == '*';
      const std::size_t after = pi + 2;
      if (double_star && starts_component && (after == p.size() || p[after] == '/')) {
        if (after == p.size()) return true;  // "x/**", or a lone "**": everything below
        // "**/": no component, or any number of whole components.
        pi = any_p = after + 1;
        any_s = si;
        star_p = NONE;
        continue;
      }
      while (pi < p.size() && p[pi] == '*') ++pi;  // other runs of stars are one star
      star_p = pi;
      star_s = si;
      continue;
    }
    if (pi == p.size()) {
      if (si == s.size()) return true;
    } else if (si < s.size()) {
      const char c = p[pi];
      bool matched = false;
      std::size_t next = NONE;
      if (c == '?') {
        matched = s[si] != '/';
        next = pi + 1;
      } else if (c == '[') {
        next = match_set(p, pi + 1, s[si], matched);
      }
      if (next == NONE) {
        char literal = c;
        next = pi + 1;
        if (c == '\\' && next < p.size()) literal = p[next++];
        matched = s[si] == literal;
      }
      if (matched) {
        pi = next, ++si;
        continue;
      }
    }
    // A mismatch: the last star takes one more character, else what
    // follows the last "**/" starts at the next component.
    if (star_p != NONE && star_s < s.size() && s[star_s] != '/') {
      pi = star_p;
      si = ++star_s;
      continue;
    }
    if (any_p != NONE) {
      const std::size_t slash = s.find('/', any_s);
      if (slash == std::string_view::npos) return false;
      pi = any_p;
      si = any_s = slash + 1;
      star_p = NONE;
      continue;
    }
    return false;
  }
}

bool matches(const IgnoreRule& rule, std::string_view path, EntryKind kind) {
  if (rule.directories_only && kind != EntryKind::Directory) return false;
  if (rule.anchored) return glob(rule.pattern, path);
  const std::size_t slash = path.rfind('/');
  return glob(rule.pattern, slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

IgnoreRules parse_ignore(std::string_view text) {
  IgnoreRules out;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Trailing spaces go unless quoted with a backslash.
    while (!line.empty() && line.back() == ' ') {
      std::size_t backslashes = 0;
      for (std::size_t i = line.size() - 1; i > 0 && line[i - 1] == '\\'; --i) ++backslashes;
      if (backslashes % 2 == 1) break;
      line.remove_suffix(1);
    }
    if (line.empty() || line.front() == '#') continue;
    IgnoreRule rule;
    if (line.front() == '!') rule.negated = true, line.remove_prefix(1);
    if (!line.empty() && line.back() == '/') {
      std::size_t backslashes = 0;
      for (std::size_t i = line.size() - 1; i > 0 && line[i - 1] == '\\'; --i) ++backslashes;
      if (backslashes % 2 == 0) rule.directories_only = true, line.remove_suffix(1);
    }
    if (line.find('/') != std::string_view::npos) rule.anchored = true;
    if (!line.empty() && line.front() == '/') line.remove_prefix(1);
    if (line.empty()) continue;
    rule.pattern = std::string(line);
    out.rules.push_back(std::move(rule));
  }
  return out;
}

bool is_ignored(const IgnoreRules& rules, std::string_view path, EntryKind kind) {
  if (kind == EntryKind::Directory) {
    const std::size_t slash = path.rfind('/');
    if ((slash == std::string_view::npos ? path : path.substr(slash + 1)) == ".git") return true;
  }
  bool ignored = false;
  for (const auto& rule : rules.rules) {
    if (matches(rule, path, kind)) ignored = !rule.negated;
  }
  return ignored;
}

}  // namespace fc
