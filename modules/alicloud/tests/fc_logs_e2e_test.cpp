// `fc logs`: the function's logConfig, then GetLogs on its log project's own
// host, signed the log service's way, page after page, against the mock.
#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "control_plane.hpp"
#include "fc_runs.hpp"

namespace {

using namespace control_plane;
using harness::response;

const std::string PROJECT = "fc-logs-1234";
const std::string STORE = "function-log";
const std::string FUNCTION_WITH_LOGS = R"({"functionName":"web","logConfig":{"project":")" + PROJECT +
                                       R"(","logstore":")" + STORE + R"(","enableRequestMetrics":true}})";

std::string log_host() { return PROJECT + "." + REGION + ".log.test.localhost"; }

json get_function(const std::string& answer = FUNCTION_WITH_LOGS) {
  return fc_route("GET", "/2023-03-30/functions/web", "GetFunction", {response(200, answer)});
}

json log_answer(const std::string& body, const std::string& progress = "Complete", int status = 200) {
  json r = response(status, body);
  r["headers"].push_back({"x-log-progress", progress});
  return r;
}

json logs_route(std::vector<json> responses) {
  json r = harness::route("GET", "/logstores/" + STORE, std::move(responses));
  r["host"] = log_host();
  return r;
}

// A record as the log service gives it: every field text.
json record(int second, const std::string& request_id, const std::string& message) {
  json r = {{"__time__", std::to_string(1700000000 + second)},
            {"__topic__", "FCLogs:web"},
            {"functionName", "web"},
            {"message", message}};
  if (!request_id.empty()) r["requestId"] = request_id;
  return r;
}

std::string list(const std::vector<json>& records) { return json(records).dump(); }

// The log-service requests of a run, and a parameter of one, decoded.
std::vector<harness::Recorded> log_requests(const std::vector<harness::Recorded>& all) {
  std::vector<harness::Recorded> out;
  for (const auto& r : all) {
    if (r.path.starts_with("/logstores/")) out.push_back(r);
  }
  return out;
}

std::string decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string parameter(const harness::Recorded& r, const std::string& name) {
  std::istringstream pieces(r.query);
  for (std::string piece; std::getline(pieces, piece, '&');) {
    if (piece.starts_with(name + "=")) return decoded(piece.substr(name.size() + 1));
  }
  return "<absent>";
}

using Routes = std::vector<json>;

struct LogsCloud : Cloud {
  explicit LogsCloud(std::vector<json> routes, const std::string& config = aliyun_config(), json signer = acs3())
      : Cloud(std::move(routes), {"sts.test.localhost", fc_host(), log_host()}, config, std::move(signer)) {
    // Times are shown in local time: UTC here, so the lines are fixed.
    harness::set(env, "TZ", "UTC");
  }
};

// "2023-11-14T22:13:20+00:00" and on: the line's time of record(second).
std::string utc(int second) {
  const int t = 22 * 3600 + 13 * 60 + 20 + second;
  char buf[64];
  std::snprintf(buf, sizeof buf, "2023-11-14T%02d:%02d:%02d+00:00", t / 3600, t % 3600 / 60, t % 60);
  return buf;
}

