// Function Compute beyond a plain deployment, against the mock: the
// unchanged-code check, updates of settings or OSS code, the wait until the
// function serves, the trigger that failed and its repair, `fc info` and
// `fc delete`.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "control_plane.hpp"
#include "fc_runs.hpp"
#include "zip_fixture.hpp"

namespace {

using namespace control_plane;
using harness::response;

const std::string URL = "https://web-abc.ap-southeast-1.fcapp.run";
const std::string URL_ANSWER = R"({"triggerName":"http","httpTrigger":{"urlInternet":")" + URL + R"("}})";
const std::string TRIGGER_BODY =
    R"({"triggerName":"http","triggerType":"http","triggerConfig":"{\"authType\":\"anonymous\",)"
    R"(\"methods\":[\"GET\",\"POST\",\"PUT\",\"DELETE\",\"HEAD\",\"OPTIONS\"],\"disableURLInternet\":false}"})";
const std::string DASH = "\xE2\x80\x94";
const std::string ENV_SECRET = "s3cret-env-value-Qx81";
const std::string ARCHIVE = zip_fixture::with_bootstrap(std::string("#!/bin/sh\n\x00\xFF\x01 for the checksum", 25));

json get_function(const std::string& name, std::vector<json> responses) {
  return fc_route("GET", "/2023-03-30/functions/" + name, "GetFunction", std::move(responses));
}
json update_function(const std::string& name, std::vector<json> responses) {
  return fc_route("PUT", "/2023-03-30/functions/" + name, "UpdateFunction", std::move(responses));
}
json create_function(std::vector<json> responses) {
  return fc_route("POST", "/2023-03-30/functions", "CreateFunction", std::move(responses));
}
json create_trigger(const std::string& name, std::vector<json> responses) {
  return fc_route("POST", "/2023-03-30/functions/" + name + "/triggers", "CreateTrigger", std::move(responses));
}
json get_trigger(const std::string& name, std::vector<json> responses) {
  return fc_route("GET", "/2023-03-30/functions/" + name + "/triggers/http", "GetTrigger", std::move(responses));
}
// The listings `fc info` reads after the trigger, answered empty.
json no_versions(const std::string& name) {
  return fc_route("GET", "/2023-03-30/functions/" + name + "/versions", "ListFunctionVersions",
                  {response(200, R"({"versions":[]})")});
}
json no_aliases(const std::string& name) {
  return fc_route("GET", "/2023-03-30/functions/" + name + "/aliases", "ListAliases",
                  {response(200, R"({"aliases":[]})")});
}

using zip_fixture::crc64_bitwise;

struct Lifecycle {
  Cloud cloud;
  harness::TempDir work;
  std::string zip_bytes = ARCHIVE;
  std::string zip;

  explicit Lifecycle(std::vector<json> routes) : cloud(with_sts(std::move(routes)), {"sts.test.localhost", fc_host()}) {
    zip = work.write("app.zip", zip_bytes);
    harness::set(cloud.env, "APP_TOKEN", ENV_SECRET);
  }
  static std::vector<json> with_sts(std::vector<json> routes) {
    routes.insert(routes.begin(), sts_route());
    return routes;
  }
  harness::Run run(std::vector<std::string> args) const {
    auto r = cloud.run(args);
    harness::expect_no_secret(r, {AK_SECRET, ENV_SECRET});
    return r;
  }
};

// Runs the tool once and checks its exit status, what it printed (the
// messages of standard error, progress lines left out) and the actions the
// mock received, each signed. The requests are returned for checks of their own.
std::vector<harness::Recorded> expect_run(const Lifecycle& l, const std::vector<std::string>& args,
                                          const std::string& name, int status, const std::string& out,
                                          const std::string& err, const std::vector<std::string>& actions) {
  fc_runs::Runs runs{l.cloud, {AK_SECRET, ENV_SECRET}};
  auto reqs = runs.run(args, name, status, out, err);
  EXPECT_EQ(fc_runs::sent(reqs), actions) << name;
  return reqs;
}

// The archive is compared with the function's code checksum first: the
// same code is not sent again, a setting given still is, --force sends the
// code unchecked, and a different or unknown checksum sends it.
TEST(FcLifecycleE2e, UpdateSendsOnlyWhatChanged) {
  const std::string& bytes = ARCHIVE;
  const std::string same = std::to_string(crc64_bitwise(bytes));
  const std::string code = R"({"code":{"zipFile":")" + harness::b64encode(bytes) + R"("})";
  struct Case {
    std::string name;
    std::string document;  // the GetFunction answer
    std::vector<std::string> flags;
    std::string out;
    std::vector<std::string> actions;
    std::string update_body;  // "" when none is sent
  };
  const std::string unchanged = "function web unchanged (code checksum " + same + "), nothing sent\n";
  const std::string updated = "updated function web (lastModified ?)\n";
  const Case cases[] = {
      {"same code, nothing else",
       R"({"codeChecksum":")" + same + R"("})",
       {},
       unchanged + "url: " + URL + "\n",
       {"GET GetFunction", "GET GetTrigger"},
       ""},
      {"same code, a setting",
       R"({"codeChecksum":")" + same + R"("})",
       {"--memory", "256"},
       updated + "url: " + URL + "\n",
       {"GET GetFunction", "PUT UpdateFunction", "GET GetTrigger"},
       R"({"memorySize":256})"},
      {"same code, an environment",
       R"({"codeChecksum":")" + same + R"("})",
       {"--env-from", "APP_TOKEN"},
       updated + "url: " + URL + "\n",
       {"GET GetFunction", "PUT UpdateFunction", "GET GetTrigger"},
       R"({"environmentVariables":{"APP_TOKEN":")" + ENV_SECRET + R"("}})"},
      {"forced",
       R"({"codeChecksum":")" + same + R"("})",
       {"--force"},
       updated + "url: " + URL + "\n",
       {"PUT UpdateFunction", "GET GetTrigger"},
       code + "}"},
      {"other code",
       R"({"codeChecksum":"1234567890"})",
       {"--timeout", "9"},
       updated + "url: " + URL + "\n",
       {"GET GetFunction", "PUT UpdateFunction", "GET GetTrigger"},
       code + R"(,"timeout":9})"},
      {"no checksum known",
       R"({"functionName":"web"})",
       {},
       updated + "url: " + URL + "\n",
       {"GET GetFunction", "PUT UpdateFunction", "GET GetTrigger"},
       code + "}"},
  };
  for (const auto& c : cases) {
    Lifecycle l(std::vector<json>{get_function("web", {response(200, c.document)}),
                                  update_function("web", {response(200, "{}")}),
                                  get_trigger("web", {response(200, URL_ANSWER)})});
    std::vector<std::string> args = {"fc", "update", "web", "--zip", l.zip};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = l.run(args);
    EXPECT_EQ(r.status, 0) << c.name << ": " << messages(r.err);
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(messages(r.err), "") << c.name;
    auto reqs = l.cloud.requests();
    EXPECT_EQ(fc_runs::sent(reqs), c.actions) << c.name;
    for (const auto& q : reqs) {
      if (q.method == "PUT") {
        EXPECT_EQ(q.body, c.update_body) << c.name;
      } else {
        EXPECT_EQ(q.body, "") << c.name;
      }
    }
    expect_signed(reqs);
  }
}

