// Credentials and region from the aliyun CLI profile store, seen through
// `call`: every failure in the order the checks run, and profile choice.
#include <gtest/gtest.h>

#include "control_plane.hpp"

namespace {

using namespace control_plane;

std::string profile(const std::string& name, const std::string& id, const std::string& secret,
                    const std::string& region) {
  return R"({"name":")" + name + R"(","mode":"AK","access_key_id":")" + id + R"(","access_key_secret":")" + secret +
         R"(","region_id":")" + region + R"("})";
}

TEST(ProfilesE2e, FailuresInOrder) {
  struct Case {
    std::optional<std::string> config;  // nothing: no file at all
    std::vector<std::string> flags;
    int status;
    std::string err;  // "{path}" stands for the file's path
  };
  const std::string e = "velmo-alicloud: ";
  const Case cases[] = {
      {std::nullopt,
       {},
       1,
       e + "reading {path}: No such file or directory (os error 2) \xE2\x80\x94 run \"aliyun configure\", or set "
           "ALIBABA_CLOUD_ACCESS_KEY_ID and ALIBABA_CLOUD_ACCESS_KEY_SECRET\n"},
      {std::string("{\"profiles\":[{\"access_key_secret\":\"") + AK_SECRET + "\" oops",
       {},
       1,
       e + "parsing {path}: expected `,` or `}` at line 1 column 67\n"},
      {std::string("\xFF{}"), {}, 1, e + "reading {path}: stream did not contain valid UTF-8\n"},
      {std::string(R"({"current":"dev"})"), {}, 1, e + "{path} has no profiles\n"},
      {std::string(R"({"profiles":{"name":"dev"}})"), {}, 1, e + "{path} has no profiles\n"},
      {std::string(R"({"profiles":[]})"), {}, 1, e + "no aliyun profile \"default\" \xE2\x80\x94 the file has none\n"},
      {R"({"current":"","profiles":[)" + profile("default", AK_ID, AK_SECRET, "r") + "]}",
       {},
       1,
       e + "no aliyun profile \"\" \xE2\x80\x94 the file has \"default\"\n"},
      {R"({"profiles":[)" + profile("dev", AK_ID, AK_SECRET, "r") + "]}",
       {"--profile", "de\tv"},
       1,
       e + "no aliyun profile \"de\\tv\" \xE2\x80\x94 the file has \"dev\"\n"},
      {std::string(
           R"({"current":"dev","profiles":[{"name":"dev","mode":"ak","access_key_id":"i","access_key_secret":"s"}]})"),
       {},
       1,
       e + "profile \"dev\" is mode \"ak\" \xE2\x80\x94 this tool reads AK, StsToken, RamRoleArn, ChainableRamRoleArn, "
           "EcsRamRole, OIDC, External, CredentialsURI, OAuth and CloudSSO profiles\n"},
      {std::string(R"({"current":"dev","profiles":[{"name":"dev","access_key_id":"i","access_key_secret":"s"}]})"),
       {},
       1,
       e + "profile \"dev\" is mode \"\" \xE2\x80\x94 this tool reads AK, StsToken, RamRoleArn, ChainableRamRoleArn, "
           "EcsRamRole, OIDC, External, CredentialsURI, OAuth and CloudSSO profiles\n"},
      {R"({"current":"dev","profiles":[)" + profile("dev", " \\t ", AK_SECRET, "r") + "]}",
       {},
       1,
       e + "profile \"dev\" has no access_key_id\n"},
      {std::string(R"({"current":"dev","profiles":[{"name":"dev","mode":"AK","access_key_id":"i"}]})"),
       {},
       1,
       e + "profile \"dev\" has no access_key_secret\n"},
      // Credentials come first; then the region.
      {R"({"current":"dev","profiles":[)" + profile("dev", AK_ID, AK_SECRET, "") + "]}",
       {},
       2,
       "no region \xE2\x80\x94 pass --region or record one in the aliyun profile\n"},
      // Without "current" the credentials come from "default" but the region does not.
      {R"({"profiles":[)" + profile("default", AK_ID, AK_SECRET, "r") + "]}",
       {},
       2,
       "no region \xE2\x80\x94 pass --region or record one in the aliyun profile\n"},
  };
  for (const auto& c : cases) {
    harness::TempDir home;
    if (c.config) home.write(".aliyun/config.json", *c.config);
    auto env = harness::base_env(home);
    harness::set(env, "VELMO_ALICLOUD_API_DOMAIN", "test.localhost:1");
    std::vector<std::string> args = {"call", "sts", "GetCallerIdentity"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = harness::run_tool(args, env);
    std::string want = c.err;
    if (auto at = want.find("{path}"); at != std::string::npos) {
      want.replace(at, 6, home.path + "/.aliyun/config.json");
    }
    EXPECT_EQ(r.status, c.status) << want;
    EXPECT_EQ(r.out, "");
    // Nothing was sent: no diagnostics of the HTTPS client either.
    EXPECT_EQ(r.err, want);
    expect_no_secret(r);
  }
}

TEST(ProfilesE2e, NoHome) {
  harness::TempDir home;
  auto env = harness::base_env(home);
  harness::unset(env, "HOME");
  auto r = harness::run_tool({"call", "sts", "GetCallerIdentity", "--region", "r"}, env);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "velmo-alicloud: no $HOME to find ~/.aliyun\n");
}