TEST(FcLogsE2e, NewestRecordsPageAfterPageOldestFirst) {
  // 102 records asked for: a full page of the newest 100, then 2 more.
  std::vector<json> first;
  for (int i = 101; i >= 2; --i) first.push_back(record(i, "1-req-" + std::to_string(i), "line " + std::to_string(i)));
  const std::vector<json> second = {record(1, "1-req-1", "line 1 \x1b[31mred\n"), record(0, "", "no request id")};
  LogsCloud cloud(Routes{sts_route(), get_function(), logs_route({log_answer(list(first)), log_answer(list(second))})});
  fc_runs::Runs runs{cloud};
  std::string want = utc(0) + " no request id\n" + utc(1) + " 1-req-1 line 1 \xEF\xBF\xBD[31mred\n";
  for (int i = 2; i <= 101; ++i) want += utc(i) + " 1-req-" + std::to_string(i) + " line " + std::to_string(i) + "\n";
  auto sent = runs.run(
      {"fc", "logs", "web", "--limit", "102", "--since", "2023-11-14T22:00:00Z", "--until", "2023-11-14T23:00:00Z"},
      "paging", 0, want, "");
  EXPECT_EQ(fc_runs::sent(sent, fc_runs::Named::Target),
            (std::vector<std::string>{"GET /2023-03-30/functions/web",
                                      "GET /logstores/function-log?type=log&from=1699999200&to=1700002801&query="
                                      "__topic__%3A%20%22FCLogs%3Aweb%22&line=100&offset=0&reverse=true",
                                      "GET /logstores/function-log?type=log&from=1699999200&to=1700002801&query="
                                      "__topic__%3A%20%22FCLogs%3Aweb%22&line=2&offset=100&reverse=true"}));
  const auto logs = log_requests(sent);
  ASSERT_EQ(logs.size(), 2u);
  for (const auto& r : logs) {
    EXPECT_EQ(r.header("host").value_or("").substr(0, log_host().size()), log_host());
    EXPECT_EQ(r.header("x-log-signaturemethod"), "hmac-sha256");
    EXPECT_EQ(r.header("x-log-apiversion"), "0.6.0");
    EXPECT_TRUE(r.header("authorization").value_or("").starts_with("LOG " + AK_ID + ":"));
    EXPECT_EQ(r.header("x-acs-security-token"), std::nullopt);
  }
}

TEST(FcLogsE2e, JsonIsOneCompactLineARecord) {
  const std::vector<json> page = {record(1, "1-b", "second"), record(0, "1-a", "first")};
  LogsCloud cloud(Routes{sts_route(), get_function(), logs_route({log_answer(list(page))})});
  fc_runs::Runs runs{cloud};
  runs.run({"fc", "logs", "web", "--json"}, "json", 0, page[1].dump() + "\n" + page[0].dump() + "\n", "");
}

// An answer the service calls incomplete is asked for again; one that stays
// so is used with a warning.
TEST(FcLogsE2e, IncompleteProgressIsAskedAgain) {
  const std::vector<json> partial = {record(0, "1-a", "first")};
  const std::vector<json> whole = {record(1, "1-b", "second"), record(0, "1-a", "first")};
  LogsCloud cloud(Routes{sts_route(), get_function(),
                         logs_route({log_answer(list(partial), "Incomplete"), log_answer(list(whole))})});
  fc_runs::Runs runs{cloud};
  auto sent =
      runs.run({"fc", "logs", "web"}, "incomplete once", 0, utc(0) + " 1-a first\n" + utc(1) + " 1-b second\n", "");
  const auto logs = log_requests(sent);
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0].target, logs[1].target.substr(0, logs[0].target.size()));
  EXPECT_EQ(parameter(logs[1], "offset"), "0");

  LogsCloud stays(Routes{sts_route(), get_function(), logs_route({log_answer(list(partial), "Incomplete")})});
  fc_runs::Runs again{stays};
  sent = again.run({"fc", "logs", "web"}, "incomplete always", 0, utc(0) + " 1-a first\n",
                   "warning: the log service's answer stayed incomplete after 5 tries; some records may be missing\n");
  EXPECT_EQ(log_requests(sent).size(), 5u);
}

struct FilterCase {
  const char* label;
  std::vector<std::string> flags;
  std::vector<std::string> queries;  // the statement of each GetLogs, in order
};

