#include "fc/ignore.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using fc::EntryKind;
constexpr EntryKind F = EntryKind::File;
constexpr EntryKind D = EntryKind::Directory;

// Each case: whether its rules leave its path out.
template <typename Cases>
void expect_ignored(const Cases& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(fc::is_ignored(fc::parse_ignore(c.rules), c.path, c.kind), c.ignored)
        << testing::PrintToString(c.rules) << " on " << c.path;
  }
}

TEST(FcIgnore, PatternsAsGitReadsThem) {
  const struct {
    std::string rules;
    std::string path;
    EntryKind kind;
    bool ignored;
  } cases[] = {
      // Nothing, comments and blank lines.
      {"", "a.txt", F, false},
      {"# a.txt\n\n   \n", "a.txt", F, false},
      {"\\#a.txt", "#a.txt", F, true},
      // A name without "/" matches at any depth, files and directories.
      {"*.log", "debug.log", F, true},
      {"*.log", "logs/debug.log", F, true},
      {"*.log", "debug.log.txt", F, false},
      {"node_modules", "node_modules", D, true},
      {"node_modules", "web/node_modules", D, true},
      {"node_modules", "node_modules_old", D, false},
      // "*" and "?" stay within one component.
      {"a*c", "abbbc", F, true},
      {"a*c", "a/c", F, false},
      {"a?c", "abc", F, true},
      {"a?c", "ac", F, false},
      {"src/*.js", "src/app.js", F, true},
      {"src/*.js", "src/lib/app.js", F, false},
      {"a**b", "axxb", F, true},  // stars not beside "/" are one star
      {"a**b", "ax/xb", F, false},
      // A trailing "/" matches directories only.
      {"build/", "build", D, true},
      {"build/", "build", F, false},
      {"build/", "sub/build", D, true},
      // A "/" at the start or in the middle anchors at the root.
      {"/todo.txt", "todo.txt", F, true},
      {"/todo.txt", "docs/todo.txt", F, false},
      {"docs/todo.txt", "docs/todo.txt", F, true},
      {"docs/todo.txt", "x/docs/todo.txt", F, false},
      // "**".
      {"**/cache", "cache", D, true},
      {"**/cache", "a/b/cache", D, true},
      {"**/cache/x", "a/cache/x", F, true},
      {"logs/**", "logs/a/b.txt", F, true},
      {"logs/**", "logs", D, false},
      {"a/**/b", "a/b", F, true},
      {"a/**/b", "a/x/y/b", F, true},
      {"a/**/b", "a/xb", F, false},
      {"**", "anything/at/all", F, true},
      // Sets.
      {"file[0-9].txt", "file7.txt", F, true},
      {"file[0-9].txt", "filex.txt", F, false},
      {"file[!0-9].txt", "filex.txt", F, true},
      {"file[abc", "file[abc", F, true},  // an unclosed "[" is itself
      // The last match decides; "!" takes a path back in.
      {"*.env\n!example.env", "prod.env", F, true},
      {"*.env\n!example.env", "example.env", F, false},
      {"!example.env\n*.env", "example.env", F, true},
      {"\\!important", "!important", F, true},
      // Trailing spaces go unless quoted; a CR of a CRLF file goes too.
      {"secret.txt   ", "secret.txt", F, true},
      {"secret.txt\\ ", "secret.txt ", F, true},
      {"secret.txt\r\nother", "secret.txt", F, true},
      // A quoted character is itself.
      {"\\*.txt", "*.txt", F, true},
      {"\\*.txt", "a.txt", F, false},
      // .git is always out, even when a rule takes it back in.
      {"", ".git", D, true},
      {"", "vendor/lib/.git", D, true},
      {"!.git/", ".git", D, true},
      {"", ".gitignore", F, false},
      {"", ".github", D, false},
  };
  expect_ignored(cases);
}

