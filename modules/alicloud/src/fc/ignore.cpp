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

// Whether the pattern from `pi` matches the text from `si`, "/" matched only
// by "/" or by "**".
bool glob(std::string_view p, std::size_t pi, std::string_view s, std::size_t si) {
  while (pi < p.size()) {
    const char c = p[pi];
    if (c == '*') {
      const bool starts_component = pi == 0 || p[pi - 1] == '/';
      const bool double_star = pi + 1 < p.size() && p[pi + 1] == '*';
      const std::size_t after = pi + 2;
      if (double_star && starts_component && (after == p.size() || p[after] == '/')) {
        if (after == p.size()) return true;  // "x/**", or a lone "**": everything below
        // "**/": no component, or any number of whole components.
        if (glob(p, after + 1, s, si)) return true;
        for (std::size_t k = si; k < s.size(); ++k) {
          if (s[k] == '/' && glob(p, after + 1, s, k + 1)) return true;
        }
        return false;
      }
      std::size_t next = pi;
      while (next < p.size() && p[next] == '*') ++next;  // other runs of stars are one star
      for (std::size_t k = si;; ++k) {
        if (glob(p, next, s, k)) return true;
        if (k == s.size() || s[k] == '/') return false;
      }
    }
    if (si == s.size()) return false;
    if (c == '?') {
      if (s[si] == '/') return false;
      ++pi, ++si;
      continue;
    }
    if (c == '[') {
      bool matched = false;
      const std::size_t end = match_set(p, pi + 1, s[si], matched);
      if (end != std::string_view::npos) {
        if (!matched) return false;
        pi = end, ++si;
        continue;
      }
    }
    char literal = c;
    if (c == '\\' && pi + 1 < p.size()) literal = p[++pi];
    if (s[si] != literal) return false;
    ++pi, ++si;
  }
  return si == s.size();
}

bool matches(const IgnoreRule& rule, std::string_view path, EntryKind kind) {
  if (rule.directories_only && kind != EntryKind::Directory) return false;
  if (rule.anchored) return glob(rule.pattern, 0, path, 0);
  const std::size_t slash = path.rfind('/');
  return glob(rule.pattern, 0, slash == std::string_view::npos ? path : path.substr(slash + 1), 0);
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