// Each filter is a part of the statement; --failed first finds the failed
// invocations by their request metrics, then asks for what they printed.
TEST(FcLogsE2e, FiltersBecomeTheStatement) {
  const std::vector<FilterCase> cases = {
      {"request id",
       {"--request-id", "1-6553f1a0-abc"},
       {R"(__topic__: "FCLogs:web" and requestId: "1-6553f1a0-abc")"}},
      {"grep", {"--grep", "connection reset"}, {R"(__topic__: "FCLogs:web" and #"connection reset")"}},
      {"failed",
       {"--failed", "--grep", "boom"},
       {R"(functionName: "web" and hasFunctionError: true)",
        R"(__topic__: "FCLogs:web" and (requestId: "1-a" or requestId: "1-b") and #"boom")"}},
  };
  for (const auto& c : cases) {
    const std::vector<json> metrics = {
        {{"__time__", "1700000001"}, {"functionName", "web"}, {"hasFunctionError", "true"}, {"requestId", "1-b"}},
        {{"__time__", "1700000000"}, {"functionName", "web"}, {"hasFunctionError", "true"}, {"requestId", "1-a"}}};
    const std::vector<json> printed = {record(0, "1-a", "boom")};
    std::vector<json> answers;
    if (c.queries.size() == 2) answers.push_back(log_answer(list(metrics)));
    answers.push_back(log_answer(list(printed)));
    LogsCloud cloud(Routes{sts_route(), get_function(), logs_route(answers)});
    fc_runs::Runs runs{cloud};
    std::vector<std::string> args = {"fc", "logs", "web"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const auto logs = log_requests(runs.run(args, c.label, 0, utc(0) + " 1-a boom\n", ""));
    std::vector<std::string> queries;
    for (const auto& r : logs) queries.push_back(parameter(r, "query"));
    EXPECT_EQ(queries, c.queries) << c.label;
    if (c.queries.size() == 2) {
      EXPECT_EQ(parameter(logs[0], "line"), "20") << c.label;
    }
  }
}

TEST(FcLogsE2e, NoFailedInvocationsAskNoMore) {
  LogsCloud cloud(Routes{sts_route(), get_function(), logs_route({log_answer("[]")})});
  fc_runs::Runs runs{cloud};
  EXPECT_EQ(log_requests(runs.run({"fc", "logs", "web", "--failed"}, "none failed", 0, "", "")).size(), 1u);
}

TEST(FcLogsE2e, AFunctionWithoutLogConfigNamesTheFix) {
  for (const std::string& answer :
       {std::string(R"({"functionName":"web"})"),
        std::string(R"({"functionName":"web","logConfig":{"project":"","logstore":""}})")}) {
    LogsCloud cloud(Routes{sts_route(), get_function(answer)});
    fc_runs::Runs runs{cloud};
    auto sent =
        runs.run({"fc", "logs", "web"}, answer, 1, "",
                 "velmo-alicloud: function web keeps no logs (it has no log project and store) \xE2\x80\x94 fc update "
                 "web --log PROJECT/LOGSTORE sends them to one\n");
    EXPECT_EQ(log_requests(sent).size(), 0u);
  }
}

TEST(FcLogsE2e, MissingStoreIsSaid) {
  LogsCloud cloud(Routes{
      sts_route(), get_function(),
      logs_route(
          {log_answer(R"({"errorCode":"LogStoreNotExist","errorMessage":"logstore function-log does not exist"})",
                      "Complete", 404)})});
  auto r = cloud.run({"fc", "logs", "web"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(messages(r.err).find("the log store function-log does not exist in project fc-logs-1234"),
            std::string::npos)
      << messages(r.err);
  expect_no_secret(r);
}

// The security token of temporary keys goes in x-acs-security-token, signed;
// neither it nor the secret shows anywhere, the debug log included.
TEST(FcLogsE2e, TemporaryKeysSendTheirToken) {
  const std::string token = "CAIS-log-security-token-Vq7Lm2";
  const std::string config = R"({"current":"dev","profiles":[{"name":"dev","mode":"StsToken","region_id":")" + REGION +
                             R"(","access_key_id":")" + AK_ID + R"(","access_key_secret":")" + AK_SECRET +
                             R"(","sts_token":")" + token + R"("}]})";
  json signer = acs3();
  signer["security_token"] = token;
  LogsCloud cloud(Routes{sts_route(), get_function(), logs_route({log_answer(list({record(0, "1-a", "hi")}))})}, config,
                  signer);
  fc_runs::Runs runs{cloud};
  runs.secrets.push_back(token);
  const auto logs = log_requests(runs.run({"fc", "logs", "web"}, "token", 0, utc(0) + " 1-a hi\n", ""));
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].header("x-acs-security-token"), token);
}

