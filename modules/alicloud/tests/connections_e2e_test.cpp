// How many TCP connections a command opens: requests of one command to a
// host it already reached reuse that connection, a connection whose answer
// was cut short is never used again, and the status probes run at once.
#include <gtest/gtest.h>

#include <set>

#include "control_plane.hpp"
#include "zip_fixture.hpp"

namespace {

using namespace control_plane;
using harness::response;

std::set<int> connections_of(const std::vector<harness::Recorded>& requests) {
  std::set<int> numbers;
  for (const auto& r : requests) numbers.insert(r.connection);
  return numbers;
}

const std::string URL_ANSWER =
    R"({"triggerName":"http","httpTrigger":{"urlInternet":"https://web-abc.ap-southeast-1.fcapp.run"}})";

struct Deployment {
  Cloud cloud;
  harness::TempDir work;
  std::string zip;

  explicit Deployment(json trigger_answer)
      : cloud({sts_route(),
               fc_route("POST", "/2023-03-30/functions", "CreateFunction",
                        {response(200, R"({"functionName":"web","runtime":"custom.debian10"})")}),
               fc_route("POST", "/2023-03-30/functions/web/triggers", "CreateTrigger", {std::move(trigger_answer)}),
               fc_route("GET", "/2023-03-30/functions/web/triggers/http", "GetTrigger", {response(200, URL_ANSWER)})},
              {"sts.test.localhost", fc_host()}) {
    zip = work.write("app.zip", zip_fixture::with_bootstrap());
  }
};

// The identity lookup goes to the STS host; the three deployment requests
// share one connection to the Function Compute host.
TEST(ConnectionsE2e, CreateOpensOneConnectionPerHost) {
  Deployment d(response(200, R"({"triggerName":"http"})"));
  auto r = d.cloud.run({"fc", "create", "web", "--zip", d.zip});
  EXPECT_EQ(r.status, 0) << messages(r.err);
  EXPECT_EQ(r.out,
            "created function web (custom.debian10)\n"
            "attached anonymous HTTP trigger\n"
            "url: https://web-abc.ap-southeast-1.fcapp.run\n");
  auto reqs = d.cloud.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(connections_of(reqs).size(), 2u);
  EXPECT_NE(reqs[0].connection, reqs[1].connection);
  EXPECT_EQ(reqs[1].connection, reqs[2].connection);
  EXPECT_EQ(reqs[2].connection, reqs[3].connection);
  expect_signed(reqs);
  expect_no_secret(r);
}

// An answer cut short ends its connection and fails its step: the cut
// request is not sent again, and a trigger step that failed so ends the
// command (the URL lookup would find no trigger).
TEST(ConnectionsE2e, CutAnswerIsNotFollowedOnItsConnection) {
  json cut = response(200, R"({"triggerName":"http","padding":"xxxxxxxxxxxxxxxx"})");
  cut["close_after_body_bytes"] = 10;
  Deployment d(cut);
  auto r = d.cloud.run({"fc", "create", "web", "--zip", d.zip});
  EXPECT_EQ(r.status, 1) << messages(r.err);
  EXPECT_EQ(r.out, "created function web (custom.debian10)\n");
  EXPECT_NE(messages(r.err).find("velmo-alicloud: function web was created, but its HTTP trigger was not: "),
            std::string::npos)
      << r.err;
  auto reqs = d.cloud.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[2].header("x-acs-action"), "CreateTrigger");
  EXPECT_EQ(reqs[1].connection, reqs[2].connection);
  expect_signed(reqs);
  expect_no_secret(r);
}

TEST(ConnectionsE2e, ListPagesShareOneConnection) {
  const std::vector<json> pages = {
      response(200, R"({"functions":[{"functionName":"a","runtime":"r1","createdTime":"t1"}],"nextToken":"p2"})"),
      response(200, R"({"functions":[],"nextToken":"p3"})"),
      response(200, R"({"functions":[{"functionName":"c","runtime":"r3","createdTime":"t3"}]})"),
  };
  Cloud cloud({sts_route(), fc_route("GET", "/2023-03-30/functions", "ListFunctions", pages)},
              {"sts.test.localhost", fc_host()});
  auto r = cloud.run({"fc", "list"});
  EXPECT_EQ(r.status, 0) << messages(r.err);
  EXPECT_EQ(r.out,
            "a                            r1                        MB  created t1\n"
            "c                            r3                        MB  created t3\n");
  auto reqs = cloud.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(connections_of({reqs.begin() + 1, reqs.end()}), std::set<int>{reqs[1].connection});
  EXPECT_NE(reqs[0].connection, reqs[1].connection);
  expect_signed(reqs);
  expect_no_secret(r);
}

// A client that asks to close, or an answer that says it closes, ends the
// connection; the next request opens another.
TEST(ConnectionsE2e, AnswerThatClosesIsFollowedOnANewConnection) {
  json closing = response(200, R"({"functions":[],"nextToken":"p2"})");
  closing["headers"].push_back({"Connection", "close"});
  Cloud cloud({sts_route(), fc_route("GET", "/2023-03-30/functions", "ListFunctions",
                                     {closing, response(200, R"({"functions":[]})")})},
              {"sts.test.localhost", fc_host()});
  auto r = cloud.run({"fc", "list"});
  EXPECT_EQ(r.status, 0) << messages(r.err);
  EXPECT_EQ(r.out, "(no functions in ap-southeast-1)\n");
  auto reqs = cloud.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_NE(reqs[1].connection, reqs[2].connection);
  expect_no_secret(r);
}

}  // namespace
