// Function Compute day two: invoking a function, publishing versions and
// pointing aliases at them, and what `fc info` shows of them, against the mock.
#include <gtest/gtest.h>

#include "control_plane.hpp"
#include "fc_runs.hpp"

namespace {

using namespace control_plane;
using harness::response;

const std::string BASE = "/2023-03-30/functions/web";
const std::string NOTHING_SENT = " \xE2\x80\x94 nothing is sent\n";
const std::string ARROW = " \xE2\x86\x92 ";

// An answer with further headers.
json with_headers(json answer, const std::vector<std::pair<std::string, std::string>>& headers) {
  for (const auto& [name, value] : headers) answer["headers"].push_back({name, value});
  return answer;
}

json binary_response(int status, const std::string& bytes) {
  json r = response(status, "", "application/octet-stream");
  r.erase("body");
  r["body_b64"] = harness::b64encode(bytes);
  return r;
}

json invoke_route(std::vector<json> responses, const std::string& name = "web") {
  return fc_route("POST", "/2023-03-30/functions/" + name + "/invocations", "InvokeFunction", std::move(responses));
}

std::optional<std::string> header(const harness::Recorded& r, const std::string& name) { return r.header(name); }

// The event goes out byte for byte as application/octet-stream with the
// invocation's x-fc-* headers, and the function's answer comes back on
// standard output exactly as received: binary, no line feed added.
TEST(FcInvokeE2e, SendsTheEventAndPrintsTheAnswerAsReceived) {
  harness::TempDir work;
  const std::string binary_event = std::string("\x00\x01\xff{\"a\":1}\r\n", 11) + std::string(70000, 'e');
  const std::string event_file = work.write("event.bin", binary_event);
  const std::string answer_bytes = std::string("\x89PNG\r\n\x1a\n\x00\xfe", 10) + "tail without line feed";
  struct Case {
    std::vector<std::string> flags;
    std::optional<std::string> stdin_text;
    std::string target;
    std::string event;
    std::optional<std::string> log_type;
  };
  const Case cases[] = {
      {{"--data", "{\"job\":1}"}, std::nullopt, BASE + "/invocations", "{\"job\":1}", std::nullopt},
      {{"--data-file", event_file, "--qualifier", "prod"},
       std::nullopt,
       BASE + "/invocations?qualifier=prod",
       binary_event,
       std::nullopt},
      {{"--data-file", "-", "--qualifier", "12", "--log"},
       std::string("from a pipe\n"),
       BASE + "/invocations?qualifier=12",
       "from a pipe\n",
       "Tail"},
      {{}, std::nullopt, BASE + "/invocations", "", std::nullopt},
  };
  for (const auto& c : cases) {
    Cloud cloud(
        {sts_route(), invoke_route({with_headers(binary_response(200, answer_bytes),
                                                 {{"X-Fc-Request-Id", "r-sync"},
                                                  {"X-Fc-Log-Result", harness::b64encode("started\nended")}})})},
        {"sts.test.localhost", fc_host()});
    std::vector<std::string> args = {"fc", "invoke", "web"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = harness::run_tool(args, cloud.env, c.stdin_text);
    EXPECT_EQ(r.status, 0) << c.target << messages(r.err);
    EXPECT_EQ(r.out, answer_bytes) << c.target;
    EXPECT_EQ(messages(r.err), c.log_type ? "started\nended\n" : "") << c.target;
    auto reqs = cloud.requests();
    ASSERT_EQ(reqs.size(), 2u) << c.target;
    EXPECT_EQ(reqs[1].method, "POST");
    EXPECT_EQ(reqs[1].target, c.target);
    EXPECT_EQ(reqs[1].header("x-acs-action"), "InvokeFunction");
    EXPECT_TRUE(reqs[1].body == c.event) << c.target << " got " << reqs[1].body.size() << " bytes";
    EXPECT_EQ(header(reqs[1], "x-fc-invocation-type"), "Sync");
    EXPECT_EQ(header(reqs[1], "x-fc-log-type"), c.log_type);
    EXPECT_EQ(header(reqs[1], "x-fc-async-task-id"), std::nullopt);
    EXPECT_EQ(header(reqs[1], "content-type"),
              c.event.empty() ? std::nullopt : std::optional<std::string>("application/octet-stream"));
    expect_signed(reqs);
    expect_no_secret(r);
  }
}

// The function's own failure is printed like any answer, then the status
// says so; the log tail is made safe for a terminal.
TEST(FcInvokeE2e, AnAnswerWithAnErrorTypeExitsOneAfterPrinting) {
  Cloud cloud(
      {sts_route(), invoke_route({with_headers(response(200, R"({"errorMessage":"boom"})"),
                                               {{"X-Fc-Error-Type", "UnhandledInvocationError"},
                                                {"X-Fc-Request-Id", "r-9"},
                                                {"X-Fc-Log-Result", harness::b64encode("panic \x1b[31mred")}})})},
      {"sts.test.localhost", fc_host()});
  auto r = cloud.run({"fc", "invoke", "web", "--log"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, R"({"errorMessage":"boom"})");
  EXPECT_EQ(messages(r.err),
            "panic \xEF\xBF\xBD[31mred\n"
            "velmo-alicloud: function web failed: UnhandledInvocationError (request id r-9)\n");
  expect_signed(cloud.requests());
  expect_no_secret(r);
}

// A queued invocation prints the request id (and the task id it was
// given); the function's answer is not waited for.
TEST(FcInvokeE2e, AsyncPrintsTheRequestAndTaskIds) {
  harness::TempDir work;
  // The most a queued invocation takes goes out whole.
  const std::string at_limit(128 * 1024, 'q');
  const std::string event_file = work.write("event.json", at_limit);
  struct Case {
    std::vector<std::string> flags;
    std::string event;
    std::optional<std::string> task;
    std::string out;
  };
  const Case cases[] = {
      {{"--async", "--data-file", event_file}, at_limit, std::nullopt, "request id r-async\n"},
      {{"--async", "--task-id", "_video-42", "--data", "x"},
       "x",
       "_video-42",
       "request id r-async\ntask id _video-42\n"},
  };
  for (const auto& c : cases) {
    Cloud cloud({sts_route(), invoke_route({with_headers(response(202, ""), {{"X-Fc-Request-Id", "r-async"}})})},
                {"sts.test.localhost", fc_host()});
    std::vector<std::string> args = {"fc", "invoke", "web"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = cloud.run(args);
    EXPECT_EQ(r.status, 0) << messages(r.err);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(messages(r.err), "");
    auto reqs = cloud.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(header(reqs[1], "x-fc-invocation-type"), "Async");
    EXPECT_EQ(header(reqs[1], "x-fc-async-task-id"), c.task);
    EXPECT_TRUE(reqs[1].body == c.event) << reqs[1].body.size() << " bytes";
    expect_signed(reqs);
    expect_no_secret(r);
  }
}

// Every fault of the words and of the event's size is found before any
// request is made, the identity lookup included.
TEST(FcInvokeE2e, FaultsComeBeforeAnyRequest) {
  harness::TempDir work;
  const std::string big = work.write("big.bin", std::string(32 * 1024 * 1024 + 1, 'b'));
  const std::string small = work.write("small.bin", std::string(128 * 1024 + 1, 's'));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::string too_big_async = " is larger than 128 KiB, the most an asynchronous invocation takes\n";
  const Case cases[] = {
      {{"--data", "a", "--data-file", small}, 2, "fc invoke takes --data or --data-file, not both"},
      {{"--task-id", "t1"}, 2, "--task-id goes with --async: only a queued invocation is a task"},
      {{"--async", "--task-id", "1st"},
       2,
       "task id \"1st\" is not valid: use 1 to 128 letters, digits, \"_\" and \"-\", beginning with a letter or \"_\""},
      {{"--async", "--log"}, 2, "--log goes without --async: a queued invocation has no log yet"},
      {{"--qualifier", "a/b"}, 2, "qualifier \"a/b\" is not valid: give LATEST, a version number or an alias name"},
      {{"--async", "--data-file", small}, 2, "the event in \"" + small + "\"" + too_big_async},
      {{"--data-file", big},
       2,
       "the event in \"" + big + "\" is larger than 32 MiB, the most a synchronous invocation takes\n"},
      {{"--data-file", work.file("absent.bin")}, 1, "reading \"" + work.file("absent.bin") + "\": "},
  };
  Cloud cloud({sts_route(), invoke_route({response(200, "ok")})}, {"sts.test.localhost", fc_host()});
  for (const auto& c : cases) {
    std::vector<std::string> args = {"fc", "invoke", "web"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = cloud.run(args);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.out, "");
    // A usage fault is its message alone; any other failure is named by the tool.
    const std::string prefix = c.status == 2 ? "" : "velmo-alicloud: ";
    EXPECT_EQ(messages(r.err).rfind(prefix + c.err, 0), 0u) << messages(r.err);
    expect_no_secret(r);
  }
  EXPECT_EQ(cloud.requests().size(), 0u);
}

TEST(FcInvokeE2e, AMissingFunctionOrAliasIsNamed) {
  Cloud cloud(
      {sts_route(),
       invoke_route({response(404, R"({"Code":"FunctionNotFound","Message":"function ghost not found"})")}, "ghost"),
       invoke_route({response(404, R"({"Code":"AliasNotFound","Message":"alias nope does not exist"})")})},
      {"sts.test.localhost", fc_host()});
  auto ghost = cloud.run({"fc", "invoke", "ghost"});
  EXPECT_EQ(ghost.status, 1);
  EXPECT_EQ(messages(ghost.err), "velmo-alicloud: function ghost does not exist in ap-southeast-1\n");
  auto alias = cloud.run({"fc", "invoke", "web", "--qualifier", "nope"});
  EXPECT_EQ(alias.status, 1);
  EXPECT_NE(messages(alias.err).find("alias nope does not exist"), std::string::npos) << alias.err;
  EXPECT_EQ(ghost.out + alias.out, "");
}

TEST(FcReleasesE2e, PublishPrintsTheVersionId) {
  Cloud cloud({sts_route(), fc_route("POST", BASE + "/versions", "PublishFunctionVersion",
                                     {response(200, R"({"versionId":"7","description":"release 12"})"),
                                      response(200, R"({"versionId":"8"})")})},
              {"sts.test.localhost", fc_host()});
  fc_runs::Runs runs{cloud};
  auto described = runs.run({"fc", "publish", "web", "--description", "release 12"}, "described", 0, "7\n", "");
  ASSERT_EQ(described.size(), 2u);
  EXPECT_EQ(described[1].body, R"({"description":"release 12"})");
  EXPECT_EQ(fc_runs::sent(described), (std::vector<std::string>{"POST PublishFunctionVersion"}));
  auto bare = runs.run({"fc", "publish", "web"}, "bare", 0, "8\n", "");
  ASSERT_EQ(bare.size(), 2u);
  EXPECT_EQ(bare[1].body, "{}");
}

// Every page is followed; nothing is printed before the last has arrived.
TEST(FcReleasesE2e, VersionsAndAliasesFollowEveryPage) {
  const json version_pages[] = {
      response(200, R"({"versions":[{"versionId":"3","createdTime":"2026-12-03T00:00:00Z",)"
                    R"("description":"canary"}],"nextToken":"v/2"})"),
      response(200, R"({"versions":[{"versionId":"2","createdTime":"2026-12-02T00:00:00Z"}]})")};
  const json alias_pages[] = {
      response(200, R"({"aliases":[{"aliasName":"prod","versionId":"2",)"
                    R"("additionalVersionWeight":{"3":0.1},"description":"live"}],"nextToken":"a2"})"),
      response(200, R"({"aliases":[{"aliasName":"staging","versionId":"3"}],"nextToken":""})")};
  Cloud cloud({sts_route(),
               fc_route("GET", BASE + "/versions", "ListFunctionVersions",
                        {version_pages[0], version_pages[1], version_pages[0], version_pages[1]}),
               fc_route("GET", BASE + "/aliases", "ListAliases",
                        {alias_pages[0], alias_pages[1], alias_pages[0], alias_pages[1]})},
              {"sts.test.localhost", fc_host()});
  fc_runs::Runs runs{cloud};
  auto versions = runs.run({"fc", "versions", "web"}, "versions", 0,
                           "3        created 2026-12-03T00:00:00Z     canary\n"
                           "2        created 2026-12-02T00:00:00Z     -\n",
                           "");
  EXPECT_EQ(fc_runs::sent(versions, fc_runs::Named::Target),
            (std::vector<std::string>{"GET " + BASE + "/versions", "GET " + BASE + "/versions?nextToken=v%2F2"}));
  runs.run({"fc", "versions", "web", "--json"}, "versions --json", 0,
           R"({"versions":[{"versionId":"3","createdTime":"2026-12-03T00:00:00Z","description":"canary"},)"
           R"({"versionId":"2","createdTime":"2026-12-02T00:00:00Z"}]})"
           "\n",
           "");
  auto aliases = runs.run({"fc", "aliases", "web"}, "aliases", 0,
                          "prod            " + ARROW + "2 (+3 at 0.1)        live\n" + "staging         " + ARROW +
                              "3                    -\n",
                          "");
  EXPECT_EQ(fc_runs::sent(aliases, fc_runs::Named::Target),
            (std::vector<std::string>{"GET " + BASE + "/aliases", "GET " + BASE + "/aliases?nextToken=a2"}));
  runs.run({"fc", "aliases", "web", "--json"}, "aliases --json", 0,
           R"({"aliases":[{"aliasName":"prod","versionId":"2","additionalVersionWeight":{"3":0.1},)"
           R"("description":"live"},{"aliasName":"staging","versionId":"3"}]})"
           "\n",
           "");
}

// The first run creates the alias; a later one is answered that it
// exists, and moves it, canary and all.
TEST(FcReleasesE2e, AliasIsCreatedThenUpdatedWithAWeight) {
  Cloud cloud({sts_route(),
               fc_route("POST", BASE + "/aliases", "CreateAlias",
                        {response(200, R"({"aliasName":"prod","versionId":"1"})"),
                         response(409, R"({"Code":"AliasAlreadyExists","Message":"alias prod already exists"})")}),
               fc_route("PUT", BASE + "/aliases/prod", "UpdateAlias", {response(200, R"({"aliasName":"prod"})")})},
              {"sts.test.localhost", fc_host()});
  fc_runs::Runs runs{cloud};
  auto created =
      runs.run({"fc", "alias", "web", "prod", "1"}, "create", 0, "created alias prod of web" + ARROW + "1\n", "");
  EXPECT_EQ(fc_runs::sent(created), (std::vector<std::string>{"POST CreateAlias"}));
  EXPECT_EQ(created.back().body, R"({"aliasName":"prod","versionId":"1"})");
  auto canary = runs.run({"fc", "alias", "web", "prod", "2", "--weight", "3=0.1"}, "canary", 0,
                         "updated alias prod of web" + ARROW + "2 (+3 at 0.1)\n", "");
  ASSERT_EQ(fc_runs::sent(canary), (std::vector<std::string>{"POST CreateAlias", "PUT UpdateAlias"}));
  EXPECT_EQ(canary[1].body, R"({"aliasName":"prod","versionId":"2","additionalVersionWeight":{"3":0.1}})");
  EXPECT_EQ(canary[2].body, R"({"versionId":"2","additionalVersionWeight":{"3":0.1}})");
  // Rolling back to one version ends the canary.
  auto back =
      runs.run({"fc", "alias", "web", "prod", "1"}, "roll back", 0, "updated alias prod of web" + ARROW + "1\n", "");
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[2].target, BASE + "/aliases/prod");
  EXPECT_EQ(back[2].body, R"({"versionId":"1","additionalVersionWeight":{}})");
}

// A conflict that is not the alias existing is not taken for it.
TEST(FcReleasesE2e, OtherCreateFailuresAreNotUpdates) {
  Cloud cloud({sts_route(),
               fc_route("POST", BASE + "/aliases", "CreateAlias",
                        {response(409, R"({"Code":"ConcurrentUpdateError","Message":"try again"})")}),
               fc_route("POST", "/2023-03-30/functions/ghost/aliases", "CreateAlias",
                        {response(404, R"({"Code":"FunctionNotFound","Message":"no"})")})},
              {"sts.test.localhost", fc_host()});
  fc_runs::Runs runs{cloud};
  auto busy = cloud.run({"fc", "alias", "web", "prod", "1"});
  EXPECT_EQ(busy.status, 1);
  EXPECT_NE(messages(busy.err).find("try again"), std::string::npos) << busy.err;
  auto ghost = cloud.run({"fc", "alias", "ghost", "prod", "1"});
  EXPECT_EQ(ghost.status, 1);
  EXPECT_EQ(messages(ghost.err), "velmo-alicloud: function ghost does not exist in ap-southeast-1\n");
  EXPECT_EQ(fc_runs::sent(cloud.requests()),
            (std::vector<std::string>{"POST CreateAlias", "POST GetCallerIdentity", "POST CreateAlias"}));
}

TEST(FcReleasesE2e, AliasWordsAreCheckedFirst) {
  struct Case {
    std::vector<std::string> words;
    std::string err;
  };
  const std::string alias_rule =
      " is not valid: use 1 to 128 letters, digits, \"_\" and \"-\", not beginning with a digit or \"-\", and not "
      "LATEST\n";
  const Case cases[] = {
      {{"web", "LATEST", "1"}, "alias name \"LATEST\"" + alias_rule},
      {{"web", "9lives", "1"}, "alias name \"9lives\"" + alias_rule},
      {{"web", "prod", "v1"}, "version \"v1\" is not valid: a version is the number `fc publish` printed\n"},
      {{"web", "prod", "1", "--weight", "2"},
       "--weight wants VERSION2=W, a version number and a decimal from 0 to 1, got \"2\"\n"},
      {{"web", "prod", "1", "--weight", "2=1.5"},
       "--weight wants VERSION2=W, a version number and a decimal from 0 to 1, got \"2=1.5\"\n"},
      {{"web", "prod", "1", "--weight", "1=0.5"},
       "--weight names version 1, the alias's own version: the canary must be another version\n"},
  };
  Cloud cloud({sts_route()}, {"sts.test.localhost", fc_host()});
  for (const auto& c : cases) {
    std::vector<std::string> args = {"fc", "alias"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    auto r = cloud.run(args);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(messages(r.err), c.err);
  }
  EXPECT_EQ(cloud.requests().size(), 0u);
}

// `fc info` adds the trigger's qualifier, the versions and the aliases
// after what it always showed; a listing that fails says so in its row.
TEST(FcReleasesE2e, InfoShowsQualifierVersionsAndAliases) {
  const std::string function = R"({"functionName":"web","runtime":"custom.debian10"})";
  const std::string trigger =
      R"({"triggerName":"http","qualifier":"prod","httpTrigger":{"urlInternet":"https://web.fcapp.run"}})";
  Cloud cloud({sts_route(), fc_route("GET", BASE, "GetFunction", {response(200, function)}),
               fc_route("GET", BASE + "/triggers/http", "GetTrigger", {response(200, trigger)}),
               fc_route("GET", BASE + "/versions", "ListFunctionVersions",
                        {response(200, R"({"versions":[{"versionId":"2"},{"versionId":"1"}]})"),
                         response(500, R"({"Code":"InternalError","Message":"down"})")}),
               fc_route("GET", BASE + "/aliases", "ListAliases",
                        {response(200, R"({"aliases":[{"aliasName":"prod","versionId":"2",)"
                                       R"("additionalVersionWeight":{"1":0.25}}]})")})},
              {"sts.test.localhost", fc_host()});
  fc_runs::Runs runs{cloud};
  auto text = runs.run({"fc", "info", "web"}, "text", 0,
                       "name           web\nruntime        custom.debian10\nstate          ?\nlast update    ?\n"
                       "memory         ?\ntimeout        ?\nport           ?\ncode size      ?\ncode checksum  ?\n"
                       "last modified  ?\nenvironment    (none)\nurl            https://web.fcapp.run\n"
                       "url qualifier  prod\nversions       2, 1\naliases        prod" +
                           ARROW + "2 (+1 at 0.25)\n",
                       "");
  EXPECT_EQ(fc_runs::sent(text), (std::vector<std::string>{"GET GetFunction", "GET GetTrigger",
                                                           "GET ListFunctionVersions", "GET ListAliases"}));
  auto failing = cloud.run({"fc", "info", "web", "--json"});
  EXPECT_EQ(failing.status, 0) << messages(failing.err);
  EXPECT_EQ(failing.out, R"({"functionName":"web","runtime":"custom.debian10","url":"https://web.fcapp.run",)"
                         R"("urlQualifier":"prod","versions":null,"aliases":[{"aliasName":"prod","versionId":"2",)"
                         R"("additionalVersionWeight":{"1":0.25}}]})"
                         "\n");
  expect_no_secret(failing);
}

// Every writing command's dry run prints what it would send, and sends nothing.
TEST(FcReleasesE2e, DryRunsSendNothing) {
  const std::string signed_names =
      "  signed headers: host;x-acs-action;x-acs-content-sha256;x-acs-date;x-acs-signature-nonce;x-acs-version\n";
  Cloud cloud({sts_route()}, {"sts.test.localhost", fc_host()});
  const std::string head = "dry run: profile dev (AK), region ap-southeast-1" + NOTHING_SENT +
                           "POST https://sts.DOMAIN/\n  action GetCallerIdentity, version 2015-04-01\n" + signed_names;
  const std::string host = "https://<account id>.ap-southeast-1.fc.DOMAIN";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"fc", "invoke", "web", "--data", "hello", "--qualifier", "prod", "--log", "--dry-run"},
       head + "POST " + host + BASE + "/invocations?qualifier=prod\n  action InvokeFunction, version 2023-03-30\n" +
           signed_names + "  headers: x-fc-invocation-type: Sync, x-fc-log-type: Tail\n  body: <5 bytes of event>\n"},
      {{"fc", "invoke", "web", "--async", "--task-id", "t-1", "--dry-run"},
       head + "POST " + host + BASE + "/invocations\n  action InvokeFunction, version 2023-03-30\n" + signed_names +
           "  headers: x-fc-invocation-type: Async, x-fc-async-task-id: t-1\n"},
      {{"fc", "publish", "web", "--description", "r1", "--dry-run"},
       head + "POST " + host + BASE + "/versions\n  action PublishFunctionVersion, version 2023-03-30\n" +
           signed_names + "  body: {\"description\":\"r1\"}\n"},
      {{"fc", "alias", "web", "prod", "2", "--weight", "3=0.5", "--dry-run"},
       head + "POST " + host + BASE + "/aliases\n  action CreateAlias, version 2023-03-30\n" + signed_names +
           "  body: {\"aliasName\":\"prod\",\"versionId\":\"2\",\"additionalVersionWeight\":{\"3\":0.5}}\n" + "PUT " +
           host + BASE + "/aliases/prod\n  action UpdateAlias, version 2023-03-30\n" + signed_names +
           "  body: {\"versionId\":\"2\",\"additionalVersionWeight\":{\"3\":0.5}}\n"},
  };
  for (const auto& c : cases) {
    auto r = cloud.run(c.args);
    EXPECT_EQ(r.status, 0) << messages(r.err);
    std::string out = r.out;
    for (std::size_t at; (at = out.find(cloud.domain())) != std::string::npos;) {
      out.replace(at, cloud.domain().size(), "DOMAIN");
    }
    EXPECT_EQ(out, c.out);
    expect_no_secret(r);
  }
  EXPECT_EQ(cloud.requests().size(), 0u);
}

}  // namespace
