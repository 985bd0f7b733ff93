/*
 * Tests key resolution. A fake store records every name asked, which checks the source order and
 * the stop at the first hit. The pure helpers secrets_value and secrets_why are tested on their
 * own. env_lookup runs against the real process environment. secrets_cli runs a shell script
 * placed under a scratch HOME. The environment tests set and unset variables and restore HOME, so
 * they change process-wide state while they run.
 */
#include "fleet/keys.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

using fleet::KeyBinding;

// A fake store that records every name it was asked for.
struct FakeStore {
  // The answers the store gives; a name not in it fails with "no NAME".
  std::map<std::string, std::string> values;
  // Every name asked, in order and with repeats, for checking which sources were tried.
  std::vector<std::string> asked;

  // The lambda captures `this`, so the store must outlive every call of the returned lookup.
  fleet::Lookup lookup() {
    return [this](const std::string& name) -> fleet::Looked {
      asked.push_back(name);
      auto it = values.find(name);
      if (it == values.end()) return unexpected("no " + name);
      return it->second;
    };
  }
};

// The value, or why there is none: one text to compare.
std::string text_of(const fleet::Looked& looked) { return looked ? *looked : looked.error(); }

// Each case gives the env and secrets contents and the expected key or joined reason, and lists
// exactly which names each store was asked.
TEST(ResolveKey, Order) {
  struct Case {
    const char* what;
    KeyBinding binding;
    std::map<std::string, std::string> env, secrets;
    std::string key, source_or_why;  // key "" : no key, and why
    std::vector<std::string> env_asked, secrets_asked;
  };
  const Case cases[] = {
      {"env wins over secrets", {"intl", "E", {"s1"}}, {{"E", "ek"}}, {{"s1", "sk"}}, "ek", "env:E", {"E"}, {}},
      {"env missing: secrets in order",
       {"intl", "E", {"s1", "s2", "s3"}},
       {},
       {{"s2", "k2"}, {"s3", "k3"}},
       "k2",
       "secrets:s2",
       {"E"},
       {"s1", "s2"}},
      {"no env name", {"intl", std::nullopt, {"s1"}}, {{"E", "ek"}}, {{"s1", "sk"}}, "sk", "secrets:s1", {}, {"s1"}},
      {"nothing bound: no lookups at all",
       {"intl", std::nullopt, {}},
       {{"E", "ek"}},
       {},
       "",
       "the binding names no source",
       {},
       {}},
      {"nothing resolves: every why, in order",
       {"intl", "E", {"a", "b"}},
       {},
       {},
       "",
       "no E; no a; no b",
       {"E"},
       {"a", "b"}},
      {"only the variable tried", {"intl", "E", {}}, {}, {}, "", "no E", {"E"}, {}},
      {"names kept exactly as written",
       {"intl", " E ", {" s "}},
       {},
       {{" s ", "v"}},
       "v",
       "secrets: s ",
       {" E "},
       {" s "}},
  };
  for (const auto& c : cases) {
    // Fresh stores for each case, so the asked lists start empty.
    FakeStore env{c.env, {}}, secrets{c.secrets, {}};
    auto got = fleet::resolve_key(c.binding, env.lookup(), secrets.lookup());
    // An empty expected key means the case expects failure, with source_or_why holding the reason.
    ASSERT_EQ(got.has_value(), !c.key.empty()) << c.what;
    if (got) {
      EXPECT_EQ(got->key, c.key) << c.what;
      EXPECT_EQ(got->source, c.source_or_why) << c.what;
    } else {
      EXPECT_EQ(got.error(), c.source_or_why) << c.what;
    }
    // In the second case, s1 fails and s2 answers, so s3 never appears in secrets_asked.
    EXPECT_EQ(env.asked, c.env_asked) << c.what;
    EXPECT_EQ(secrets.asked, c.secrets_asked) << c.what;
  }
}

TEST(ResolveKey, SecretsCommandOutput) {
  struct Case {
    bool exited_zero;
    std::string out;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {true, "  sk-1\n", "sk-1"},      {true, "\u00a0sk-2\u3000\r\n", "sk-2"},  // Unicode white space is trimmed too
      {true, "a b\n", "a b"},          {true, " \n\t", std::nullopt},          {true, "", std::nullopt},
      {false, "sk-3\n", std::nullopt}, {true, "k\xff", "k\xef\xbf\xbd"},  // invalid UTF-8 becomes U+FFFD, not a reason
                                                                          // to refuse
  };
  // Only the exit flag and the output decide the value; no child is run.
  for (const auto& c : cases) {
    EXPECT_EQ(fleet::secrets_value(c.exited_zero, c.out), c.value) << c.out;
  }
}

