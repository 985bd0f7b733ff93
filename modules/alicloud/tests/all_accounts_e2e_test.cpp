// --all-accounts: the command once per account of the accounts file that
// names an aliyun profile, outputs in file order, one failing account not
// stopping the others.
#include <gtest/gtest.h>

#include "control_plane.hpp"

namespace {

using namespace control_plane;
using harness::response;

const std::string AK2_ID = "LTAI5tSecondKeyId";
const std::string AK2_SECRET = "second-AccessKey-s3cret-Yw8";

const std::string PROFILES = R"({"current":"dev","profiles":[)"
                             R"({"name":"dev","mode":"AK","region_id":"ap-southeast-1","access_key_id":")" +
                             AK_ID + R"(","access_key_secret":")" + AK_SECRET +
                             R"("},)"
                             R"({"name":"eu","mode":"AK","region_id":"eu-central-1","access_key_id":")" +
                             AK2_ID + R"(","access_key_secret":")" + AK2_SECRET + R"("}]})";

// Four accounts with profiles (one naming a profile that does not exist)
// and one without, which is passed over.
const std::string ACCOUNTS = R"({"accounts":[
  {"name":"alpha","aliyun_profile":"dev","keys":[]},
  {"name":"model-only","keys":[]},
  {"name":"beta","aliyun_profile":"eu","keys":[]},
  {"name":"ghost","aliyun_profile":"gone","region":"us-west-1","keys":[]},
  {"name":"gamma","aliyun_profile":"dev","region":"eu-central-1","keys":[]}]})";

json keys() {
  json signer = acs3();
  signer["keys"] = json::array({acs3(AK2_ID, AK2_SECRET)});
  return signer;
}

struct Fleet {
  Cloud cloud;
  explicit Fleet(std::vector<json> routes, const std::vector<std::string>& names)
      : cloud(std::move(routes), names, PROFILES, keys()) {
    cloud.home.write(".velmo/config/alicloud-accounts.json", ACCOUNTS);
  }
};

const std::string GHOST_ERROR = "no aliyun profile \"gone\" \xE2\x80\x94 the file has \"dev\", \"eu\"";

TEST(AllAccountsE2e, CallTextAndJson) {
  Fleet f({action_route("GetCallerIdentity", {response(200, R"({"AccountId":"1234567890"})")}, "sts.test.localhost")},
          {"sts.test.localhost"});
  auto r = f.cloud.run({"call", "sts", "GetCallerIdentity", "--all-accounts"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "== account alpha (profile dev, region ap-southeast-1)\n{\n  \"AccountId\": \"1234567890\"\n}\n"
            "== account beta (profile eu, region eu-central-1)\n{\n  \"AccountId\": \"1234567890\"\n}\n"
            "== account ghost: " +
                GHOST_ERROR +
                "\n"
                "== account gamma (profile dev, region eu-central-1)\n{\n  \"AccountId\": \"1234567890\"\n}\n");
  EXPECT_EQ(messages(r.err), "");
  auto reqs = f.cloud.requests();
  ASSERT_EQ(reqs.size(), 3u);
  // Each account signed with its own profile's key.
  int second = 0;
  for (const auto& q : reqs) second += q.header("Authorization").value_or("").find(AK2_ID) != std::string::npos;
  EXPECT_EQ(second, 1);
  expect_signed(reqs);
  harness::expect_no_secret(r, {AK_SECRET, AK2_SECRET});

  auto j = f.cloud.run({"call", "sts", "GetCallerIdentity", "--all-accounts", "--json", "--region", "cn-hangzhou"});
  EXPECT_EQ(j.status, 1);
  EXPECT_EQ(
      j.out,
      R"({"account":"alpha","profile":"dev","region":"cn-hangzhou","result":{"AccountId":"1234567890"}})"
      "\n"
      R"({"account":"beta","profile":"eu","region":"cn-hangzhou","result":{"AccountId":"1234567890"}})"
      "\n"
      R"({"account":"ghost","profile":"gone","region":"cn-hangzhou","error":{"message":"no aliyun profile \"gone\" )"
      "\xE2\x80\x94"
      R"( the file has \"dev\", \"eu\""}})"
      "\n"
      R"({"account":"gamma","profile":"dev","region":"cn-hangzhou","result":{"AccountId":"1234567890"}})"
      "\n");
  harness::expect_no_secret(j, {AK_SECRET, AK2_SECRET});
}

