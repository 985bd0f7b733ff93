// Standard output that cannot be written is a failure, for a local command
// and a network one alike: the exit status is 1 and standard error says why.
#include <gtest/gtest.h>

#include "control_plane.hpp"

namespace {

using harness::messages_of;

// The tool run by /bin/sh with its standard output redirected as `redirect`
// says; the environment's secrets are audited as for every run.
harness::Run run_redirected(const std::string& redirect, const std::vector<std::string>& args,
                            const harness::Env& env) {
  std::vector<std::string> words = {"-c", "exec \"$0\" \"$@\" " + redirect, VELMO_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  auto r = harness::run_program("/bin/sh", words, env);
  harness::expect_no_secret(r, {control_plane::AK_SECRET});
  return r;
}

TEST(OutputE2e, UnwritableStandardOutputFailsTheCommand) {
  control_plane::Cloud cloud({control_plane::sts_route()}, {"sts.test.localhost"});
  harness::TempDir home;
  home.write(".velmo/config/alicloud-accounts.json", R"({"accounts":[{"name":"a","keys":[]}]})");
  harness::Env local = harness::base_env(home);
  struct Case {
    std::string what, redirect;
    std::vector<std::string> args;
    bool network;
    std::string error;
  };
  const std::string full = "velmo-alicloud: writing standard output: No space left on device\n";
  const std::string closed = "velmo-alicloud: writing standard output: Bad file descriptor\n";
  const Case cases[] = {
      {"accounts --example, full disk", "> /dev/full", {"accounts", "--example"}, false, full},
      {"accounts --json, full disk", "> /dev/full", {"accounts", "--json"}, false, full},
      {"accounts, closed", ">&-", {"accounts"}, false, closed},
      {"--help, closed", ">&-", {"--help"}, false, closed},
      {"fc create --help, full disk", "> /dev/full", {"fc", "create", "--help"}, false, full},
      {"call, full disk", "> /dev/full", {"call", "sts", "GetCallerIdentity"}, true, full},
      {"call, closed", ">&-", {"call", "sts", "GetCallerIdentity"}, true, closed},
  };
  std::size_t sent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = run_redirected(c.redirect, c.args, c.network ? cloud.env : local);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(messages_of(r.err), c.error);
    // The network command did its work: only the printing failed.
    if (c.network) {
      EXPECT_EQ(cloud.requests().size(), ++sent);
    }
  }
  // The same commands with somewhere to write succeed.
  auto ok = harness::run_tool({"accounts", "--example"}, local);
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.err, "");
}

// A usage error keeps its own status; the lost output is still named.
TEST(OutputE2e, UsageErrorsKeepTheirStatus) {
  harness::TempDir home;
  auto r = run_redirected(">&-", {"models", "extra"}, harness::base_env(home));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(messages_of(r.err), "models takes 0 words, got 1: \"extra\"\n");
}

}  // namespace