// Why a finished secrets command gave no key; what it printed is never part
// of it.
TEST(ResolveKey, SecretsCommandWhy) {
  using End = sys::ProcessOutcome::End;
  struct Case {
    End end;
    int code;
    std::string why;
  };
  const Case cases[] = {
      {End::Exited, 1, "secrets:db: the secrets command exited with status 1"},
      {End::Exited, 0, "secrets:db: the secrets command printed nothing"},
      {End::Signaled, 9, "secrets:db: the secrets command was ended by signal 9"},
      {End::TooMuchOutput, 0, "secrets:db: the secrets command printed more than 4 MiB"},
      {End::TimedOut, 0, "secrets:db: the secrets command was still running after 60 s and was killed"},
  };
  for (const auto& c : cases) {
    // The output and error text are non-empty, so each expected reason shows that neither is
    // copied into the message.
    sys::ProcessOutcome outcome{c.end, c.code, "sk-printed", "err-printed"};
    EXPECT_EQ(fleet::secrets_why("db", outcome), c.why);
  }
}

// Sets and clears a real variable with a test-only name, then checks refused names.
TEST(ResolveKey, EnvironmentLookup) {
  struct Case {
    const char* value;     // nullptr: unset
    std::string expected;  // the value, or why there is none
  };
  const Case cases[] = {
      {nullptr, "$VELMO_TEST_KEY_LOOKUP is not set"},          {"", "$VELMO_TEST_KEY_LOOKUP is empty"},
      {"  \t\n", "$VELMO_TEST_KEY_LOOKUP is empty"},           {"  sk-env\n", "sk-env"},
      {"sk\xff", "$VELMO_TEST_KEY_LOOKUP is not valid UTF-8"},  // not Unicode: absent
  };
  const char* name = "VELMO_TEST_KEY_LOOKUP";
  for (const auto& c : cases) {
    if (c.value) {
      ::setenv(name, c.value, 1);
    } else {
      ::unsetenv(name);
    }
    // An unset variable is shown as "(unset)" in the failure log.
    EXPECT_EQ(text_of(fleet::env_lookup(name)), c.expected) << (c.value ? c.value : "(unset)");
  }
  ::unsetenv(name);
  // The name is 6 bytes with a NUL inside. The message keeps it: 7 bytes of "$PATH\0X" plus 23
  // more, 30 in all.
  EXPECT_EQ(text_of(fleet::env_lookup(std::string("PATH\0X", 6))), std::string("$PATH\0X is not a variable name", 30));
  ::setenv(name, "A=sk-tail", 1);
  // The variable's value holds "A=", so a lookup that let "=" through could find a match; the name
  // must be refused instead.
  EXPECT_EQ(text_of(fleet::env_lookup(std::string(name) + "=A")), "$VELMO_TEST_KEY_LOOKUP=A is not a variable name");
  EXPECT_EQ(text_of(fleet::env_lookup("")), "$ is not a variable name");
  ::unsetenv(name);
}

// Runs secrets_cli against a real script to check that the whole name reaches the child as one
// argument, and that refused names never start it.
TEST(ResolveKey, SecretsCommandIsAskedForTheWholeName) {
  // A scratch HOME whose secrets command answers "sk-" and the name it got.
  char dir[] = "/tmp/velmo-keys-XXXXXX";
  // mkdtemp fills in the XXXXXX and creates the directory, failing with null.
  ASSERT_TRUE(::mkdtemp(dir));
  const std::string home = dir;
  const std::string bin = home + "/.local/bin";
  std::filesystem::create_directories(bin);
  {
    std::ofstream script(bin + "/secrets");
    // The script prints "sk-" then $2, the name, with no newline, so the expected value needs no
    // trimming.
    script << "#!/bin/sh\nprintf 'sk-%s' \"$2\"\n";
  }
  // Without the execute bit, the spawn would fail and secrets_cli would report the command as not
  // executable.
  ASSERT_EQ(::chmod((bin + "/secrets").c_str(), 0755), 0);
  // HOME is restored afterwards, or unset if it was unset, so later tests see the same
  // environment.
  std::optional<std::string> saved;
  if (const char* v = std::getenv("HOME")) saved = v;
  ::setenv("HOME", home.c_str(), 1);

  // "a b" must arrive whole. The NUL case is 8 bytes and its expected reason 38, both built with
  // explicit lengths so the NUL stays in.
  const std::pair<std::string, std::string> cases[] = {
      {"db", "sk-db"},
      {"a b", "sk-a b"},
      // never asked for "db" instead
      {std::string("db\0admin", 8), std::string("secrets:db\0admin: the name holds a NUL", 38)},
      {"-x", "secrets:-x: a name beginning with \"-\" is refused"},
  };
  // The name's size labels a failure, since a name holding a NUL prints poorly.
  for (const auto& [name, expected] : cases) EXPECT_EQ(text_of(fleet::secrets_cli(name)), expected) << name.size();

  if (saved) {
    ::setenv("HOME", saved->c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
  // Removes the scratch HOME with its script.
  std::filesystem::remove_all(home);
}

}  // namespace