// Stars, "**" and sets in the combinations whose matching backtracks: the
// answers git gives, whichever way the matcher gets there.
TEST(FcIgnore, StarsBacktrackAsGitDoes) {
  const struct {
    std::string rules;
    std::string path;
    EntryKind kind;
    bool ignored;
  } cases[] = {
      {"*a*b", "xaxb", F, true},
      {"*a*b", "xaxbx", F, false},
      {"a*b*c", "abbbcbc", F, true},
      {"a*b*c", "abbbcb", F, false},
      {"*a*a*a*b", "aaaaab", F, true},
      {"*a*a*a*b", "aaaaa", F, false},
      {"*a*a*a*b", "aab", F, false},
      {"foo*", "foo", F, true},
      {"*", "x", F, true},
      {"*[!a]", "aaa", F, false},
      {"*[!a]", "aab", F, true},
      {"[a-c]*[x-z]", "bqqz", F, true},
      {"[a-c]*[x-z]", "bqqa", F, false},
      {"*\\*", "ab*", F, true},
      {"*\\*", "ab", F, false},
      {"*?", "", F, false},
      {"?*?", "ab", F, true},
      {"?*?", "a", F, false},
      // A star does not cross "/", so it cannot take the place of a component.
      {"x/a*/b", "x/ax/b", F, true},
      {"x/a*/b", "x/ax/y/b", F, false},
      {"x/a?b", "x/a/b", F, false},
      {"/*/*", "a/b", F, true},
      {"/*/*", "a/b/c", F, false},
      {"src/*/*.js", "src/a/b.js", F, true},
      {"src/*/*.js", "src/a/b/c.js", F, false},
      {"src/*/*.js", "src/b.js", F, false},
      {"a*/b*/c", "ab/bb/c", F, true},
      {"a*/b*/c", "ab/bb/cc", F, false},
      // "**" beside stars and other "**".
      {"**/a*b", "x/y/aab", F, true},
      {"**/a*b", "x/y/aab/c", F, false},
      {"**/a*b/c", "x/aXb/c", F, true},
      {"**/a*b/c", "x/ab/y/ab/c", F, true},
      {"**/a*b/c", "x/ab/y/ab/d", F, false},
      {"**/a/**/b", "x/a/y/a/z/b", F, true},
      {"**/a/**/b", "x/a/y/a/z/c", F, false},
      {"a/**/b*c", "a/x/bxxc", F, true},
      {"a/**/b*c", "a/x/bxxc/d", F, false},
      {"a/**/b*c", "a/b/c/b/c", F, false},
      {"a/**/b/*c", "a/b/c/b/xc", F, true},
      {"**/**/x", "a/b/x", F, true},
      {"**/**/x", "x", F, true},
      {"**/**", "a", F, true},
      {"a/**/**/b", "a/b", F, true},
      {"**/b/**", "a/b/c", F, true},
      {"**/b/**", "a/b", D, false},
      {"a/**/", "a/b", D, true},
      {"a/**/", "a/b", F, false},
      {"**/x/", "a/x", D, true},
      // "**" that is not a whole component is one star.
      {"/**a", "xa", F, true},
      {"/**a", "x/a", F, false},
      {"a/**b", "a/xb", F, true},
      {"a/**b", "a/x/b", F, false},
      {"a/***/b", "a/x/b", F, true},
      {"a/***/b", "a/x/y/b", F, false},
      {"**/*.log", "deep/er/x.log", F, true},
      {"**/*.log", "deep/er/x.log/y", F, false},
  };
  expect_ignored(cases);
}

// A pattern whose every "*" could stop at many places finishes: `.fcignore`
// comes with the folder and is read before any time limit starts.
TEST(FcIgnore, ManyStarsFinish) {
  const std::string as(100, 'a');
  std::string components;
  for (int i = 0; i < 100; ++i) components += std::string(40, 'a') + "/";
  components += std::string(40, 'a');
  const struct {
    std::string rules;
    std::string path;
    bool ignored;
  } cases[] = {
      {"*a*a*a*a*a*a*b", as, false},
      {"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", as, false},
      {"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a", as, true},
      {"*a*a*a*a*a*a*b", "x/" + as + "/" + as, false},
      {"**/a*a*a*a*a*a*b/**", components, false},
      {"**/*a*a*a/**/*a*a*a/**/*a*a*a/**/*a*a*b", components, false},
      {"**/*a*a*a/**/*a*a*a/**/*a*a*a/**/*a*a*a", components, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fc::is_ignored(fc::parse_ignore(c.rules), c.path, F), c.ignored) << c.rules;
  }
}

TEST(FcIgnore, RulesAsRead) {
  const auto rules = fc::parse_ignore("# c\n!/a/b/\n\n c\\ \n");
  ASSERT_EQ(rules.rules.size(), 2u);
  EXPECT_EQ(rules.rules[0].pattern, "a/b");
  EXPECT_TRUE(rules.rules[0].negated);
  EXPECT_TRUE(rules.rules[0].directories_only);
  EXPECT_TRUE(rules.rules[0].anchored);
  EXPECT_EQ(rules.rules[1].pattern, " c\\ ");
  EXPECT_FALSE(rules.rules[1].anchored);
}

}  // namespace
