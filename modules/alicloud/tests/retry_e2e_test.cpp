// Retries the server asks for: off unless the aliyun CLI's own settings turn
// them on, then only for a throttling code with x-acs-retry-after, each
// re-sent request freshly stamped, signed and marked.
#include <gtest/gtest.h>

#include <algorithm>

#include "control_plane.hpp"

namespace {

using namespace control_plane;
using harness::response;

json throttled(const std::string& code, const std::optional<std::string>& retry_after, int status = 429) {
  json r = response(status, R"({"Code":")" + code + R"(","Message":"Request was denied due to user flow control."})");
  if (retry_after) r["headers"].push_back({"x-acs-retry-after", *retry_after});
  return r;
}

const std::string OK = R"({"RequestId":"r-2","AccountId":"1234567890"})";

struct Case {
  std::string name;
  std::vector<json> answers;                             // the mock's answers, the last repeating
  std::vector<std::pair<std::string, std::string>> env;  // added to the environment
  std::string settings_file;                             // ~/.aliyun/throttling-retry.json, if not empty
  std::size_t requests;                                  // how many reach the mock
  int status;
  std::string notices;     // standard error before any failure line
  std::string last_delay;  // x-acs-retry-delay of the last request, when it is a retry
};

TEST(RetryE2e, OnlyWhatTheServerAsksAndTheSettingsAllow) {
  const std::string on = "ALIBABA_CLOUD_THROTTLING_RETRY_ENABLED";
  const Case cases[] = {
      {"off by default", {throttled("Throttling.User", "50"), response(200, OK)}, {}, "", 1, 1, "", ""},
      {"on by variable",
       {throttled("Throttling.User", "50"), response(200, OK)},
       {{on, "true"}},
       "",
       2,
       0,
       "throttled: retrying in 50 ms (attempt 1 of 3)\n",
       "50"},
      {"on by file",
       {throttled("Throttling.User", "50"), response(200, OK)},
       {},
       R"({"enabled":true})",
       2,
       0,
       "throttled: retrying in 50 ms (attempt 1 of 3)\n",
       "50"},
      {"the variable wins over the file",
       {throttled("Throttling.User", "50"), response(200, OK)},
       {{on, "false"}},
       R"({"enabled":true})",
       1,
       1,
       "",
       ""},
      {"a broken file is no setting",
       {throttled("Throttling.User", "50"), response(200, OK)},
       {},
       "{enabled",
       1,
       1,
       "",
       ""},
      {"any status with the code and header",
       {throttled("Throttling", "0", 400), response(200, OK)},
       {{on, "1"}},
       "",
       2,
       0,
       "throttled: retrying in 0 ms (attempt 1 of 3)\n",
       "0"},
      {"a code without Throttling",
       {throttled("ServiceUnavailable", "50", 503), response(200, OK)},
       {{on, "true"}},
       "",
       1,
       1,
       "",
       ""},
      {"no header", {throttled("Throttling.User", std::nullopt), response(200, OK)}, {{on, "true"}}, "", 1, 1, "", ""},
      {"a header that is no number",
       {throttled("Throttling.User", "soon"), response(200, OK)},
       {{on, "true"}},
       "",
       1,
       1,
       "",
       ""},
      {"the wait capped by the settings",
       {throttled("Throttling.User", "50"), response(200, OK)},
       {{on, "true"}, {"ALIBABA_CLOUD_THROTTLING_RETRY_MAX_DELAY_MS", "7"}},
       "",
       2,
       0,
       "throttled: retrying in 7 ms (attempt 1 of 3)\n",
       "7"},
      {"the attempt limit",
       {throttled("Throttling.User", "5")},
       {{on, "true"}},
       R"({"max_attempts":2,"max_delay_ms":3})",
       3,
       1,
       "throttled: retrying in 3 ms (attempt 1 of 2)\nthrottled: retrying in 3 ms (attempt 2 of 2)\n",
       "3"},
      {"three at most by default",
       {throttled("Throttling.User", "1")},
       {{on, "true"}},
       "",
       4,
       1,
       "throttled: retrying in 1 ms (attempt 1 of 3)\nthrottled: retrying in 1 ms (attempt 2 of 3)\n"
       "throttled: retrying in 1 ms (attempt 3 of 3)\n",
       "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Cloud cloud({action_route("GetCallerIdentity", c.answers, "sts.test.localhost")}, {"sts.test.localhost"});
    for (const auto& [name, value] : c.env) harness::set(cloud.env, name, value);
    if (!c.settings_file.empty()) cloud.home.write(".aliyun/throttling-retry.json", c.settings_file);
    auto r = cloud.run({"call", "sts", "GetCallerIdentity"});
    EXPECT_EQ(r.status, c.status);
    if (c.status == 0) {
      EXPECT_EQ(r.out, "{\n  \"RequestId\": \"r-2\",\n  \"AccountId\": \"1234567890\"\n}\n");
      EXPECT_EQ(messages(r.err), c.notices);
    } else {
      // The answer that ended it is reported as any failed answer is.
      const json& last = c.answers[std::min(c.requests, c.answers.size()) - 1];
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(messages(r.err), c.notices + "velmo-alicloud: HTTP " + std::to_string(last["status"].get<int>()) +
                                     ": " + last["body"].get<std::string>() + "\n");
    }
    auto reqs = cloud.requests();
    ASSERT_EQ(reqs.size(), c.requests);
    // The first request is the one the design sends; each later one is new:
    // its own date and nonce, marked as a retry, its signature valid.
    EXPECT_EQ(header_names(reqs[0]), SIGNED_NAMES);
    for (std::size_t i = 1; i < reqs.size(); ++i) {
      EXPECT_EQ(reqs[i].header("x-acs-retry-attempts"), std::to_string(i));
      EXPECT_NE(reqs[i].header("x-acs-signature-nonce"), reqs[i - 1].header("x-acs-signature-nonce"));
      auto auth = reqs[i].header("Authorization").value_or("");
      EXPECT_NE(auth.find("SignedHeaders=host;x-acs-action;x-acs-content-sha256;x-acs-date;x-acs-retry-attempts;"
                          "x-acs-retry-delay;x-acs-signature-nonce;x-acs-version,"),
                std::string::npos)
          << auth;
    }
    if (!c.last_delay.empty()) {
      EXPECT_EQ(reqs.back().header("x-acs-retry-delay"), c.last_delay);
    }
    expect_signed(reqs);
    expect_no_secret(r);
  }
}

// A deployment re-sent after throttling reads the archive again: the second
// body is the first, byte for byte.
TEST(RetryE2e, AnUploadIsSentAgainFromTheFile) {
  harness::TempDir work;
  const std::string zip = work.file("app.zip");
  auto made = harness::run_program("/usr/bin/python3",
                                   {"-c",
                                    "import sys, zipfile\n"
                                    "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                    "    i = zipfile.ZipInfo('bootstrap')\n"
                                    "    i.external_attr = 0o100755 << 16\n"
                                    "    z.writestr(i, '#!/bin/sh\\nexec python3 -m http.server 9000\\n')\n",
                                    zip},
                                   {});
  ASSERT_EQ(made.status, 0) << made.err;
  json create = action_route(
      "CreateFunction",
      {throttled("Throttling.Api", "20"), response(200, R"({"functionName":"web","runtime":"custom.debian10"})")},
      fc_host());
  json trigger = action_route("CreateTrigger", {response(200, R"({"triggerName":"http"})")}, fc_host());
  json url =
      action_route("GetTrigger", {response(200, R"({"httpTrigger":{"urlInternet":"https://w.example"}})")}, fc_host());
  Cloud cloud({sts_route(), create, trigger, url}, {"sts.test.localhost", fc_host()});
  harness::set(cloud.env, "ALIBABA_CLOUD_THROTTLING_RETRY_ENABLED", "true");
  auto r = cloud.run({"fc", "create", "web", "--zip", zip});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(messages(r.err), "throttled: retrying in 20 ms (attempt 1 of 3)\n");
  auto reqs = cloud.requests();
  ASSERT_EQ(reqs.size(), 5u);
  EXPECT_EQ(reqs[1].header("x-acs-action"), "CreateFunction");
  EXPECT_EQ(reqs[2].header("x-acs-action"), "CreateFunction");
  EXPECT_FALSE(reqs[1].body.empty());
  EXPECT_EQ(reqs[2].body, reqs[1].body);
  EXPECT_EQ(reqs[2].header("x-acs-retry-attempts"), "1");
  EXPECT_EQ(reqs[2].header("x-acs-retry-delay"), "20");
  expect_signed(reqs);
  expect_no_secret(r);
}

}  // namespace
