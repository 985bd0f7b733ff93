#pragma once
// The `.fcignore` file at the root of a folder to deploy, in the pattern
// syntax of `.gitignore`: blank lines and "#" comments are skipped, a
// leading "!" takes a path back in, a trailing "/" matches directories
// only, a pattern with a "/" before its end is anchored at the root (any
// other is matched against the last component at any depth), "*" and "?"
// match within one component, "[...]" one character of a set, "**" any
// number of components ("**/x", "x/**", "a/**/b"), and "\" quotes the next
// character. The last pattern that matches decides. As with git, a path
// inside an excluded directory cannot be taken back in: the directory is
// not looked into.
#include <string>
#include <string_view>
#include <vector>

namespace fc {

enum class EntryKind { File, Directory };

struct IgnoreRule {
  std::string pattern;  // without "!", the anchoring "/" and the trailing "/"
  bool negated = false;
  bool directories_only = false;
  bool anchored = false;  // matched against the whole relative path
};

struct IgnoreRules {
  std::vector<IgnoreRule> rules;
};

IgnoreRules parse_ignore(std::string_view text);

// `path` is relative to the folder, components joined by "/", without a
// leading or trailing "/". A directory named ".git" is always left out.
bool is_ignored(const IgnoreRules& rules, std::string_view path, EntryKind kind);

}  // namespace fc
