// Every fault of the words, the region and the profile's fields is reported
// before anything is sent, also when the profile's mode sends requests of its
// own to resolve the credentials (here RamRoleArn: an AssumeRole first).
#include <gtest/gtest.h>

#include "control_plane.hpp"
#include "zip_fixture.hpp"

namespace {

using namespace control_plane;

const std::string ROLE_ARN = "acs:ram::" + ACCOUNT + ":role/deploy";

std::string role_config(const std::string& region_member, const std::string& extra = "") {
  return R"({"current":"role","profiles":[{"name":"role","mode":"RamRoleArn",)" + region_member +
         R"("access_key_id":")" + AK_ID + R"(","access_key_secret":")" + AK_SECRET + R"(","ram_role_arn":")" +
         ROLE_ARN + "\"" + extra + "}]}";
}

const std::string WITH_REGION = R"("region_id":")" + REGION + R"(",)";

TEST(PlanE2e, UsageFaultsWithARoleProfileReachNoServer) {
  harness::TempDir files;
  const std::string zip = files.write("app.zip", zip_fixture::with_bootstrap());
  struct Case {
    std::string label;
    std::string config;
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const std::string e = "velmo-alicloud: ";
  const Case cases[] = {
      {"call --path",
       role_config(WITH_REGION),
       {"call", "sts", "GetCallerIdentity", "--path", "x"},
       2,
       "--path \"x\" must begin with \"/\" and hold no \"?\", \"#\", white space or control character\n"},
      {"call of an unknown product",
       role_config(WITH_REGION),
       {"call", "nosuch", "Act"},
       2,
       "unknown product \"nosuch\" \xE2\x80\x94 known: sts, fc, cr, cdn, alidns, eventbridge, bss; for another product "
       "pass its API version with --version\n"},
      {"call of a product that cannot be a host",
       role_config(WITH_REGION),
       {"call", "no.such", "Act", "--version", "2020-01-01"},
       2,
       "product \"no.such\" is not a product name \xE2\x80\x94 letters, digits and \"-\" (known: sts, fc, cr, cdn, "
       "alidns, eventbridge, bss)\n"},
      {"no region",
       role_config(""),
       {"fc", "list"},
       2,
       "no region \xE2\x80\x94 pass --region or record one in the aliyun profile\n"},
      {"bad --region",
       role_config(WITH_REGION),
       {"cdn", "redirect", "a.example.com", "--region", "Bad_Region"},
       2,
       "--region \"Bad_Region\" is not a region \xE2\x80\x94 lower-case letters, digits and single hyphens, such as "
       "ap-southeast-1\n"},
      {"bad region_id",
       role_config(R"("region_id":"eu central",)"),
       {"call", "sts", "GetCallerIdentity"},
       2,
       "the aliyun profile's region_id \"eu central\" is not a region \xE2\x80\x94 lower-case letters, digits and "
       "single hyphens, such as ap-southeast-1\n"},
      {"fc create --env",
       role_config(WITH_REGION),
       {"fc", "create", "web", "--zip", zip, "--env", "NOEQUALS"},
       2,
       "--env wants K=V, got \"NOEQUALS\"\n"},
      {"fc update --env",
       role_config(WITH_REGION),
       {"fc", "update", "web", "--zip", zip, "--env", "A=1", "--env", "B"},
       2,
       "--env wants K=V, got \"B\"\n"},
      {"an extra word",
       role_config(WITH_REGION),
       {"fc", "url", "web", "extra"},
       2,
       "fc url takes 1 word, got 2: \"extra\"\n"},
      // A profile fault of the role's own fields is found before AssumeRole.
      {"sts_endpoint elsewhere",
       role_config(WITH_REGION, R"(,"sts_endpoint":"sts.example.com")"),
       {"fc", "list"},
       1,
       e + "profile \"role\" (RamRoleArn): sts_endpoint \"sts.example.com\" is not a host under test.localhost:PORT\n"},
      // A chained role's own fault is found before its source's AssumeRole.
      {"chained role without its ARN",
       R"({"current":"c","profiles":[{"name":"c","mode":"ChainableRamRoleArn","source_profile":"role",)"
       R"("region_id":")" +
           REGION + R"("},)" + role_config(WITH_REGION).substr(30),
       {"fc", "list"},
       1,
       e + "profile \"c\" (ChainableRamRoleArn) has no ram_role_arn\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Cloud cloud({action_route("AssumeRole", {harness::response(200, "{}")}, "sts.test.localhost"), sts_route()},
                {"sts.test.localhost"}, c.config);
    auto r = cloud.run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, "");
    std::string want = c.message;
    const auto at = want.find("PORT");
    if (at != std::string::npos) want.replace(at, 4, std::to_string(cloud.server->port));
    EXPECT_EQ(messages(r.err), want);
    EXPECT_TRUE(cloud.requests().empty());
    expect_no_secret(r);
  }
}

// The same profile with nothing wrong: the role is assumed first, so every
// case above would have sent that request had its check come later.
TEST(PlanE2e, TheSameProfileAssumesItsRoleWhenTheWordsAreRight) {
  const std::string temporary = R"({"RequestId":"r","Credentials":{"AccessKeyId":"STS.tmp","AccessKeySecret":)"
                                R"("tmp-s3cret-Qa1","SecurityToken":"tok-Zz9","Expiration":"2099-01-01T00:00:00Z"}})";
  json signer = acs3();
  signer["keys"] = json::array(
      {json{{"access_key_id", "STS.tmp"}, {"access_key_secret", "tmp-s3cret-Qa1"}, {"security_token", "tok-Zz9"}}});
  Cloud cloud({action_route("AssumeRole", {harness::response(200, temporary)}, "sts.test.localhost"),
               action_route("ListFunctions", {harness::response(200, R"({"functions":[]})")}, fc_host())},
              {"sts.test.localhost", fc_host()}, role_config(WITH_REGION), signer);
  auto r = cloud.run({"fc", "list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "(no functions in " + REGION + ")\n");
  auto reqs = cloud.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].header("x-acs-action"), "AssumeRole");
  harness::expect_no_secret(r, {AK_SECRET, "tmp-s3cret-Qa1", "tok-Zz9"});
}

}  // namespace