// A folder packed again the same way is the same code: the second update
// of an unchanged tree sends nothing.
TEST(FcLifecycleE2e, UnchangedFolderIsNotSentAgain) {
  harness::TempDir tree;
  tree.write("site/bootstrap", "#!/bin/sh\nexec python3 -m http.server 9000\n");
  tree.chmod("site/bootstrap", 0755);
  tree.write("site/index.html", "<p>hello</p>\n");
  // The first update learns no checksum and sends the packed archive.
  Lifecycle first(std::vector<json>{get_function("web", {response(200, "{}")}),
                                    update_function("web", {response(200, "{}")}),
                                    get_trigger("web", {response(200, URL_ANSWER)})});
  auto r = first.run({"fc", "update", "web", "--code", tree.file("site")});
  ASSERT_EQ(r.status, 0) << messages(r.err);
  auto reqs = first.cloud.requests();
  ASSERT_EQ(fc_runs::sent(reqs), (std::vector<std::string>{"GET GetFunction", "PUT UpdateFunction", "GET GetTrigger"}));
  const std::string prefix = R"({"code":{"zipFile":")";
  ASSERT_TRUE(reqs[2].body.starts_with(prefix));
  const std::string sent =
      harness::b64decode(reqs[2].body.substr(prefix.size(), reqs[2].body.size() - prefix.size() - 3));
  const std::string checksum = std::to_string(crc64_bitwise(sent));
  // The service now reports that archive's checksum.
  Lifecycle second(std::vector<json>{get_function("web", {response(200, R"({"codeChecksum":")" + checksum + R"("})")}),
                                     update_function("web", {response(200, "{}")}),
                                     get_trigger("web", {response(200, URL_ANSWER)})});
  r = second.run({"fc", "update", "web", "--code", tree.file("site")});
  EXPECT_EQ(r.status, 0) << messages(r.err);
  EXPECT_EQ(r.out, "function web unchanged (code checksum " + checksum + "), nothing sent\nurl: " + URL + "\n");
  EXPECT_EQ(fc_runs::sent(second.cloud.requests()), (std::vector<std::string>{"GET GetFunction", "GET GetTrigger"}));
}