struct UsageCase {
  std::vector<std::string> args;
  std::string err;
};

TEST(FcLogsE2e, UsageFaultsComeFirst) {
  const std::vector<UsageCase> cases = {
      {{"--since", "yesterday"},
       "--since wants a duration such as 30m, 2h or 1d, or a time such as 2026-12-17T09:30:00Z, got \"yesterday\""},
      {{"--until", "5m"}, "--until wants a time such as 2026-12-17T09:30:00Z or 2026-12-17 09:30, got \"5m\""},
      {{"--since", "2023-11-14T21:00:00Z", "--until", "2023-11-14T20:00:00Z"},
       "--since names a time after --until (or after now)"},
      {{"--request-id", "a\" or \"b"},
       "--request-id wants a request id (letters, digits and \"-\"), got \"a\\\" or \\\"b\""},
      {{"--grep", "say \"hi\""}, "--grep cannot hold a double quote or a backslash, got \"say \\\"hi\\\"\""},
      {{"--follow", "--until", "2023-11-14T20:00:00Z"}, "--follow reads on past any --until: give one of them"},
      {{"--limit", "0"}, "--limit wants a number from 1 to 10000, got \"0\""},
  };
  LogsCloud cloud(Routes{});
  for (const auto& c : cases) {
    std::vector<std::string> args = {"fc", "logs", "web"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = cloud.run(args);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(messages(r.err), c.err + "\n");
  }
  EXPECT_TRUE(cloud.requests().empty());
}

// The tool this test started (its child named velmo-alicloud), once it runs.
pid_t started_tool() {
  for (int tries = 0; tries < 600; ++tries) {
    if (DIR* proc = opendir("/proc")) {
      while (const dirent* entry = readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string pid, comm, state;
        pid_t parent = 0;
        if (stat >> pid >> comm >> state >> parent && parent == getpid() && comm == "(velmo-alicloud)") {
          closedir(proc);
          return static_cast<pid_t>(std::stoi(pid));
        }
      }
      closedir(proc);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

// Polls every 2 s from the newest second seen, prints each record once, and
// an interrupt ends it with status 0.
TEST(FcLogsE2e, FollowPollsWithoutRepeatsUntilInterrupted) {
  const json a = record(0, "1-a", "a"), b = record(1, "1-b", "b"), c = record(1, "1-c", "c"), d = record(2, "1-d", "d");
  LogsCloud cloud(
      Routes{sts_route(), get_function(),
             logs_route({log_answer(list({b, a})), log_answer(list({c, b})), log_answer(list({d, c, b}))})});
  // The third poll only comes after the second one's records were printed.
  std::thread interrupter([&cloud] {
    const pid_t tool = started_tool();
    for (int tries = 0; tries < 1200 && log_requests(cloud.requests()).size() < 4; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (tool > 0) kill(tool, SIGINT);
  });
  auto r = cloud.run({"fc", "logs", "web", "--follow", "--since", "2023-11-14T22:00:00Z"});
  interrupter.join();
  EXPECT_EQ(r.status, 0) << messages(r.err);
  EXPECT_EQ(r.out, utc(0) + " 1-a a\n" + utc(1) + " 1-b b\n" + utc(1) + " 1-c c\n" + utc(2) + " 1-d d\n");
  EXPECT_EQ(messages(r.err), "");
  expect_no_secret(r);
  const auto logs = log_requests(cloud.requests());
  ASSERT_GE(logs.size(), 4u);
  EXPECT_EQ(parameter(logs[1], "from"), "1700000001");  // the newest second seen
  EXPECT_EQ(parameter(logs[2], "from"), "1700000001");
  EXPECT_EQ(parameter(logs[3], "from"), "1700000002");
  expect_signed(cloud.requests());
}

}  // namespace