TEST(ProfilesE2e, ChoosingTheProfileAndRegion) {
  struct Case {
    std::string config;
    std::vector<std::string> flags;
    std::string id, secret, region;
  };
  const std::string two = R"({"current":"prod","profiles":[)" +
                          profile("default", "ID-default", "sec-default", "r-default") + "," +
                          profile("prod", "ID-prod", "sec-prod", "r-prod") + "]}";
  const Case cases[] = {
      {two, {}, "ID-prod", "sec-prod", "r-prod"},
      {two, {"--profile", "default"}, "ID-default", "sec-default", "r-default"},
      {two, {"--profile", "default", "--region", "r-flag"}, "ID-default", "sec-default", "r-flag"},
      // (--profile without its value, or given twice, is a usage fault: see the grammar tests.)
      // Without "current": the "default" profile's keys, the region from the flag.
      {R"({"profiles":[)" + profile("default", "ID-default", "sec-default", "r-default") + "]}",
       {"--region", "r-flag"},
       "ID-default",
       "sec-default",
       "r-flag"},
      // Two profiles of one name: the first.
      {R"({"current":"twin","profiles":[)" + profile("twin", "ID-first", "sec-first", "r-first") + "," +
           profile("twin", "ID-second", "sec-second", "r-second") + "]}",
       {},
       "ID-first",
       "sec-first",
       "r-first"},
      // Blanks around the AccessKey are dropped; the region is used as written.
      {R"({"current":"p","profiles":[)" + profile("p", " ID-padded\\t", "\\n sec-padded ", "r-p") + "]}",
       {},
       "ID-padded",
       "sec-padded",
       "r-p"},
  };
  for (const auto& c : cases) {
    const std::string host = "cr." + c.region + ".test.localhost";
    Cloud cloud({action_route("GetRepo", {harness::response(200, "{}")})}, {host}, c.config, acs3(c.id, c.secret));
    std::vector<std::string> args = {"call", "cr", "GetRepo"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = cloud.run(args);
    EXPECT_EQ(r.status, 0) << c.id << ": " << messages(r.err);
    EXPECT_EQ(r.out, "{}\n");
    auto reqs = cloud.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].header("host"), host + ":" + std::to_string(cloud.server->port));
    expect_signed(reqs);
    harness::expect_no_secret(r, {c.secret});
  }
}

// The warning records of standard error, whatever else the log level adds.
std::string warnings(const std::string& err) {
  std::string kept;
  std::size_t pos = 0;
  while (pos < err.size()) {
    const std::size_t end = std::min(err.find('\n', pos), err.size() - 1) + 1;
    if (err.compare(pos, 6, "[WARN ") == 0) kept += err.substr(pos, end - pos);
    pos = end;
  }
  return kept;
}

