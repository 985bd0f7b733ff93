// --all-regions and --regions: the command once in each region, at most
// four at once, the outputs in the regions' order, a failing region alone
// and the exit status 1 at the end; with --all-accounts every account in
// every region.
#include <gtest/gtest.h>

#include <map>

#include "control_plane.hpp"

namespace {

using namespace control_plane;
using harness::response;

// Function Compute's regions, in the order --all-regions runs them.
const std::vector<std::string> FC_REGIONS = {"cn-hangzhou",    "cn-shanghai",    "cn-qingdao",     "cn-beijing",
                                             "cn-zhangjiakou", "cn-huhehaote",   "cn-wulanchabu",  "cn-shenzhen",
                                             "cn-chengdu",     "cn-hongkong",    "ap-northeast-1", "ap-northeast-2",
                                             "ap-southeast-1", "ap-southeast-3", "ap-southeast-5", "ap-southeast-7",
                                             "us-east-1",      "us-west-1",      "eu-central-1",   "eu-west-1"};

json functions_in(const std::string& region, const std::string& name) {
  return fc_route("GET", "/2023-03-30/functions", "ListFunctions",
                  {response(200, R"({"functions":[{"functionName":")" + name +
                                     R"(","runtime":"custom","memorySize":128,"createdTime":"t"}]})")},
                  region);
}

std::string line_of(const std::string& name) {
  std::string padded = name;
  padded.resize(28, ' ');
  return padded + " custom                128 MB  created t\n";
}

// The region each request went to, by its host.
std::string region_of(const harness::Recorded& q) {
  const std::string host = q.header("host").value_or("");
  const std::size_t first = host.find('.');
  return host.substr(first + 1, host.find('.', first + 1) - first - 1);
}

const std::string DENIED = R"({"Code":"AccessDenied","Message":"not in this region","RequestId":"r-us"})";