// Without an archive, an update changes only the settings given, or the
// code to the OSS object named; with neither it is a usage fault.
TEST(FcLifecycleE2e, UpdateOfSettingsOrOssCode) {
  struct Case {
    std::vector<std::string> flags;
    std::string body;
  };
  const Case cases[] = {
      {{"--memory", "1024"}, R"({"memorySize":1024})"},
      {{"--port", "8080", "--env", "A=1"},
       R"({"environmentVariables":{"A":"1"},"customRuntimeConfig":{"command":["./bootstrap"],"port":8080}})"},
      {{"--oss", "my-bucket/apps/web.zip"}, R"({"code":{"ossBucketName":"my-bucket","ossObjectName":"apps/web.zip"}})"},
      {{"--oss", "b/o", "--timeout", "30"}, R"({"code":{"ossBucketName":"b","ossObjectName":"o"},"timeout":30})"},
  };
  for (const auto& c : cases) {
    Lifecycle l(
        std::vector<json>{update_function("web", {response(200, R"({"lastModifiedTime":"2026-12-17T09:00:00Z"})")}),
                          get_trigger("web", {response(200, URL_ANSWER)})});
    std::vector<std::string> args = {"fc", "update", "web"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = l.run(args);
    EXPECT_EQ(r.status, 0) << c.body << ": " << messages(r.err);
    EXPECT_EQ(r.out, "updated function web (lastModified 2026-12-17T09:00:00Z)\nurl: " + URL + "\n");
    auto reqs = l.cloud.requests();
    EXPECT_EQ(fc_runs::sent(reqs), (std::vector<std::string>{"PUT UpdateFunction", "GET GetTrigger"})) << c.body;
    if (reqs.size() == 3) {
      EXPECT_EQ(reqs[1].body, c.body);
    }
    expect_signed(reqs);
  }
}

TEST(FcLifecycleE2e, CreateFromOss) {
  Lifecycle l(
      std::vector<json>{create_function({response(200, R"({"functionName":"web","runtime":"custom.debian10"})")}),
                        create_trigger("web", {response(200, URL_ANSWER)})});
  auto r = l.run({"fc", "create", "web", "--oss", "my-bucket/web.zip", "--port", "8080"});
  EXPECT_EQ(r.status, 0) << messages(r.err);
  EXPECT_EQ(r.out, "created function web (custom.debian10)\nattached anonymous HTTP trigger\nurl: " + URL + "\n");
  auto reqs = l.cloud.requests();
  ASSERT_EQ(fc_runs::sent(reqs), (std::vector<std::string>{"POST CreateFunction", "POST CreateTrigger"}));
  EXPECT_EQ(
      reqs[1].body,
      R"({"functionName":"web","runtime":"custom.debian10","handler":"index.handler",)"
      R"("code":{"ossBucketName":"my-bucket","ossObjectName":"web.zip"},"memorySize":512,"timeout":120,)"
      R"("internetAccess":true,"environmentVariables":{},"customRuntimeConfig":{"command":["./bootstrap"],"port":8080}})");
  EXPECT_EQ(reqs[2].body, TRIGGER_BODY);
  expect_signed(reqs);
}

// Usage faults of the new flags and names come before any request (there
// is not even a profile store here).
TEST(FcLifecycleE2e, UsageFaultsComeFirst) {
  harness::TempDir work;
  const std::string zip = work.write("app.zip", ARCHIVE);
  Cloud cloud({}, {}, "");
  const std::string rule =
      "is not valid: use 1 to 64 letters, digits, \"_\" and \"-\", not beginning with a digit or \"-\"\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"fc", "update", "web"}, "fc update needs --zip FILE, --code DIR, --oss BUCKET/OBJECT or a setting to change\n"},
      {{"fc", "update", "web", "--force"},
       "fc update needs --zip FILE, --code DIR, --oss BUCKET/OBJECT or a setting to change\n"},
      {{"fc", "update", "web", "--force", "--memory", "1"},
       "--force goes with --zip FILE or --code DIR: it sends the archive unchecked\n"},
      {{"fc", "update", "web", "--zip", zip, "--oss", "b/o"},
       "--oss BUCKET/OBJECT and --zip FILE are two ways to give the code: give one\n"},
      {{"fc", "create", "web", "--code", work.path, "--oss", "b/o"},
       "--oss BUCKET/OBJECT and --code DIR are two ways to give the code: give one\n"},
      {{"fc", "create", "web"}, "fc create needs --zip FILE, --code DIR or --oss BUCKET/OBJECT\n"},
      {{"fc", "create", "web", "--oss", "bucket-only"}, "--oss wants BUCKET/OBJECT, got \"bucket-only\"\n"},
      {{"fc", "create", "web", "--oss", "/object"}, "--oss wants BUCKET/OBJECT, got \"/object\"\n"},
      {{"fc", "create", "web", "--zip", zip, "--wait-seconds", "3601"},
       "--wait-seconds wants a number from 0 to 3600, got \"3601\"\n"},
      {{"fc", "update", "web", "--zip", zip, "--wait-seconds", "5", "--no-wait"},
       "give either --wait-seconds N or --no-wait, not both\n"},
      {{"fc", "create", "-web", "--zip", zip}, "function name \"-web\" " + rule},
      {{"fc", "update", "9lives", "--memory", "128"}, "function name \"9lives\" " + rule},
      {{"fc", "url", "my.app"}, "function name \"my.app\" " + rule},
      {{"fc", "info", "a/b"}, "function name \"a/b\" " + rule},
      {{"fc", "delete", std::string(65, 'a')}, "function name \"" + std::string(65, 'a') + "\" " + rule},
      {{"fc", "info"},
       "usage: velmo alicloud fc info <name> [--json] [--account A] [--profile P] [--region R] [--cli-query "
       "EXPRESSION] "
       "[--output json|text]\n"},
      {{"fc", "delete"},
       "usage: velmo alicloud fc delete <name> [--account A] [--profile P] [--region R] [--dry-run]\n"},
  };
  for (const auto& c : cases) {
    auto r = cloud.run(c.args);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_TRUE(cloud.requests().empty());
}

// An inline archive the service finds too large ends with the way out
// through OSS; other refusals, and refusals of OSS code, read as before.
TEST(FcLifecycleE2e, TooLargeArchivePointsToOss) {
  const std::string too_large =
      R"({"Code":"InvalidArgument","Message":"Code size exceeds the maximum allowed length (max: 104857600, actual: '157224631')."})";
  const std::string hint = " " + DASH + " upload the archive to OSS and deploy it with --oss BUCKET/OBJECT\n";
  struct Case {
    json answer;
    std::vector<std::string> code;
    std::string err;
  };
  const std::string e = "velmo-alicloud: ";
  const Case cases[] = {
      {response(400, too_large + "\n"), {"--zip", ""}, e + "HTTP 400: " + too_large + hint},
      {response(413, "payload too large"), {"--zip", ""}, e + "HTTP 413: payload too large" + hint},
      {response(400, R"({"Code":"InvalidArgument","Message":"memorySize"})"),
       {"--zip", ""},
       e + R"(HTTP 400: {"Code":"InvalidArgument","Message":"memorySize"})" + "\n"},
      {response(400, too_large), {"--oss", "b/o"}, e + "HTTP 400: " + too_large + "\n"},
  };
  for (const auto& c : cases) {
    Lifecycle l(std::vector<json>{create_function({c.answer})});
    auto args = std::vector<std::string>{"fc", "create", "web", c.code[0], c.code[1].empty() ? l.zip : c.code[1]};
    auto r = l.run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(messages(r.err), c.err);
  }
}

// The deployment's answer is the first reading; a function still on its
// way is read again until it is ready, fails, or the limit passes.
TEST(FcLifecycleE2e, WaitUntilTheFunctionServes) {
  const std::string pending =
      R"({"functionName":"web","runtime":"custom.debian10","state":"Pending","lastUpdateStatus":"InProgress"})";
  const std::string active = R"({"state":"Active","lastUpdateStatus":"Successful"})";
  const std::string created = "created function web (custom.debian10)\n";
  const std::string served = created + "attached anonymous HTTP trigger\nurl: " + URL + "\n";
  struct Case {
    std::string name;
    std::vector<std::string> flags;
    std::vector<json> readings;  // GetFunction answers
    int status;
    std::string out, err;
    std::vector<std::string> actions;
  };
  const std::string e = "velmo-alicloud: ";
  // The trigger comes after the wait: a wait cut short leaves it to update.
  const std::string no_trigger =
      "; `fc update web \xE2\x80\xA6` attaches the HTTP trigger once the function is ready\n";
  const Case cases[] = {
      {"pending then active",
       {},
       {response(200, active)},
       0,
       served,
       "",
       {"POST CreateFunction", "GET GetFunction", "POST CreateTrigger"}},
      {"failed with its reason",
       {},
       {response(200, R"({"state":"Failed","stateReason":"bootstrap not found"})")},
       1,
       created,
       e + "function web failed to become ready: bootstrap not found\n",
       {"POST CreateFunction", "GET GetFunction"}},
      {"past a limit of one second",
       {"--wait-seconds", "1"},
       {response(200, pending)},
       1,
       created,
       e + "function web is not ready after 1 s (state Pending, last update InProgress) " + DASH +
           " see `fc info web`" + no_trigger,
       {"POST CreateFunction", "GET GetFunction"}},
      {"a limit of zero reads nothing more",
       {"--wait-seconds", "0"},
       {response(200, active)},
       1,
       created,
       e + "function web is not ready after 0 s (state Pending, last update InProgress) " + DASH +
           " see `fc info web`" + no_trigger,
       {"POST CreateFunction"}},
      {"an unreadable state",
       {},
       {response(200, R"({"state":"Pending","lastUpdateStatus":["Failed"]})")},
       1,
       created,
       e + "function web has an unreadable \"lastUpdateStatus\" (array, where a text is expected)\n",
       {"POST CreateFunction", "GET GetFunction"}},
      {"no wait", {"--no-wait"}, {response(200, active)}, 0, served, "", {"POST CreateFunction", "POST CreateTrigger"}},
      {"a reading that fails",
       {},
       {response(503, R"({"Code":"ServiceUnavailable"})")},
       1,
       created,
       e + R"(HTTP 503: {"Code":"ServiceUnavailable"})" + "\n",
       {"POST CreateFunction", "GET GetFunction"}},
  };
  for (const auto& c : cases) {
    Lifecycle l(std::vector<json>{create_function({response(200, pending)}), get_function("web", c.readings),
                                  create_trigger("web", {response(200, URL_ANSWER)})});
    std::vector<std::string> args = {"fc", "create", "web", "--zip", l.zip};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    // Standard error is no terminal here: no progress line.
    expect_run(l, args, c.name, c.status, c.out, c.err, c.actions);
  }
}

// An update waits the same way, on the UpdateFunction answer.
TEST(FcLifecycleE2e, UpdateWaitsForItsLastUpdate) {
  Lifecycle l(std::vector<json>{
      update_function("web", {response(200, R"({"state":"Active","lastUpdateStatus":"InProgress"})")}),
      get_function("web", {response(200, R"({"state":"Active","lastUpdateStatus":"Successful"})")}),
      get_trigger("web", {response(200, URL_ANSWER)})});
  auto r = l.run({"fc", "update", "web", "--memory", "256"});
  EXPECT_EQ(r.status, 0) << messages(r.err);
  EXPECT_EQ(r.out, "updated function web (lastModified ?)\nurl: " + URL + "\n");
  EXPECT_EQ(fc_runs::sent(l.cloud.requests()),
            (std::vector<std::string>{"PUT UpdateFunction", "GET GetFunction", "GET GetTrigger"}));
}

// A trigger step that fails leaves the function without a URL: the command
// fails and says how to repair it, unless the trigger exists already.
TEST(FcLifecycleE2e, CreateWhoseTriggerFails) {
  Lifecycle l(
      std::vector<json>{create_function({response(200, R"({"functionName":"web","runtime":"custom.debian10"})")}),
                        create_trigger("web", {response(500, R"({"Code":"InternalError"})")}),
                        get_trigger("web", {response(200, URL_ANSWER)})});
  auto r = l.run({"fc", "create", "web", "--zip", l.zip});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "created function web (custom.debian10)\n");
  EXPECT_EQ(messages(r.err),
            "velmo-alicloud: function web was created, but its HTTP trigger was not: HTTP 500: "
            "{\"Code\":\"InternalError\"} " +
                DASH + " run `fc update web \xE2\x80\xA6` to attach it\n");
  EXPECT_EQ(fc_runs::sent(l.cloud.requests()), (std::vector<std::string>{"POST CreateFunction", "POST CreateTrigger"}));
}

