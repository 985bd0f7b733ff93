// With --json a failure is printed as an object a script can read (status,
// the service's code and message, the request id, the action), beside the
// message on standard error, which stays as it was.
#include <gtest/gtest.h>

#include "control_plane.hpp"

namespace {

using namespace control_plane;
using harness::response;

const std::string DENIED =
    R"({"RequestId":"r-403","HostId":"test","Code":"Forbidden.RAM","Message":"User not authorized to operate"})";

// A 403 whose request id comes only in the x-acs-request-id header.
json denied_by_header() {
  json r = response(403, R"({"Code":"AccessDenied","Message":"no access to functions"})");
  r["headers"].push_back({"x-acs-request-id", "hdr-77"});
  return r;
}

// The one line of standard output, read as JSON.
json printed(const harness::Run& r) {
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  return json::parse(r.out);
}

TEST(JsonErrorsE2e, CallAndFcListPrintTheFailureAsAnObject) {
  Cloud cloud({sts_route(), action_route("DescribeThings", {response(403, DENIED)}, "sts.test.localhost"),
               fc_route("GET", "/2023-03-30/functions", "ListFunctions", {denied_by_header()})},
              {"sts.test.localhost", fc_host()});

  auto call = cloud.run({"call", "sts", "DescribeThings", "--json"});
  EXPECT_EQ(call.status, 1);
  EXPECT_EQ(printed(call).dump(), R"({"error":{"action":"DescribeThings","status":403,"code":"Forbidden.RAM",)"
                                  R"("message":"User not authorized to operate","request_id":"r-403"}})");
  EXPECT_EQ(messages(call.err), "velmo-alicloud: HTTP 403: " + DENIED + "\n");
  expect_no_secret(call);

  auto list = cloud.run({"fc", "list", "--json"});
  EXPECT_EQ(list.status, 1);
  const json error = printed(list)["error"];
  EXPECT_EQ(error.dump(), R"({"action":"ListFunctions","status":403,"code":"AccessDenied",)"
                          R"("message":"no access to functions","request_id":"hdr-77"})");
  EXPECT_EQ(messages(list.err),
            "velmo-alicloud: HTTP 403: {\"Code\":\"AccessDenied\",\"Message\":\"no access to functions\"}\n");
  expect_no_secret(list);

  // Without --json nothing goes to standard output.
  auto text = cloud.run({"fc", "list"});
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.out, "");
  EXPECT_EQ(messages(text.err), messages(list.err));
  expect_no_secret(text);
  expect_signed(cloud.requests());
}

// A failure with no answer has no status, code or request id: only the
// message, the same as on standard error.
TEST(JsonErrorsE2e, NoAnswerGivesOnlyTheMessage) {
  harness::TempDir home;
  home.write(".aliyun/config.json", aliyun_config());
  auto env = harness::base_env(home);
  // Nothing listens on port 1.
  harness::set(env, "VELMO_ALICLOUD_API_DOMAIN", "test.localhost:1");
  for (const auto& args : {std::vector<std::string>{"call", "sts", "GetCallerIdentity", "--json"},
                           std::vector<std::string>{"fc", "list", "--json"}}) {
    SCOPED_TRACE(args[0]);
    auto r = harness::run_tool(args, env);
    EXPECT_EQ(r.status, 1);
    const json line = printed(r);
    ASSERT_EQ(line.size(), 1u);
    ASSERT_EQ(line["error"].size(), 1u) << r.out;
    const std::string message = line["error"]["message"];
    EXPECT_TRUE(message.starts_with("transport: ")) << message;
    EXPECT_EQ(messages(r.err), "velmo-alicloud: " + message + "\n");
    expect_no_secret(r);
  }
}

// Each account's line carries its own failure: the facts of the answer
// where there was one, the message alone where there was none.
TEST(JsonErrorsE2e, AllAccountsCarryEachFailureAsAnObject) {
  Cloud cloud({sts_route(), fc_route("GET", "/2023-03-30/functions", "ListFunctions", {denied_by_header()})},
              {"sts.test.localhost", fc_host()});
  cloud.home.write(".velmo/config/alicloud-accounts.json", R"({"accounts":[
    {"name":"alpha","aliyun_profile":"dev","keys":[]},
    {"name":"ghost","aliyun_profile":"gone","keys":[]}]})");
  auto r = cloud.run({"fc", "list", "--all-accounts", "--json"});
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
  const json alpha = json::parse(r.out.substr(0, r.out.find('\n')));
  const json ghost = json::parse(r.out.substr(r.out.find('\n') + 1));
  EXPECT_EQ(alpha["account"], "alpha");
  EXPECT_EQ(alpha["error"].dump(), R"({"action":"ListFunctions","status":403,"code":"AccessDenied",)"
                                   R"("message":"no access to functions","request_id":"hdr-77"})");
  EXPECT_EQ(ghost["account"], "ghost");
  EXPECT_EQ(ghost["error"].dump(), R"({"message":"no aliyun profile \"gone\" )"
                                   "\xE2\x80\x94"
                                   R"( the file has \"dev\""})");
  EXPECT_EQ(cloud.requests().size(), 2u);
  expect_no_secret(r);
}

}  // namespace
