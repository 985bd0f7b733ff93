// `call … --pager`: every page of a listing fetched, each a signed request
// of its own, and printed as one document with the list merged.
#include <gtest/gtest.h>

#include <set>

#include "control_plane.hpp"

namespace {

using namespace control_plane;
using harness::response;

const std::vector<std::string> LIST_FUNCTIONS = {"call",     "fc",  "ListFunctions", "--path", "/2023-03-30/functions",
                                                 "--method", "GET", "--pager"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

json list_route(std::vector<std::string> pages) {
  std::vector<json> responses;
  for (const auto& page : pages) responses.push_back(response(200, page));
  return fc_route("GET", "/2023-03-30/functions", "ListFunctions", std::move(responses));
}

// The requests after the account id lookup, each signed with a nonce of its own.
std::vector<harness::Recorded> pages_sent(const Cloud& cloud) {
  auto reqs = cloud.requests();
  expect_signed(reqs);
  std::set<std::string> nonces;
  for (const auto& q : reqs) nonces.insert(q.header("x-acs-signature-nonce").value_or(""));
  EXPECT_EQ(nonces.size(), reqs.size());
  EXPECT_FALSE(reqs.empty());
  if (!reqs.empty()) {
    EXPECT_EQ(reqs[0].header("x-acs-action"), "GetCallerIdentity");
    reqs.erase(reqs.begin());
  }
  return reqs;
}

// nextToken pages of Function Compute, the page size raised to the
// action's largest, merged into the one list.
TEST(PagerE2e, TokenPagesMergedIntoOneList) {
  Cloud cloud(
      {sts_route(),
       list_route({R"({"functions":[{"functionName":"a"},{"functionName":"b"}],"nextToken":"t+1"})",
                   R"({"functions":[{"functionName":"c"}],"nextToken":"t2"})", R"({"functions":[],"nextToken":""})"})},
      {"sts.test.localhost", fc_host()});
  auto r = cloud.run(LIST_FUNCTIONS);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      r.out,
      "{\n  \"functions\": [\n    {\n      \"functionName\": \"a\"\n    },\n    {\n      \"functionName\": \"b\"\n"
      "    },\n    {\n      \"functionName\": \"c\"\n    }\n  ]\n}\n");
  EXPECT_EQ(messages(r.err), "");
  auto pages = pages_sent(cloud);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].target, "/2023-03-30/functions?limit=100");
  EXPECT_EQ(pages[1].target, "/2023-03-30/functions?limit=100&nextToken=t%2B1");
  EXPECT_EQ(pages[2].target, "/2023-03-30/functions?limit=100&nextToken=t2");
  expect_no_secret(r);

  // A page size the words give is the one sent; --json prints one line.
  Cloud again({sts_route(), list_route({R"({"functions":[{"functionName":"a"}],"nextToken":"x"})",
                                        R"({"functions":[{"functionName":"b"}]})"})},
              {"sts.test.localhost", fc_host()});
  r = again.run(with(LIST_FUNCTIONS, {"--query", "limit=1", "--json"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, R"({"functions":[{"functionName":"a"},{"functionName":"b"}]})"
                   "\n");
  pages = pages_sent(again);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].target, "/2023-03-30/functions?limit=1");
  EXPECT_EQ(pages[1].target, "/2023-03-30/functions?limit=1&nextToken=x");
  expect_no_secret(r);
}

// PageNumber pages of an RPC listing: the next number asked for until the
// pages hold TotalCount, the list found two members down.
TEST(PagerE2e, PageNumberPagesUntilTheTotal) {
  auto page = [](int number, const std::string& items) {
    return response(200, R"({"RequestId":"r)" + std::to_string(number) + R"(","PageNumber":)" + std::to_string(number) +
                             R"(,"PageSize":2,"TotalCount":5,"Domains":{"PageData":[)" + items + "]}}");
  };
  Cloud cloud({action_route("DescribeUserDomains", {page(1, R"({"DomainName":"e.example"},{"DomainName":"b.example"})"),
                                                    page(2, R"({"DomainName":"d.example"},{"DomainName":"a.example"})"),
                                                    page(3, R"({"DomainName":"c.example"})")})},
              {"cdn.test.localhost"});
  auto r = cloud.run({"call", "cdn", "DescribeUserDomains", "--pager", "--json", "--query", "DomainStatus=online"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, R"({"Domains":{"PageData":[{"DomainName":"e.example"},{"DomainName":"b.example"},)"
                   R"({"DomainName":"d.example"},{"DomainName":"a.example"},{"DomainName":"c.example"}]}})"
                   "\n");
  auto reqs = cloud.requests();
  expect_signed(reqs);
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].target, "/?DomainStatus=online&PageSize=500");
  EXPECT_EQ(reqs[1].target, "/?DomainStatus=online&PageNumber=2&PageSize=500");
  EXPECT_EQ(reqs[2].target, "/?DomainStatus=online&PageNumber=3&PageSize=500");
  expect_no_secret(r);
}