// After an update, a lookup answered "TriggerNotFound" attaches the trigger
// and looks again; any other failed lookup is only reported.
TEST(FcLifecycleE2e, UpdateRepairsAMissingTrigger) {
  const json not_found = response(404, R"({"Code":"TriggerNotFound","Message":"trigger 'http' does not exist"})");
  struct Case {
    std::string name;
    std::vector<json> lookups;
    std::vector<json> creations;
    int status;
    std::string out, err;
    std::vector<std::string> actions;
  };
  const std::string updated = "updated function web (lastModified ?)\n";
  const Case cases[] = {
      {"repaired",
       {not_found, response(200, URL_ANSWER)},
       {response(200, R"({"triggerName":"http"})")},
       0,
       updated + "attached anonymous HTTP trigger\nurl: " + URL + "\n",
       "",
       {"PUT UpdateFunction", "GET GetTrigger", "POST CreateTrigger", "GET GetTrigger"}},
      {"repair refused",
       {not_found},
       {response(403, R"({"Code":"AccessDenied"})")},
       1,
       updated,
       "velmo-alicloud: attaching the HTTP trigger of function web failed: HTTP 403: {\"Code\":\"AccessDenied\"}\n",
       {"PUT UpdateFunction", "GET GetTrigger", "POST CreateTrigger"}},
      {"another 404",
       {response(404, R"({"Code":"FunctionNotFound"})")},
       {},
       0,
       updated + "(url lookup failed: HTTP 404: {\"Code\":\"FunctionNotFound\"} " + DASH +
           " try `fc url web` in a moment)\n",
       "",
       {"PUT UpdateFunction", "GET GetTrigger"}},
      {"a trigger still settling",
       {response(200, R"({"httpTrigger":{}})")},
       {},
       0,
       updated + "(url lookup failed: trigger has no urlInternet " + DASH + " try `fc url web` in a moment)\n",
       "",
       {"PUT UpdateFunction", "GET GetTrigger"}},
  };
  for (const auto& c : cases) {
    Lifecycle l(std::vector<json>{update_function("web", {response(200, "{}")}), get_trigger("web", c.lookups),
                                  create_trigger("web", c.creations)});
    const auto reqs =
        expect_run(l, {"fc", "update", "web", "--memory", "128"}, c.name, c.status, c.out, c.err, c.actions);
    for (const auto& q : reqs) {
      if (q.header("x-acs-action") == "CreateTrigger") {
        EXPECT_EQ(q.body, TRIGGER_BODY);
      }
    }
  }
}