TEST(RegionsE2e, FcListInChosenRegionsOneFailing) {
  Cloud cloud({sts_route(), functions_in("ap-southeast-1", "web-sg"), functions_in("eu-central-1", "web-eu"),
               fc_route("GET", "/2023-03-30/functions", "ListFunctions", {response(403, DENIED)}, "us-west-1")},
              {"sts.test.localhost", fc_host("ap-southeast-1"), fc_host("eu-central-1"), fc_host("us-west-1")});
  auto r = cloud.run({"fc", "list", "--regions", "us-west-1,ap-southeast-1,eu-central-1"});
  EXPECT_EQ(r.status, 1);
  const std::string failure = "== region us-west-1: ";
  ASSERT_EQ(r.out.substr(0, failure.size()), failure) << r.out;
  const std::size_t end = r.out.find('\n');
  EXPECT_NE(r.out.substr(0, end).find("AccessDenied"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(end + 1),
            "== region ap-southeast-1\n" + line_of("web-sg") + "== region eu-central-1\n" + line_of("web-eu"));
  auto reqs = cloud.requests();
  expect_signed(reqs);
  std::map<std::string, int> listed;
  for (const auto& q : reqs) {
    if (q.header("x-acs-action") == "ListFunctions") ++listed[region_of(q)];
  }
  EXPECT_EQ(listed, (std::map<std::string, int>{{"ap-southeast-1", 1}, {"eu-central-1", 1}, {"us-west-1", 1}}));
  expect_no_secret(r);

  auto j = cloud.run({"fc", "list", "--regions", "ap-southeast-1,us-west-1,eu-central-1", "--json"});
  EXPECT_EQ(j.status, 1);
  EXPECT_EQ(j.out, R"({"region":"ap-southeast-1","result":{"functions":[{"functionName":"web-sg","runtime":"custom",)"
                   R"("memorySize":128,"createdTime":"t"}]}})"
                   "\n"
                   R"({"region":"us-west-1","error":{"action":"ListFunctions","status":403,"code":"AccessDenied",)"
                   R"("message":"not in this region","request_id":"r-us"}})"
                   "\n"
                   R"({"region":"eu-central-1","result":{"functions":[{"functionName":"web-eu","runtime":"custom",)"
                   R"("memorySize":128,"createdTime":"t"}]}})"
                   "\n");
  expect_no_secret(j);
}

// Every region Function Compute is offered in, in the provider's order.
TEST(RegionsE2e, FcListInEveryRegion) {
  std::vector<std::string> hosts = {"sts.test.localhost"};
  for (const auto& region : FC_REGIONS) hosts.push_back(fc_host(region));
  json listing = harness::route("GET", "/2023-03-30/functions", {response(200, R"({"functions":[]})")});
  listing["action"] = "ListFunctions";
  Cloud cloud({sts_route(), listing}, hosts);
  auto r = cloud.run({"fc", "list", "--all-regions"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string expected;
  for (const auto& region : FC_REGIONS) expected += "== region " + region + "\n(no functions in " + region + ")\n";
  EXPECT_EQ(r.out, expected);
  std::map<std::string, int> listed;
  for (const auto& q : cloud.requests()) {
    if (q.header("x-acs-action") == "ListFunctions") ++listed[region_of(q)];
  }
  EXPECT_EQ(listed.size(), FC_REGIONS.size());
  for (const auto& region : FC_REGIONS) EXPECT_EQ(listed[region], 1) << region;
  expect_signed(cloud.requests());
  expect_no_secret(r);
}

// `call` in each region: its regional host, its own request; the merged
// pages of each region when --pager is given too.
TEST(RegionsE2e, CallInEachRegion) {
  Cloud cloud(
      {action_route(
           "ListRepos",
           {response(200, R"({"Repos":{"Repo":[1]},"NextToken":"n"})"), response(200, R"({"Repos":{"Repo":[2]}})")},
           "cr.eu-central-1.test.localhost"),
       action_route("ListRepos", {response(200, R"({"Repos":{"Repo":[3]}})")}, "cr.cn-hangzhou.test.localhost")},
      {"cr.eu-central-1.test.localhost", "cr.cn-hangzhou.test.localhost"});
  auto r = cloud.run({"call", "cr", "ListRepos", "--regions", "eu-central-1,cn-hangzhou", "--pager", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, R"({"region":"eu-central-1","result":{"Repos":{"Repo":[1,2]}}})"
                   "\n"
                   R"({"region":"cn-hangzhou","result":{"Repos":{"Repo":[3]}}})"
                   "\n");
  EXPECT_EQ(cloud.requests().size(), 3u);
  expect_signed(cloud.requests());
  expect_no_secret(r);

  auto t = cloud.run({"call", "cr", "ListRepos", "--regions", "cn-hangzhou"});
  EXPECT_EQ(t.status, 0) << t.err;
  EXPECT_EQ(t.out, "== region cn-hangzhou\n{\n  \"Repos\": {\n    \"Repo\": [\n      3\n    ]\n  }\n}\n");
  expect_no_secret(t);
}

// Every check of the words comes before anything is read or sent.
TEST(RegionsE2e, UsageFaultsComeFirst) {
  Cloud cloud({sts_route()}, {"sts.test.localhost"});
  const std::string once = " \xE2\x80\x94 it runs the command once in each region\n";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"fc", "list", "--all-regions", "--region", "eu-central-1"},
       "--all-regions cannot be combined with --region" + once},
      {{"fc", "list", "--regions", "eu-central-1", "--region", "eu-central-1"},
       "--regions cannot be combined with --region" + once},
      {{"fc", "list", "--all-regions", "--regions", "eu-central-1"},
       "--all-regions cannot be combined with --regions\n"},
      {{"call", "cr", "A", "--regions", "eu-central-1", "--dry-run"},
       "--regions cannot be combined with --dry-run" + once},
      {{"call", "cr", "A", "--all-regions", "--endpoint", "127.0.0.1:9"},
       "--all-regions cannot be combined with --endpoint" + once},
      {{"call", "sts", "GetCallerIdentity", "--all-regions"},
       "product sts has one endpoint for every region \xE2\x80\x94 --all-regions would send the same request again "
       "and again\n"},
      {{"call", "CDN", "A", "--regions", "eu-central-1"},
       "product cdn has one endpoint for every region \xE2\x80\x94 --regions would send the same request again and "
       "again\n"},
      {{"call", "cr", "A", "--all-regions"},
       "no region list is kept for product \"cr\" \xE2\x80\x94 name the regions with --regions R1,R2\n"},
      {{"call", "ecs", "A", "--version", "2014-05-26", "--all-regions", "--all-accounts"},
       "no region list is kept for product \"ecs\" \xE2\x80\x94 name the regions with --regions R1,R2\n"},
      {{"fc", "list", "--regions", "eu-central-1,,us-west-1"},
       "--regions names \"\", which is not a region name such as eu-central-1\n"},
      {{"fc", "list", "--regions", "eu-central-1,EU"},
       "--regions names \"EU\", which is not a region name such as "
       "eu-central-1\n"},
      {{"fc", "list", "--regions", "us-west-1,eu-central-1,us-west-1"}, "--regions names us-west-1 twice\n"},
      // The words' own faults still come first.
      {{"call", "cr", "A", "--path", "x", "--all-regions"},
       "--path \"x\" must begin with \"/\" and hold no \"?\", \"#\", white space or control character\n"},
  };
  for (const auto& [args, err] : cases) {
    auto r = cloud.run(args);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(messages(r.err), err);
  }
  EXPECT_TRUE(cloud.requests().empty());
}

// Every account in every region: each account's key signs in each region,
// a failing account fails in each.
TEST(RegionsE2e, EveryAccountInEveryRegion) {
  const std::string ak2 = "LTAI5tSecondKeyId", secret2 = "second-AccessKey-s3cret-Yw8";
  const std::string profiles = R"({"current":"dev","profiles":[)"
                               R"({"name":"dev","mode":"AK","region_id":"ap-southeast-1","access_key_id":")" +
                               AK_ID + R"(","access_key_secret":")" + AK_SECRET +
                               R"("},{"name":"eu","mode":"AK","region_id":"eu-central-1","access_key_id":")" + ak2 +
                               R"(","access_key_secret":")" + secret2 + R"("}]})";
  json signer = acs3();
  signer["keys"] = json::array({acs3(ak2, secret2)});
  Cloud cloud({sts_route(), functions_in("ap-southeast-1", "web-sg"), functions_in("eu-central-1", "web-eu")},
              {"sts.test.localhost", fc_host("ap-southeast-1"), fc_host("eu-central-1")}, profiles, signer);
  cloud.home.write(".velmo/config/alicloud-accounts.json",
                   R"({"accounts":[{"name":"alpha","aliyun_profile":"dev"},{"name":"ghost","aliyun_profile":"gone"},)"
                   R"({"name":"beta","aliyun_profile":"eu","region":"us-west-1"}]})");
  auto r = cloud.run({"fc", "list", "--all-accounts", "--regions", "eu-central-1,ap-southeast-1"});
  EXPECT_EQ(r.status, 1);
  const std::string ghost = "no aliyun profile \"gone\" \xE2\x80\x94 the file has \"dev\", \"eu\"";
  EXPECT_EQ(r.out, "== account alpha (profile dev, region eu-central-1)\n" + line_of("web-eu") +
                       "== account alpha (profile dev, region ap-southeast-1)\n" + line_of("web-sg") +
                       "== account ghost: " + ghost + "\n== account ghost: " + ghost +
                       "\n== account beta (profile eu, region eu-central-1)\n" + line_of("web-eu") +
                       "== account beta (profile eu, region ap-southeast-1)\n" + line_of("web-sg"));
  auto reqs = cloud.requests();
  expect_signed(reqs);
  // Each account's key, in each region.
  std::map<std::pair<std::string, bool>, int> listed;
  for (const auto& q : reqs) {
    if (q.header("x-acs-action") != "ListFunctions") continue;
    ++listed[{region_of(q), q.header("Authorization").value_or("").find(ak2) != std::string::npos}];
  }
  EXPECT_EQ(listed, (std::map<std::pair<std::string, bool>, int>{{{"ap-southeast-1", false}, 1},
                                                                 {{"ap-southeast-1", true}, 1},
                                                                 {{"eu-central-1", false}, 1},
                                                                 {{"eu-central-1", true}, 1}}));
  harness::expect_no_secret(r, {AK_SECRET, secret2});

  auto j = cloud.run({"fc", "list", "--all-accounts", "--regions", "eu-central-1", "--json"});
  EXPECT_EQ(j.status, 1);
  const std::string eu =
      R"({"functions":[{"functionName":"web-eu","runtime":"custom","memorySize":128,"createdTime":"t"}]})";
  EXPECT_EQ(j.out, R"({"account":"alpha","profile":"dev","region":"eu-central-1","result":)" + eu +
                       "}\n"
                       R"({"account":"ghost","profile":"gone","region":"eu-central-1","error":{"message":"no aliyun )"
                       R"(profile \"gone\" )"
                       "\xE2\x80\x94"
                       R"( the file has \"dev\", \"eu\""}})"
                       "\n"
                       R"({"account":"beta","profile":"eu","region":"eu-central-1","result":)" +
                       eu + "}\n");
  harness::expect_no_secret(j, {AK_SECRET, secret2});
}

}  // namespace