// A token that comes back, a page number answered again: the loop stops
// at the page that repeats, nothing is printed but the failure.
TEST(PagerE2e, RepeatingPagesStop) {
  Cloud cloud({sts_route(), list_route({R"({"functions":[{"functionName":"a"}],"nextToken":"t1"})",
                                        R"({"functions":[{"functionName":"b"}],"nextToken":"t2"})",
                                        R"({"functions":[{"functionName":"a"}],"nextToken":"t1"})"})},
              {"sts.test.localhost", fc_host()});
  auto r = cloud.run(LIST_FUNCTIONS);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(messages(r.err), "velmo-alicloud: ListFunctions page 3 repeats the earlier nextToken \"t1\"\n");
  EXPECT_EQ(pages_sent(cloud).size(), 3u);
  expect_no_secret(r);

  // A script reading --json reads the failure as an object.
  Cloud numbers({action_route("DescribeUserDomains",
                              {response(200, R"({"PageNumber":1,"PageSize":1,"TotalCount":3,"Domains":{"D":[1]}})")})},
                {"cdn.test.localhost"});
  r = numbers.run({"call", "cdn", "DescribeUserDomains", "--pager", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, R"({"error":{"message":"DescribeUserDomains page 2 answers PageNumber 1 again"}})"
                   "\n");
  EXPECT_EQ(numbers.requests().size(), 2u);
  expect_no_secret(r);
}

// Which list is merged: the answer's one list, else the one --pager-path
// names (which implies --pager); a path that cannot be one is refused
// before anything is read or sent.
TEST(PagerE2e, TheListToMerge) {
  const std::string two_lists = R"({"Items":{"Item":[1]},"Skipped":[9],"NextToken":"n"})";
  const std::string last = R"({"Items":{"Item":[2]},"Skipped":[8]})";
  Cloud cloud({action_route("ListRepos", {response(200, two_lists), response(200, last)})},
              {"cr.ap-southeast-1.test.localhost"});
  auto r = cloud.run({"call", "cr", "ListRepos", "--pager"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(messages(r.err),
            "velmo-alicloud: the answer holds more than one list (Items.Item, Skipped) \xE2\x80\x94 name one with "
            "--pager-path\n");
  EXPECT_EQ(cloud.requests().size(), 1u);

  Cloud named({action_route("ListRepos", {response(200, two_lists), response(200, last)})},
              {"cr.ap-southeast-1.test.localhost"});
  r = named.run({"call", "cr", "ListRepos", "--pager-path", "Items.Item[]", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, R"({"Items":{"Item":[1,2]}})"
                   "\n");
  auto reqs = named.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].target, "/?NextToken=n");
  expect_signed(reqs);
  expect_no_secret(r);

  for (const std::string bad : {"Items..Item", "Items[0]", ""}) {
    r = cloud.run({"call", "cr", "ListRepos", "--pager-path", bad});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(messages(r.err), "--pager-path \"" + bad +
                                   "\" is not a path of member names joined by \".\", such as Instances.Instance\n");
  }
  EXPECT_EQ(cloud.requests().size(), 1u);
}

// The dry run shows the first page's request as it would go, its size
// raised; nothing is sent.
TEST(PagerE2e, DryRunShowsTheFirstPage) {
  Cloud cloud({sts_route()}, {"sts.test.localhost"});
  auto r = cloud.run(with(LIST_FUNCTIONS, {"--dry-run"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("/2023-03-30/functions?limit=100"), std::string::npos) << r.out;
  EXPECT_TRUE(cloud.requests().empty());
  expect_no_secret(r);
}

}  // namespace