// The reading of the unchanged check is the function as it is: a failed
// function is not reported unchanged and served, and one on its way is
// waited for as after an update.
TEST(FcLifecycleE2e, UnchangedUpdateReportsTheFunctionAsItIs) {
  const std::string same = std::to_string(crc64_bitwise(ARCHIVE));
  const std::string checksum = R"("codeChecksum":")" + same + R"(")";
  const std::string unchanged = "function web unchanged (code checksum " + same + "), nothing sent\n";
  const std::string e = "velmo-alicloud: ";
  const std::string broken = " " + DASH + " its code is unchanged; fix the code, or pass --force to send it again\n";
  struct Case {
    std::string name;
    std::vector<std::string> readings;  // GetFunction answers
    std::vector<std::string> flags;
    int status;
    std::string out, err;
    std::vector<std::string> actions;
  };
  const Case cases[] = {
      {"failed state",
       {"{" + checksum + R"(,"state":"Failed","stateReason":"bootstrap exited 127"})"},
       {},
       1,
       "",
       e + "function web is in state Failed: bootstrap exited 127" + broken,
       {"GET GetFunction"}},
      {"failed last update, no wait asked",
       {"{" + checksum +
        R"(,"state":"Active","lastUpdateStatus":"Failed",)"
        R"("lastUpdateStatusReason":"port 9000 not listening"})"},
       {"--no-wait"},
       1,
       "",
       e + "function web is in state Failed: port 9000 not listening" + broken,
       {"GET GetFunction"}},
      {"an update in progress that fails",
       {"{" + checksum + R"(,"lastUpdateStatus":"InProgress"})", "{" + checksum + R"(,"lastUpdateStatus":"Failed"})"},
       {},
       1,
       "",
       e + "function web is in state Failed: no reason given" + broken,
       {"GET GetFunction", "GET GetFunction"}},
      {"pending, then active",
       {"{" + checksum + R"(,"state":"Pending"})", R"({"state":"Active"})"},
       {},
       0,
       unchanged + "url: " + URL + "\n",
       "",
       {"GET GetFunction", "GET GetFunction", "GET GetTrigger"}},
      {"pending, no wait asked",
       {"{" + checksum + R"(,"state":"Pending"})"},
       {"--no-wait"},
       0,
       unchanged + "url: " + URL + "\n",
       "",
       {"GET GetFunction", "GET GetTrigger"}},
      {"pending past the limit",
       {"{" + checksum + R"(,"state":"Pending"})"},
       {"--wait-seconds", "0"},
       1,
       unchanged,
       e + "function web is not ready after 0 s (state Pending, last update -) " + DASH + " see `fc info web`\n",
       {"GET GetFunction"}},
      {"a failed function given a setting",
       {"{" + checksum + R"(,"state":"Failed"})"},
       {"--memory", "1024"},
       0,
       "updated function web (lastModified ?)\nurl: " + URL + "\n",
       "",
       {"GET GetFunction", "PUT UpdateFunction", "GET GetTrigger"}},
      {"an unreadable state",
       {"{" + checksum + R"(,"state":7})"},
       {},
       1,
       "",
       e + "function web has an unreadable \"state\" (number, where a text is expected)\n",
       {"GET GetFunction"}},
      {"an unreadable last update",
       {"{" + checksum + R"(,"state":"Active","lastUpdateStatus":["Failed"]})"},
       {},
       1,
       "",
       e + "function web has an unreadable \"lastUpdateStatus\" (array, where a text is expected)\n",
       {"GET GetFunction"}},
  };
  for (const auto& c : cases) {
    std::vector<json> readings;
    for (const auto& text : c.readings) readings.push_back(response(200, text));
    Lifecycle l(std::vector<json>{get_function("web", readings), update_function("web", {response(200, "{}")}),
                                  get_trigger("web", {response(200, URL_ANSWER)})});
    std::vector<std::string> args = {"fc", "update", "web", "--zip", l.zip};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    expect_run(l, args, c.name, c.status, c.out, c.err, c.actions);
  }
}