TEST(AllAccountsE2e, FcListEveryAccountInItsRegion) {
  auto functions = [](const std::string& region, const std::string& name) {
    json r = harness::route("GET", "/2023-03-30/functions",
                            {response(200, R"({"functions":[{"functionName":")" + name +
                                               R"(","runtime":"custom","memorySize":128,"createdTime":"t"}]})")});
    r["host"] = fc_host(region);
    return r;
  };
  Fleet f({sts_route(), functions("ap-southeast-1", "web-sg"), functions("eu-central-1", "web-eu")},
          {"sts.test.localhost", fc_host("ap-southeast-1"), fc_host("eu-central-1")});
  auto r = f.cloud.run({"fc", "list", "--all-accounts"});
  EXPECT_EQ(r.status, 1);
  const std::string sg = "web-sg                       custom                128 MB  created t\n";
  const std::string eu = "web-eu                       custom                128 MB  created t\n";
  EXPECT_EQ(r.out, "== account alpha (profile dev, region ap-southeast-1)\n" + sg +
                       "== account beta (profile eu, region eu-central-1)\n" + eu + "== account ghost: " + GHOST_ERROR +
                       "\n== account gamma (profile dev, region eu-central-1)\n" + eu);
  EXPECT_EQ(f.cloud.requests().size(), 6u);
  expect_signed(f.cloud.requests());
  harness::expect_no_secret(r, {AK_SECRET, AK2_SECRET});

  auto j = f.cloud.run({"fc", "list", "--all-accounts", "--json"});
  EXPECT_EQ(j.status, 1);
  const std::string listed =
      R"({"functions":[{"functionName":"web-sg","runtime":"custom","memorySize":128,"createdTime":"t"}]})";
  EXPECT_EQ(j.out.substr(0, j.out.find('\n') + 1),
            R"({"account":"alpha","profile":"dev","region":"ap-southeast-1","result":)" + listed + "}\n");
  harness::expect_no_secret(j, {AK_SECRET, AK2_SECRET});
}

TEST(AllAccountsE2e, UsageFaultsComeFirst) {
  Fleet f({sts_route()}, {"sts.test.localhost"});
  const std::string why = " \xE2\x80\x94 it runs the command for every account with an aliyun_profile\n";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"call", "sts", "A", "--all-accounts", "--account", "alpha"},
       "--all-accounts cannot be combined with --account" + why},
      {{"fc", "list", "--all-accounts", "--profile", "dev"}, "--all-accounts cannot be combined with --profile" + why},
      {{"call", "sts", "A", "--all-accounts", "--path", "x"},
       "--path \"x\" must begin with \"/\" and hold no \"?\", \"#\", white space or control character\n"},
      {{"call", "xyz", "A", "--all-accounts"},
       "unknown product \"xyz\" \xE2\x80\x94 known: sts, fc, cr, cdn, alidns, eventbridge, bss; for another product "
       "pass its API version with --version\n"},
  };
  for (const auto& [args, err] : cases) {
    auto r = f.cloud.run(args);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(messages(r.err), err);
  }
  EXPECT_TRUE(f.cloud.requests().empty());
}

// An account's name goes on the child's command line as --account's value:
// one that reads as a flag ("-h" would print the help and count as a
// success) is a fault of the accounts file, named by its position, and no
// account runs.
TEST(AllAccountsE2e, AccountNamesThatLookLikeFlagsAreRefused) {
  for (const std::string name : {"-h", "--help", "--all-accounts"}) {
    SCOPED_TRACE(name);
    Fleet f({sts_route()}, {"sts.test.localhost"});
    f.cloud.home.write(
        ".velmo/config/alicloud-accounts.json",
        R"({"accounts":[{"name":"alpha","aliyun_profile":"dev"},{"name":")" + name + R"(","aliyun_profile":"dev"}]})");
    const std::string fault = "velmo-alicloud: " + f.cloud.home.path +
                              "/.velmo/config/alicloud-accounts.json does not parse (account 2: `name` must not begin "
                              "with \"-\" at line 1 column " +
                              std::to_string(63 + name.size()) + ")\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"call", "sts", "GetCallerIdentity", "--all-accounts"},
          std::vector<std::string>{"fc", "list", "--all-accounts", "--json"}}) {
      auto r = f.cloud.run(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(messages(r.err), fault);
      harness::expect_no_secret(r, {AK_SECRET, AK2_SECRET});
    }
    EXPECT_TRUE(f.cloud.requests().empty());
  }
}

// Every account's listing hides the values of its functions' environments,
// as `fc list --json` does.
TEST(AllAccountsE2e, FcListJsonHidesEnvironmentValues) {
  const std::string secret = "env-s3cret-of-a-function-Zr5";
  json listing = harness::route(
      "GET", "/2023-03-30/functions",
      {response(200, R"({"functions":[{"functionName":"web","environmentVariables":{"TOKEN":")" + secret +
                         R"("}},{"functionName":"job","environmentVariables":"TOKEN=)" + secret + R"("}]})")});
  listing["host"] = fc_host("ap-southeast-1");
  Fleet f({sts_route(), listing}, {"sts.test.localhost", fc_host("ap-southeast-1")});
  f.cloud.home.write(".velmo/config/alicloud-accounts.json",
                     R"({"accounts":[{"name":"alpha","aliyun_profile":"dev"}]})");
  auto r = f.cloud.run({"fc", "list", "--all-accounts", "--json"});
  EXPECT_EQ(r.status, 0) << messages(r.err);
  EXPECT_EQ(r.out, R"({"account":"alpha","profile":"dev","region":"ap-southeast-1","result":{"functions":[)"
                   R"({"functionName":"web","environmentVariables":{"TOKEN":"[hidden]"}},)"
                   R"({"functionName":"job","environmentVariables":"[hidden]"}]}})"
                   "\n");
  harness::expect_no_secret(r, {AK_SECRET, AK2_SECRET, secret});
}

}  // namespace