// A bare command acts with the aliyun CLI's current profile; when the
// accounts file's default account maps to another one, a warning names
// both and --account. The choice itself, and everything else, stays as it
// was; an accounts file that cannot be read says nothing.
TEST(ProfilesE2e, ADefaultAccountOfAnotherProfileIsNamed) {
  const std::string config = R"({"current":"dev","profiles":[)" + profile("dev", AK_ID, AK_SECRET, REGION) + "," +
                             profile("prod", "ID-prod", "sec-prod", REGION) + "]}";
  const std::string accounts = R"(,"accounts":[{"name":"prod","aliyun_profile":"prod"},)"
                               R"({"name":"dev-acct","aliyun_profile":"dev"},{"name":"models-only"}]})";
  const std::string warning =
      "[WARN creds] acting with the aliyun profile \"dev\" (the configuration file's current), not \"prod\" of the "
      "accounts file's default account \"prod\" \xE2\x80\x94 pass --account \"prod\" to act on that account\n";
  struct Case {
    std::string label;
    std::optional<std::string> accounts_file;  // nothing: no file
    std::vector<std::string> flags;
    std::optional<std::string> profile_variable;
    std::string err;
  };
  const Case cases[] = {
      {"default of another profile", R"({"default":"prod")" + accounts, {}, std::nullopt, warning},
      {"--profile", R"({"default":"prod")" + accounts, {"--profile", "dev"}, std::nullopt, ""},
      {"--account", R"({"default":"prod")" + accounts, {"--account", "dev-acct"}, std::nullopt, ""},
      {"ALIBABA_CLOUD_PROFILE", R"({"default":"prod")" + accounts, {}, std::string("dev"), ""},
      {"default of the same profile", R"({"default":"dev-acct")" + accounts, {}, std::nullopt, ""},
      {"default without a profile", R"({"default":"models-only")" + accounts, {}, std::nullopt, ""},
      {"default of no account", R"({"default":"gone")" + accounts, {}, std::nullopt, ""},
      {"no default", "{" + accounts.substr(1), {}, std::nullopt, ""},
      {"no accounts file", std::nullopt, {}, std::nullopt, ""},
      {"accounts file that does not parse", std::string(R"({"default":"prod",)"), {}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string host = "cr." + REGION + ".test.localhost";
    Cloud cloud({action_route("GetRepo", {harness::response(200, "{}")})}, {host}, config);
    if (c.accounts_file) cloud.home.write(".velmo/config/alicloud-accounts.json", *c.accounts_file);
    if (c.profile_variable) harness::set(cloud.env, "ALIBABA_CLOUD_PROFILE", *c.profile_variable);
    std::vector<std::string> args = {"call", "cr", "GetRepo"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = cloud.run(args);
    EXPECT_EQ(r.status, 0) << messages(r.err);
    EXPECT_EQ(r.out, "{}\n");
    EXPECT_EQ(warnings(r.err), c.err);
    EXPECT_EQ(messages(r.err), "");
    auto reqs = cloud.requests();
    ASSERT_EQ(reqs.size(), 1u);
    expect_signed(reqs);
    harness::expect_no_secret(r, {AK_SECRET, "sec-prod"});
  }
  // An accounts file that cannot be read (here a folder) neither warns nor fails.
  Cloud cloud({action_route("GetRepo", {harness::response(200, "{}")})}, {"cr." + REGION + ".test.localhost"}, config);
  cloud.home.write(".velmo/config/alicloud-accounts.json/x", "");
  auto r = cloud.run({"call", "cr", "GetRepo"});
  EXPECT_EQ(r.status, 0) << messages(r.err);
  EXPECT_EQ(warnings(r.err), "");
  EXPECT_EQ(messages(r.err), "");
}

}  // namespace