// The service refuses an update while another is applied: the reading
// that says so is waited on before anything is sent. Where no reading is
// made, or no wait is wanted, the refusal says what it is and what to do.
TEST(FcLifecycleE2e, UpdateWaitsForAnUpdateInProgress) {
  const std::string updating = R"({"codeChecksum":"1","state":"Active","lastUpdateStatus":"InProgress"})";
  const std::string concurrent = R"({"Code":"ConcurrentUpdateError","Message":"function is being updated"})";
  const std::string refused =
      "velmo-alicloud: another update of function web is in progress (HTTP 409 "
      "ConcurrentUpdateError) " +
      DASH +
      " run this update again once it has finished (see "
      "`fc info web`)\n";
  const std::string updated = "updated function web (lastModified ?)\nurl: " + URL + "\n";
  struct Case {
    std::string name;
    std::vector<std::string> readings;
    json update;  // the UpdateFunction answer
    std::vector<std::string> flags;
    int status;
    std::string out, err;
    std::vector<std::string> actions;
  };
  const Case cases[] = {
      {"sent once the update in progress ends",
       {updating, R"({"codeChecksum":"1","lastUpdateStatus":"Successful"})"},
       response(200, "{}"),
       {},
       0,
       updated,
       "",
       {"GET GetFunction", "GET GetFunction", "PUT UpdateFunction", "GET GetTrigger"}},
      {"sent after one that failed",
       {updating, R"({"codeChecksum":"1","lastUpdateStatus":"Failed"})"},
       response(200, "{}"),
       {},
       0,
       updated,
       "",
       {"GET GetFunction", "GET GetFunction", "PUT UpdateFunction", "GET GetTrigger"}},
      {"the limit passed: nothing sent",
       {updating},
       response(200, "{}"),
       {"--wait-seconds", "1"},
       1,
       "",
       "velmo-alicloud: function web is still being updated after 1 s (state Active, last update InProgress), so "
       "nothing was sent " +
           DASH + " run this update again once it has finished (see `fc info web`)\n",
       {"GET GetFunction", "GET GetFunction"}},
      {"no wait asked: the refusal told plainly",
       {updating},
       response(409, concurrent),
       {"--no-wait"},
       1,
       "",
       refused,
       {"GET GetFunction", "PUT UpdateFunction"}},
      {"forced: no reading, the refusal told plainly",
       {updating},
       response(409, concurrent),
       {"--force"},
       1,
       "",
       refused,
       {"PUT UpdateFunction"}},
      {"another conflict reads as before",
       {R"({"codeChecksum":"1"})"},
       response(409, R"({"Code":"ResourceConflict"})"),
       {},
       1,
       "",
       "velmo-alicloud: HTTP 409: {\"Code\":\"ResourceConflict\"}\n",
       {"GET GetFunction", "PUT UpdateFunction"}},
  };
  for (const auto& c : cases) {
    std::vector<json> readings;
    for (const auto& text : c.readings) readings.push_back(response(200, text));
    Lifecycle l(std::vector<json>{get_function("web", readings), update_function("web", {c.update}),
                                  get_trigger("web", {response(200, URL_ANSWER)})});
    std::vector<std::string> args = {"fc", "update", "web", "--zip", l.zip};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    expect_run(l, args, c.name, c.status, c.out, c.err, c.actions);
  }
  // Settings and OSS code are sent without a reading: only the refusal is told.
  for (const std::vector<std::string>& flags :
       {std::vector<std::string>{"--memory", "256"}, std::vector<std::string>{"--oss", "b/o"}}) {
    Lifecycle l(std::vector<json>{get_function("web", {response(200, updating)}),
                                  update_function("web", {response(409, concurrent)})});
    std::vector<std::string> args = {"fc", "update", "web"};
    args.insert(args.end(), flags.begin(), flags.end());
    auto r = l.run(args);
    EXPECT_EQ(r.status, 1) << flags[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(messages(r.err), refused) << flags[0];
    EXPECT_EQ(fc_runs::sent(l.cloud.requests()), (std::vector<std::string>{"PUT UpdateFunction"})) << flags[0];
  }
}

// An update that keeps the start command checks the archive against the
// function's own: one that starts ./bootstrap needs it at the root, as
// create does, and learns so before anything is sent.
TEST(FcLifecycleE2e, UpdateChecksTheFunctionsStartCommand) {
  harness::TempDir work;
  const std::string bare = work.mkdir("bare");
  work.write("bare/server.js", "x");
  work.write("bare/app/bootstrap", "nested, not at the root");
  const std::string unrunnable = work.mkdir("unrunnable");
  ::chmod(work.write("unrunnable/bootstrap", "#!/bin/sh\n").c_str(), 0644);
  const std::string zip = work.write("bare.zip", zip_fixture::stored({{"server.js", "x"}, {"app/bootstrap", "y"}}));
  const std::string no_bootstrap = " has no bootstrap at its root " + DASH +
                                   " the function starts ./bootstrap, which must listen on --port (default 9000)\n";
  const std::string starts_bootstrap =
      R"({"codeChecksum":"1","customRuntimeConfig":{"command":["./bootstrap"],"port":9000}})";
  struct Case {
    std::string document;
    std::vector<std::string> code;
    int status;
    std::string err;
    std::vector<std::string> actions;
  };
  const std::vector<std::string> sent = {"GET GetFunction", "PUT UpdateFunction", "GET GetTrigger"};
  const Case cases[] = {
      {starts_bootstrap, {"--code", bare}, 2, "--code " + bare + no_bootstrap, {"GET GetFunction"}},
      {starts_bootstrap, {"--zip", zip}, 2, "--zip " + zip + no_bootstrap, {"GET GetFunction"}},
      {starts_bootstrap,
       {"--code", unrunnable},
       2,
       unrunnable + "/bootstrap is not executable " + DASH + " the function starts ./bootstrap: run chmod +x " +
           unrunnable + "/bootstrap\n",
       {"GET GetFunction"}},
      {R"({"customRuntimeConfig":{"command":["python3","server.py"],"port":9000}})",
       {"--code", unrunnable},
       0,
       "",
       sent},
      {R"({"customRuntimeConfig":{"command":["python3","server.py"],"port":9000}})", {"--code", bare}, 0, "", sent},
      {R"({"customRuntimeConfig":{"port":9000}})", {"--zip", zip}, 0, "", sent},
      {R"({"runtime":"python3.10"})", {"--code", bare}, 0, "", sent},
      // --force reads nothing, so nothing is checked.
      {starts_bootstrap, {"--zip", zip, "--force"}, 0, "", {"PUT UpdateFunction", "GET GetTrigger"}},
  };
  for (const auto& c : cases) {
    Lifecycle l(std::vector<json>{get_function("web", {response(200, c.document)}),
                                  update_function("web", {response(200, "{}")}),
                                  get_trigger("web", {response(200, URL_ANSWER)})});
    std::vector<std::string> args = {"fc", "update", "web"};
    args.insert(args.end(), c.code.begin(), c.code.end());
    auto r = l.run(args);
    const std::string name = c.document + " " + c.code[0];
    EXPECT_EQ(r.status, c.status) << name;
    EXPECT_EQ(r.out, c.status == 0 ? "updated function web (lastModified ?)\nurl: " + URL + "\n" : "") << name;
    EXPECT_EQ(messages(r.err), c.err) << name;
    EXPECT_EQ(fc_runs::sent(l.cloud.requests()), c.actions) << name;
  }
}

// A function that does not exist is named as such by update and url, and a
// missing trigger says how it is attached.
TEST(FcLifecycleE2e, UpdateAndUrlNameWhatIsMissing) {
  const json no_function = response(404, R"({"Code":"FunctionNotFound","Message":"function 'ghost' does not exist"})");
  const std::string missing = "velmo-alicloud: function ghost does not exist in ap-southeast-1";
  struct Case {
    std::vector<std::string> args;
    std::string err;
    std::vector<std::string> actions;
  };
  Lifecycle l(std::vector<json>{
      get_function("ghost", {no_function}), update_function("ghost", {no_function}),
      get_trigger("ghost", {no_function}),
      get_trigger("web", {response(404, R"({"Code":"TriggerNotFound","Message":"trigger 'http' does not exist"})")}),
      get_trigger("odd", {response(404, R"({"Code":"NotFound"})")})});
  const Case cases[] = {
      {{"fc", "update", "ghost", "--zip", l.zip}, missing + " " + DASH + " use fc create ghost\n", {"GET GetFunction"}},
      {{"fc", "update", "ghost", "--memory", "128"},
       missing + " " + DASH + " use fc create ghost\n",
       {"PUT UpdateFunction"}},
      {{"fc", "url", "ghost"}, missing + "\n", {"GET GetTrigger"}},
      {{"fc", "url", "web"},
       "velmo-alicloud: function web has no HTTP trigger " + DASH +
           " `fc update web \xE2\x80\xA6` attaches the HTTP trigger once the function is ready\n",
       {"GET GetTrigger"}},
      {{"fc", "url", "odd"}, "velmo-alicloud: HTTP 404: {\"Code\":\"NotFound\"}\n", {"GET GetTrigger"}},
  };
  fc_runs::Runs runs{l.cloud, {AK_SECRET, ENV_SECRET}};
  for (const auto& c : cases) EXPECT_EQ(fc_runs::sent(runs.run(c.args, c.err, 1, "", c.err)), c.actions) << c.err;
}

const std::string DOCUMENT =
    R"({"functionName":"web","runtime":"custom.debian10","state":"Active","lastUpdateStatus":"Failed",)"
    R"("lastUpdateStatusReason":"image too big","memorySize":512,"timeout":60,)"
    R"("customRuntimeConfig":{"command":["./bootstrap"],"port":9000},"codeSize":412,)"
    R"("codeChecksum":"2825179536350123","lastModifiedTime":"2026-12-01T08:15:27Z",)"
    R"("environmentVariables":{"API_TOKEN":")" +
    ENV_SECRET + R"(","MODE":"prod"}})";

TEST(FcLifecycleE2e, InfoShowsEnvironmentNamesOnly) {
  struct Case {
    std::vector<std::string> flags;
    json trigger;
    std::string out;
  };
  const Case cases[] = {
      {{},
       response(200, URL_ANSWER),
       "name           web\n"
       "runtime        custom.debian10\n"
       "state          Active\n"
       "last update    Failed (image too big)\n"
       "memory         512 MB\n"
       "timeout        60 s\n"
       "port           9000\n"
       "code size      412 bytes\n"
       "code checksum  2825179536350123\n"
       "last modified  2026-12-01T08:15:27Z\n"
       "environment    API_TOKEN, MODE\n"
       "url            " +
           URL +
           "\n"
           "url qualifier  (none)\nversions       (none)\naliases        (none)\n"},
      {{},
       response(404, R"({"Code":"TriggerNotFound"})"),
       "name           web\nruntime        custom.debian10\nstate          Active\n"
       "last update    Failed (image too big)\nmemory         512 MB\ntimeout        60 s\nport           9000\n"
       "code size      412 bytes\ncode checksum  2825179536350123\nlast modified  2026-12-01T08:15:27Z\n"
       "environment    API_TOKEN, MODE\nurl            (no HTTP trigger)\n"
       "url qualifier  (no HTTP trigger)\nversions       (none)\naliases        (none)\n"},
      {{"--json"},
       response(200, URL_ANSWER),
       R"({"functionName":"web","runtime":"custom.debian10","state":"Active","lastUpdateStatus":"Failed",)"
       R"("lastUpdateStatusReason":"image too big","memorySize":512,"timeout":60,)"
       R"("customRuntimeConfig":{"command":["./bootstrap"],"port":9000},"codeSize":412,)"
       R"("codeChecksum":"2825179536350123","lastModifiedTime":"2026-12-01T08:15:27Z",)"
       R"("environmentVariables":{"API_TOKEN":"[hidden]","MODE":"[hidden]"},"url":")" +
           URL + R"(","urlQualifier":null,"versions":[],"aliases":[]})" + "\n"},
      {{"--json"},
       response(404, R"({"Code":"TriggerNotFound"})"),
       R"({"functionName":"web","runtime":"custom.debian10","state":"Active","lastUpdateStatus":"Failed",)"
       R"("lastUpdateStatusReason":"image too big","memorySize":512,"timeout":60,)"
       R"("customRuntimeConfig":{"command":["./bootstrap"],"port":9000},"codeSize":412,)"
       R"("codeChecksum":"2825179536350123","lastModifiedTime":"2026-12-01T08:15:27Z",)"
       R"("environmentVariables":{"API_TOKEN":"[hidden]","MODE":"[hidden]"},"url":null,)"
       R"("urlQualifier":null,"versions":[],"aliases":[]})"
       "\n"},
  };
  for (const auto& c : cases) {
    Lifecycle l(std::vector<json>{get_function("web", {response(200, DOCUMENT)}), get_trigger("web", {c.trigger}),
                                  no_versions("web"), no_aliases("web")});
    std::vector<std::string> args = {"fc", "info", "web"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = l.run(args);
    EXPECT_EQ(r.status, 0) << messages(r.err);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(messages(r.err), "");
    EXPECT_EQ(r.out.find("prod"), std::string::npos);
    auto reqs = l.cloud.requests();
    EXPECT_EQ(fc_runs::sent(reqs), (std::vector<std::string>{"GET GetFunction", "GET GetTrigger",
                                                             "GET ListFunctionVersions", "GET ListAliases"}));
    expect_signed(reqs);
  }
}

// Whatever shape the environment member has, no value of it is printed by
// any listing or reading: an object keeps its names, any other shape but
// null is replaced whole.
TEST(FcLifecycleE2e, EnvironmentValuesStayHiddenInEveryShape) {
  struct Case {
    std::string member;    // the answer's environmentVariables
    std::string hidden;    // what --json prints in its place
    std::string text_row;  // fc info's environment row
  };
  const Case cases[] = {
      {R"({"API_TOKEN":")" + ENV_SECRET + R"(","MODE":"prod"})", R"({"API_TOKEN":"[hidden]","MODE":"[hidden]"})",
       "API_TOKEN, MODE"},
      {R"("API_TOKEN=)" + ENV_SECRET + R"(;MODE=prod")", R"("[hidden]")", "[hidden]"},
      {R"([{"key":"API_TOKEN","value":")" + ENV_SECRET + R"("},"prod"])", R"("[hidden]")", "[hidden]"},
      {R"(42)", R"("[hidden]")", "[hidden]"},
      {"null", "null", "(none)"},
      {"{}", "{}", "(none)"},
  };
  for (const auto& c : cases) {
    const std::string function = R"({"functionName":"web","runtime":"custom","environmentVariables":)" + c.member + "}";
    const std::string shown = R"({"functionName":"web","runtime":"custom","environmentVariables":)" + c.hidden + "}";
    Lifecycle l(std::vector<json>{get_function("web", {response(200, function)}),
                                  get_trigger("web", {response(200, URL_ANSWER)}), no_versions("web"),
                                  no_aliases("web"),
                                  fc_route("GET", "/2023-03-30/functions", "ListFunctions",
                                           {response(200, R"({"functions":[)" + function + "]}")})});
    auto info = l.run({"fc", "info", "web", "--json"});
    EXPECT_EQ(info.status, 0) << messages(info.err);
    EXPECT_EQ(info.out, shown.substr(0, shown.size() - 1) + R"(,"url":")" + URL +
                            R"(","urlQualifier":null,"versions":[],)"
                            R"("aliases":[]})" +
                            "\n")
        << c.member;
    auto text = l.run({"fc", "info", "web"});
    EXPECT_EQ(text.status, 0) << messages(text.err);
    EXPECT_NE(text.out.find("\nenvironment    " + c.text_row + "\n"), std::string::npos) << c.member << text.out;
    auto list = l.run({"fc", "list", "--json"});
    EXPECT_EQ(list.status, 0) << messages(list.err);
    EXPECT_EQ(list.out, R"({"functions":[)" + shown + "]}\n") << c.member;
    auto listing = l.run({"fc", "list"});
    EXPECT_EQ(listing.status, 0) << messages(listing.err);
    for (const auto* r : {&info, &text, &list, &listing}) {
      EXPECT_EQ(r->out.find("prod"), std::string::npos) << c.member << r->out;
      EXPECT_EQ(messages(r->err), "");
    }
  }
}

// Triggers go first (every page of them), then the function.
TEST(FcLifecycleE2e, DeleteRemovesTriggersThenTheFunction) {
  struct Case {
    std::vector<json> pages;
    std::string out;
    std::vector<std::string> targets;  // after the identity lookup
  };
  const std::string base = "/2023-03-30/functions/web";
  const Case cases[] = {
      {{response(200, R"({"triggers":[{"triggerName":"http"},{"triggerName":"timer-1"}],"nextToken":"p2"})"),
        response(200, R"({"triggers":[{"triggerName":"oss_events"}]})")},
       "deleted function web (3 trigger(s))\n",
       {"GET " + base + "/triggers", "GET " + base + "/triggers?nextToken=p2", "DELETE " + base + "/triggers/http",
        "DELETE " + base + "/triggers/timer-1", "DELETE " + base + "/triggers/oss_events", "DELETE " + base}},
      {{response(200, R"({"triggers":[]})")},
       "deleted function web (0 trigger(s))\n",
       {"GET " + base + "/triggers", "DELETE " + base}},
  };
  for (const auto& c : cases) {
    Lifecycle l(std::vector<json>{fc_route("GET", base + "/triggers", "ListTriggers", c.pages),
                                  fc_route("DELETE", "", "DeleteTrigger", {response(204, "")}),
                                  fc_route("DELETE", base, "DeleteFunction", {response(204, "")})});
    auto r = l.run({"fc", "delete", "web"});
    EXPECT_EQ(r.status, 0) << messages(r.err);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(messages(r.err), "");
    auto reqs = l.cloud.requests();
    EXPECT_EQ(fc_runs::sent(reqs, fc_runs::Named::Target), c.targets);
    expect_signed(reqs);
  }
}

// A listing whose token comes back would go round for ever: it stops with
// the loop named, and nothing is deleted.
TEST(FcLifecycleE2e, DeleteStopsAtARepeatedToken) {
  const std::string base = "/2023-03-30/functions/web";
  Lifecycle l(std::vector<json>{fc_route("GET", base + "/triggers", "ListTriggers",
                                         {response(200, R"({"triggers":[{"triggerName":"http"}],"nextToken":"p2"})"),
                                          response(200, R"({"triggers":[{"triggerName":"timer"}],"nextToken":"p3"})"),
                                          response(200, R"({"triggers":[],"nextToken":"p2"})")}),
                                fc_route("DELETE", "", "DeleteTrigger", {response(204, "")}),
                                fc_route("DELETE", base, "DeleteFunction", {response(204, "")})});
  auto r = l.run({"fc", "delete", "web"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(messages(r.err), "velmo-alicloud: ListTriggers page 3 repeats the earlier nextToken \"p2\"\n");
  EXPECT_EQ(fc_runs::sent(l.cloud.requests(), fc_runs::Named::Target),
            (std::vector<std::string>{"GET " + base + "/triggers", "GET " + base + "/triggers?nextToken=p2",
                                      "GET " + base + "/triggers?nextToken=p3"}));
}

TEST(FcLifecycleE2e, MissingFunctionIsNamed) {
  const json not_found = response(404, R"({"Code":"FunctionNotFound","Message":"function 'ghost' does not exist"})");
  Lifecycle l(std::vector<json>{fc_route("GET", "/2023-03-30/functions/ghost/triggers", "ListTriggers", {not_found}),
                                get_function("ghost", {not_found}),
                                fc_route("GET", "/2023-03-30/functions/odd/triggers", "ListTriggers",
                                         {response(200, R"({"triggers":[{"triggerName":"../web"}]})")})});
  struct Case {
    std::string command, name, err;
  };
  const Case cases[] = {
      {"delete", "ghost", "velmo-alicloud: function ghost does not exist in ap-southeast-1\n"},
      {"info", "ghost", "velmo-alicloud: function ghost does not exist in ap-southeast-1\n"},
      {"delete", "odd", "velmo-alicloud: ListTriggers answered a trigger without a plain name: \"../web\"\n"},
  };
  for (const auto& c : cases) {
    auto r = l.run({"fc", c.command, c.name});
    EXPECT_EQ(r.status, 1) << c.command;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(messages(r.err), c.err);
  }
  for (const auto& q : l.cloud.requests()) EXPECT_NE(q.method, "DELETE") << q.target;
}

}  // namespace
