// Function Compute: listing, URL lookup and deployment against the mock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <unistd.h>

#include "control_plane.hpp"
#include "fc_runs.hpp"
#include "zip_fixture.hpp"

namespace {

using namespace control_plane;
using harness::response;

json trigger_route(const std::string& name, std::vector<json> responses) {
  return fc_route("GET", "/2023-03-30/functions/" + name + "/triggers/http", "GetTrigger", std::move(responses));
}

const std::string URL_ANSWER =
    R"({"triggerName":"http","httpTrigger":{"urlInternet":"https://web-abc.ap-southeast-1.fcapp.run","urlIntranet":"x"}})";

TEST(FcE2e, ListPrintsOneLinePerFunction) {
  const std::string answer = R"({"functions":[
    {"functionName":"web","runtime":"custom.debian10","memorySize":512,"createdTime":"2024-05-01T10:00:00Z"},
    {"functionName":"bare","runtime":"python3.10","createdTime":"2024-05-02T00:00:00Z"},
    {"functionName":"a-function-with-a-rather-long-name","runtime":"custom","memorySize":128,"createdTime":"t"}
  ],"nextToken":""})";
  Cloud cloud({sts_route(), fc_route("GET", "/2023-03-30/functions", "ListFunctions", {response(200, answer)})},
              {"sts.test.localhost", fc_host()});
  auto r = cloud.run({"fc", "list"});
  EXPECT_EQ(r.status, 0) << messages(r.err);
  EXPECT_EQ(r.out,
            "web                          custom.debian10       512 MB  created 2024-05-01T10:00:00Z\n"
            "bare                         python3.10                MB  created 2024-05-02T00:00:00Z\n"
            "a-function-with-a-rather-long-name custom                128 MB  created t\n");
  EXPECT_EQ(messages(r.err), "");
  auto reqs = cloud.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].header("x-acs-action"), "GetCallerIdentity");
  EXPECT_EQ(reqs[1].method, "GET");
  EXPECT_EQ(reqs[1].target, "/2023-03-30/functions");
  EXPECT_EQ(reqs[1].body, "");
  EXPECT_EQ(header_names(reqs[1]), SIGNED_NAMES);
  expect_signed(reqs);
  expect_no_secret(r);
}

// Each page's token is sent back, encoded, on the next request, and the
// lines of all pages are printed together once the last one has arrived.
TEST(FcE2e, ListFollowsTheTokenAcrossThreePages) {
  const std::vector<json> pages = {
      response(200, R"({"functions":[{"functionName":"a","runtime":"r1","memorySize":128,"createdTime":"t1"},)"
                    R"({"functionName":"b","runtime":"r2","createdTime":"t2"}],"nextToken":"MTIzNCNhYmM="})"),
      response(200, R"({"functions":[],"nextToken":"next/page+2 é"})"),
      response(200, R"({"functions":[{"functionName":"c","runtime":"r3","memorySize":64,"createdTime":"t3"}]})"),
  };
  Cloud cloud({sts_route(), fc_route("GET", "/2023-03-30/functions", "ListFunctions", pages)},
              {"sts.test.localhost", fc_host()});
  auto r = cloud.run({"fc", "list"});
  EXPECT_EQ(r.status, 0) << messages(r.err);
  EXPECT_EQ(r.out,
            "a                            r1                    128 MB  created t1\n"
            "b                            r2                        MB  created t2\n"
            "c                            r3                     64 MB  created t3\n");
  EXPECT_EQ(messages(r.err), "");
  auto reqs = cloud.requests();
  ASSERT_EQ(reqs.size(), 4u);
  const std::vector<std::string> targets = {"/2023-03-30/functions", "/2023-03-30/functions?nextToken=MTIzNCNhYmM%3D",
                                            "/2023-03-30/functions?nextToken=next%2Fpage%2B2%20%C3%A9"};
  for (std::size_t i = 0; i < targets.size(); ++i) {
    EXPECT_EQ(reqs[i + 1].method, "GET");
    EXPECT_EQ(reqs[i + 1].target, targets[i]);
    EXPECT_EQ(reqs[i + 1].header("x-acs-action"), "ListFunctions");
    EXPECT_EQ(reqs[i + 1].body, "");
  }
  expect_signed(reqs);
  expect_no_secret(r);
}

// A listing that cannot be completed prints none of it.
TEST(FcE2e, ListThatCannotFinishPrintsNothing) {
  struct Case {
    std::vector<json> pages;
    std::string err;
    std::size_t requests;
  };
  const std::string one = R"({"functions":[{"functionName":"a"}],)";
  const Case cases[] = {
      {{response(200, one + R"("nextToken":"t1"})"), response(200, one + R"("nextToken":"t2"})"),
        response(200, one + R"("nextToken":"t1"})")},
       "velmo-alicloud: ListFunctions page 3 repeats the earlier nextToken \"t1\"\n",
       4},
      {{response(200, one + R"("nextToken":"t1"})"), response(503, R"({"Code":"ServiceUnavailable"})")},
       "velmo-alicloud: HTTP 503: {\"Code\":\"ServiceUnavailable\"}\n",
       3},
  };
  for (const auto& c : cases) {
    Cloud cloud({sts_route(), fc_route("GET", "/2023-03-30/functions", "ListFunctions", c.pages)},
                {"sts.test.localhost", fc_host()});
    auto r = cloud.run({"fc", "list"});
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(messages(r.err), c.err);
    auto reqs = cloud.requests();
    EXPECT_EQ(reqs.size(), c.requests) << c.err;
    expect_signed(reqs);
    expect_no_secret(r);
  }
}

TEST(FcE2e, ListWithoutFunctions) {
  for (const char* answer : {R"({"functions":[]})", R"({"RequestId":"x"})", ""}) {
    Cloud cloud({sts_route(),
                 fc_route("GET", "/2023-03-30/functions", "ListFunctions", {response(200, answer)}, "eu-central-1")},
                {"sts.test.localhost", fc_host("eu-central-1")});
    auto r = cloud.run({"fc", "list", "--region", "eu-central-1"});
    EXPECT_EQ(r.status, 0) << messages(r.err);
    EXPECT_EQ(r.out, "(no functions in eu-central-1)\n");
    expect_signed(cloud.requests());
  }
}

TEST(FcE2e, UrlOfAFunction) {
  json trigger = fc_route("GET", "/2023-03-30/functions/hello/triggers/http", "GetTrigger", {response(200, URL_ANSWER)},
                          "us-west-1");
  Cloud cloud({sts_route(), trigger}, {"sts.test.localhost", fc_host("us-west-1")});
  auto r = cloud.run({"fc", "url", "--region", "us-west-1", "hello"});
  EXPECT_EQ(r.status, 0) << messages(r.err);
  EXPECT_EQ(r.out, "https://web-abc.ap-southeast-1.fcapp.run\n");
  auto reqs = cloud.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].target, "/2023-03-30/functions/hello/triggers/http");
  EXPECT_EQ(reqs[1].header("x-acs-version"), "2023-03-30");
  expect_signed(reqs);
  expect_no_secret(r);
}

TEST(FcE2e, UrlFailures) {
  Cloud cloud({sts_route(), trigger_route("nourl", {response(200, R"({"httpTrigger":{"urlInternet":null}})")}),
               trigger_route("gone", {response(404, R"({"Code":"TriggerNotFound"})")})},
              {"sts.test.localhost", fc_host()});
  struct Case {
    std::string name, err;
  };
  const Case cases[] = {
      {"nourl", "velmo-alicloud: trigger has no urlInternet\n"},
      {"gone",
       "velmo-alicloud: function gone has no HTTP trigger \xE2\x80\x94 `fc update gone \xE2\x80\xA6` attaches the "
       "HTTP trigger once the function is ready\n"},
  };
  for (const auto& c : cases) {
    auto r = cloud.run({"fc", "url", c.name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(messages(r.err), c.err);
    expect_no_secret(r);
  }
  expect_signed(cloud.requests());
}

// Usage and archive faults come before the profile store is read (there is
// none here) and before anything is sent.
TEST(FcE2e, UsageAndArchiveFaultsComeFirst) {
  harness::TempDir work;
  const std::string dir = work.mkdir("a-directory");
  const std::string unreadable = work.write("locked.zip", "PK");
  work.chmod("locked.zip", 0);
  Cloud cloud({}, {}, "");
  const std::string create_usage =
      "usage: velmo alicloud fc create <name> --zip FILE|--code DIR|--oss BUCKET/OBJECT [--via-oss BUCKET[/PREFIX]] "
      "[--port N] [--memory N] "
      "[--timeout N] [--env K=V]\xE2\x80\xA6 [--env-from NAME]\xE2\x80\xA6 [--wait-seconds N] [--no-wait] [--account "
      "A] "
      "[--profile P] [--region R] [--dry-run] [--runtime custom.debian10|custom.debian11|custom.debian12|custom] "
      "[--log PROJECT/LOGSTORE] [--qualifier ALIAS]\n";
  const std::string update_usage =
      "usage: velmo alicloud fc update <name> [--zip FILE|--code DIR|--oss BUCKET/OBJECT] [--via-oss BUCKET[/PREFIX]] "
      "[--force] [--port N] "
      "[--memory N] [--timeout N] [--env K=V]\xE2\x80\xA6 [--env-from NAME]\xE2\x80\xA6 [--wait-seconds N] [--no-wait] "
      "[--account A] [--profile P] [--region R] [--dry-run] [--runtime "
      "custom.debian10|custom.debian11|custom.debian12|custom] [--log PROJECT/LOGSTORE] [--qualifier ALIAS]\n";
  const std::string fc_usage =
      "usage: velmo alicloud fc <list|create|update|url|info|delete|deploy|invoke|publish|versions|alias|aliases|logs> "
      "\xE2\x80\xA6\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::string e = "velmo-alicloud: ";
  std::vector<Case> cases = {
      {{"fc"}, 2, fc_usage},
      {{"fc", "LIST"}, 2, fc_usage},
      {{"fc", "lists"},
       2,
       "unknown fc command 'lists' \xE2\x80\x94 did you mean list? fc takes list, url, create, update, info, delete, "
       "deploy, invoke, publish, versions, alias, aliases, logs\n"},
      {{"fc", "--region", "r", "list"}, 2, fc_usage},
      {{"fc", "url"}, 2, "usage: velmo alicloud fc url <name> [--account A] [--profile P] [--region R]\n"},
      {{"fc", "url", "--region", "r"},
       2,
       "usage: velmo alicloud fc url <name> [--account A] [--profile P] [--region R]\n"},
      {{"fc", "create"}, 2, create_usage},
      {{"fc", "create", "--zip", "x.zip"}, 2, create_usage},
      {{"fc", "update", "--env-from", "X"}, 2, update_usage},
      {{"fc", "create", "web", "--zip"}, 2, "--zip needs a value\n"},
      {{"fc", "create", "web", "--zip", "--port", "80"}, 2, "--zip needs a value\n"},
      {{"fc", "update", "web"},
       2,
       "fc update needs --zip FILE, --code DIR, --oss BUCKET/OBJECT or a setting to change\n"},
      {{"fc", "create", "web", "--zip", work.file("missing.zip")},
       1,
       e + "reading " + work.file("missing.zip") + ": No such file or directory (os error 2)\n"},
      {{"fc", "update", "web", "--zip", dir}, 1, e + "reading " + dir + ": Is a directory (os error 21)\n"},
      // A name must stay one segment of the request path.
      {{"fc", "create", "../other", "--zip", "x"},
       2,
       "function name \"../other\" is not valid: use 1 to 64 letters, digits, \"_\" and \"-\", not beginning with a "
       "digit or \"-\"\n"},
      {{"fc", "url", "a?b"},
       2,
       "function name \"a?b\" is not valid: use 1 to 64 letters, digits, \"_\" and \"-\", not beginning with a digit "
       "or \"-\"\n"},
      // Past the usage checks, the missing profile store is the first fault.
      {{"fc", "list"},
       1,
       e + "reading " + cloud.home.file(".aliyun/config.json") +
           ": No such file or directory (os error 2) \xE2\x80\x94 run \"aliyun configure\", or set "
           "ALIBABA_CLOUD_ACCESS_KEY_ID and ALIBABA_CLOUD_ACCESS_KEY_SECRET\n"},
  };
  if (::geteuid() != 0) {  // root reads any file
    cases.push_back({{"fc", "create", "web", "--zip", unreadable},
                     1,
                     e + "reading " + unreadable + ": Permission denied (os error 13)\n"});
  }
  for (const auto& c : cases) {
    auto r = cloud.run(c.args);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_TRUE(cloud.requests().empty());
}

// A file that is not a zip archive, or not a whole one, is a usage fault,
// told from its first bytes and its end records before the profile store
// is read (there is none here) and before anything is sent; so is an
// archive without the bootstrap that a request setting the start command
// (create, and update with --port) would start. Anything else passes on to
// the credentials.
TEST(FcE2e, ArchivesThatCannotServeAreRefusedFirst) {
  harness::TempDir work;
  Cloud cloud({}, {}, "");
  const std::string no_profile_store =
      "velmo-alicloud: reading " + cloud.home.file(".aliyun/config.json") +
      ": No such file or directory (os error 2) \xE2\x80\x94 run \"aliyun configure\", or set "
      "ALIBABA_CLOUD_ACCESS_KEY_ID and ALIBABA_CLOUD_ACCESS_KEY_SECRET\n";
  enum Verdict { Passes, NotZip, Incomplete, NoBootstrap };
  const std::string whole = zip_fixture::stored({{"bootstrap", "#!/bin/sh\nexec ./server\n"}, {"server", "binary"}});
  const std::string without = zip_fixture::stored({{"server.js", "console.log(1)"}, {"app/bootstrap", "x"}});
  struct Case {
    std::string file;
    std::string bytes;
    Verdict create, update, update_port;
  };
  const Case cases[] = {
      {"app.tar.gz", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8), NotZip, NotZip, NotZip},
      {"empty.zip", "", NotZip, NotZip, NotZip},
      {"short.zip", "PK", NotZip, NotZip, NotZip},
      {"three.zip", std::string("PK\x03", 3), NotZip, NotZip, NotZip},
      {"central.zip", std::string("PK\x01\x02", 4) + std::string(42, '\0'), NotZip, NotZip, NotZip},
      {"text.zip", "PK\\x03\\x04 written out as text\n", NotZip, NotZip, NotZip},
      {"late.zip", std::string(" PK\x03\x04", 5), NotZip, NotZip, NotZip},
      {"entry.zip", std::string("PK\x03\x04", 4), Incomplete, Incomplete, Incomplete},
      {"first-100-bytes.zip", whole.substr(0, 100), Incomplete, Incomplete, Incomplete},
      {"last-byte-missing.zip", whole.substr(0, whole.size() - 1), Incomplete, Incomplete, Incomplete},
      {"app.zip", whole, Passes, Passes, Passes},
      {"no-bootstrap.zip", without, NoBootstrap, Passes, NoBootstrap},
      {"nothing-in-it.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'), NoBootstrap, Passes, NoBootstrap},
  };
  for (const auto& c : cases) {
    const std::string zip = work.write(c.file, c.bytes);
    const std::pair<std::vector<std::string>, Verdict> runs[] = {
        {{"fc", "create", "web", "--zip", zip}, c.create},
        {{"fc", "update", "web", "--zip", zip}, c.update},
        {{"fc", "update", "web", "--zip", zip, "--port", "8080"}, c.update_port},
    };
    for (const auto& [args, verdict] : runs) {
      SCOPED_TRACE(args[1] + " " + c.file + (args.size() > 5 ? " --port" : ""));
      const std::string errs[] = {
          no_profile_store,
          "--zip " + zip + " is not a zip archive\n",
          "--zip " + zip + " is not a complete zip archive\n",
          "--zip " + zip +
              " has no bootstrap at its root \xE2\x80\x94 the function starts ./bootstrap, which must listen on "
              "--port (default 9000)\n",
      };
      auto r = cloud.run(args);
      EXPECT_EQ(r.status, verdict == Passes ? 1 : 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, errs[verdict]);
      expect_no_secret(r);
    }
  }
  // Standard input is checked the same way.
  const std::pair<std::string, std::string> piped[] = {
      {"#!/bin/sh\n", "--zip /dev/stdin is not a zip archive\n"},
      {whole.substr(0, whole.size() - 30), "--zip /dev/stdin is not a complete zip archive\n"},
  };
  for (const auto& [bytes, err] : piped) {
    auto r = harness::run_tool({"fc", "create", "web", "--zip", "/dev/stdin"}, cloud.env, bytes);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, err);
  }
  EXPECT_TRUE(cloud.requests().empty());
}

// Archives as the usual tools write them pass the checks: Info-ZIP's
// `zip -r` and Python's zipfile (deflated; and with zip64 end records).
TEST(FcE2e, ArchivesOfTheUsualToolsPass) {
  harness::TempDir work;
  work.write("src/bootstrap", "#!/bin/sh\nexec node server.js\n");
  work.chmod("src/bootstrap", 0755);
  work.write("src/server.js", "require('http').createServer((q, s) => s.end('hi')).listen(9000)\n");
  Cloud cloud({}, {}, "");
  const std::string python = VELMO_PYTHON;
  struct Case {
    std::string file;
    std::string program;
    std::vector<std::string> args;
  };
  const std::string zipped_by_python =
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, allowZip64=True) as z:\n"
      "    z.write(sys.argv[2] + '/bootstrap', 'bootstrap')\n"
      "    z.write(sys.argv[2] + '/server.js', 'server.js')\n"
      "    z.writestr(zipfile.ZipInfo('empty/'), '')\n"
      "    z.comment = b'made by zipfile'\n";
  // More entries than the plain end record can count.
  const std::string zip64 =
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
      "    for i in range(65536): z.writestr('static/%05d.txt' % i, '')\n"
      "    i = zipfile.ZipInfo('bootstrap')\n"
      "    i.external_attr = 0o100755 << 16\n"
      "    with z.open(i, 'w', force_zip64=True) as f:\n"
      "        f.write(open(sys.argv[2] + '/bootstrap', 'rb').read())\n";
  const Case cases[] = {
      {"info-zip.zip",
       "/bin/sh",
       {"-c", "cd \"$1\" && zip -qr \"$2\" bootstrap server.js", "sh", work.file("src"), work.file("info-zip.zip")}},
      {"python.zip", python, {"-c", zipped_by_python, work.file("python.zip"), work.file("src")}},
      {"python-zip64.zip", python, {"-c", zip64, work.file("python-zip64.zip"), work.file("src")}},
  };
  for (const auto& c : cases) {
    if (c.program == "/bin/sh" && ::access("/usr/bin/zip", X_OK) != 0) {
      ADD_FAILURE() << "needs Info-ZIP's zip (scripts/install-deps)";
      continue;
    }
    auto made = harness::run_program(c.program, c.args, cloud.env);
    ASSERT_EQ(made.status, 0) << made.err;
    for (const char* command : {"create", "update"}) {
      auto r = cloud.run({"fc", command, "web", "--zip", work.file(c.file), "--port", "9000"});
      EXPECT_EQ(r.status, 1) << c.file;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.rfind("velmo-alicloud: reading " + cloud.home.file(".aliyun/config.json"), 0), 0u)
          << c.file << ": " << r.err;
    }
  }
  EXPECT_TRUE(cloud.requests().empty());
}

struct Deployment {
  Cloud cloud;
  harness::TempDir work;
  std::string zip_bytes =
      zip_fixture::with_bootstrap(std::string("#!/bin/sh\n\x00\xFF\xFE\x01 bytes all the same", 33));
  std::string zip;

  explicit Deployment(std::vector<json> routes)
      : cloud(with_sts(std::move(routes)), {"sts.test.localhost", fc_host()}) {
    zip = work.write("app.zip", zip_bytes);
  }
  static std::vector<json> with_sts(std::vector<json> routes) {
    routes.insert(routes.begin(), sts_route());
    return routes;
  }
};

TEST(FcE2e, CreateSendsTheThreeRequestsByteForByte) {
  Deployment d(std::vector<json>{
      fc_route("POST", "/2023-03-30/functions", "CreateFunction",
               {response(200, R"({"functionName":"web","runtime":"custom.debian10","memorySize":1024})")}),
      fc_route("POST", "/2023-03-30/functions/web/triggers", "CreateTrigger",
               {response(200, R"({"triggerName":"http"})")}),
      trigger_route("web", {response(200, URL_ANSWER)})});
  const std::string from_env = "  s3cret value from env ";
  harness::set(d.cloud.env, "APP_TOKEN", from_env);
  auto r = d.cloud.run({"fc", "create", "web", "--zip", d.zip, "--port", "+8080", "--memory", "1024", "--timeout", "60",
                        "--env", "A=1", "--env", "B=x=y", "--env", "A=3", "--env-from", "APP_TOKEN"});
  EXPECT_EQ(r.status, 0) << messages(r.err);
  EXPECT_EQ(r.out,
            "created function web (custom.debian10)\n"
            "attached anonymous HTTP trigger\n"
            "url: https://web-abc.ap-southeast-1.fcapp.run\n");
  EXPECT_EQ(messages(r.err), "");
  auto reqs = d.cloud.requests();
  ASSERT_EQ(reqs.size(), 4u);
  const auto& create = reqs[1];
  EXPECT_EQ(create.method, "POST");
  EXPECT_EQ(create.target, "/2023-03-30/functions");
  EXPECT_EQ(create.body,
            R"({"functionName":"web","runtime":"custom.debian10","handler":"index.handler","code":{"zipFile":")" +
                harness::b64encode(d.zip_bytes) +
                R"("},"memorySize":1024,"timeout":60,"internetAccess":true,)"
                R"("environmentVariables":{"A":"3","B":"x=y","APP_TOKEN":"  s3cret value from env "},)"
                R"("customRuntimeConfig":{"command":["./bootstrap"],"port":8080}})");
  EXPECT_EQ(header_names(create), with_content_type());
  EXPECT_EQ(create.header("Content-Type"), "application/json");
  const auto& trigger = reqs[2];
  EXPECT_EQ(trigger.method, "POST");
  EXPECT_EQ(trigger.target, "/2023-03-30/functions/web/triggers");
  EXPECT_EQ(
      trigger.body,
      R"({"triggerName":"http","triggerType":"http","triggerConfig":"{\"authType\":\"anonymous\",)"
      R"(\"methods\":[\"GET\",\"POST\",\"PUT\",\"DELETE\",\"HEAD\",\"OPTIONS\"],\"disableURLInternet\":false}"})");
  EXPECT_EQ(reqs[3].method, "GET");
  EXPECT_EQ(reqs[3].target, "/2023-03-30/functions/web/triggers/http");
  expect_signed(reqs);
  harness::expect_no_secret(r, {AK_SECRET, "s3cret value from env"});
}

TEST(FcE2e, CreateDefaultsAndLaterStepsOnlyReport) {
  Deployment d(std::vector<json>{
      fc_route("POST", "/2023-03-30/functions", "CreateFunction", {response(200, R"({"functionName":7})")}),
      fc_route("POST", "/2023-03-30/functions/web/triggers", "CreateTrigger",
               {response(409, R"({"Code":"TriggerAlreadyExist"})")}),
      trigger_route("web", {response(200, R"({"httpTrigger":{}})")})});
  auto r = d.cloud.run({"fc", "create", "web", "--zip", d.zip});
  EXPECT_EQ(r.status, 0) << messages(r.err);
  EXPECT_EQ(r.out,
            "created function web (?)\n"
            "trigger step failed (function exists): HTTP 409: {\"Code\":\"TriggerAlreadyExist\"}\n"
            "(url lookup failed: trigger has no urlInternet \xE2\x80\x94 try `fc url web` in a moment)\n");
  EXPECT_EQ(messages(r.err), "");
  auto reqs = d.cloud.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[1].body,
            R"({"functionName":"web","runtime":"custom.debian10","handler":"index.handler","code":{"zipFile":")" +
                harness::b64encode(d.zip_bytes) +
                R"("},"memorySize":512,"timeout":120,"internetAccess":true,"environmentVariables":{},)"
                R"("customRuntimeConfig":{"command":["./bootstrap"],"port":9000}})");
  expect_signed(reqs);
  expect_no_secret(r);
}

TEST(FcE2e, CreateFailuresPrintNothing) {
  Deployment d(std::vector<json>{fc_route("POST", "/2023-03-30/functions", "CreateFunction",
                                          {response(400, R"({"Code":"FunctionAlreadyExists"})")})});
  harness::set(d.cloud.env, "BLANK", " \t ");
  harness::set(d.cloud.env, "EMPTY", "");
  struct Case {
    std::vector<std::string> flags;
    int status;
    std::string err;
    std::size_t requests;  // the environment's words are checked before the identity lookup
  };
  const Case cases[] = {
      {{}, 1, "velmo-alicloud: HTTP 400: {\"Code\":\"FunctionAlreadyExists\"}\n", 2},
      {{"--env", "A=1", "--env", "NOEQUALS"}, 2, "--env wants K=V, got \"NOEQUALS\"\n", 0},
      {{"--env-from", "UNSET_VARIABLE"},
       1,
       "velmo-alicloud: --env-from \"UNSET_VARIABLE\": not set in this environment\n",
       0},
      // Set but empty, or only white space: said as such, not as unset.
      {{"--env-from", "EMPTY"}, 1, "velmo-alicloud: --env-from \"EMPTY\": is empty in this environment\n", 0},
      {{"--env-from", "BLANK"},
       1,
       "velmo-alicloud: --env-from \"BLANK\": holds only white space in this environment\n",
       0},
  };
  fc_runs::Runs runs{d.cloud};
  for (const auto& c : cases) {
    std::vector<std::string> args = {"fc", "create", "web", "--zip", d.zip};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    EXPECT_EQ(runs.run(args, c.err, c.status, "", c.err).size(), c.requests) << c.err;
  }
}

// A function that exists already is answered with a conflict; the error
// says how to deploy over it. Other refusals, and an update's conflict, read
// as before.
TEST(FcE2e, CreateOfAnExistingFunctionPointsToUpdate) {
  const std::string exists = R"({"Code":"FunctionAlreadyExists","Message":"function 'web' already exists"})";
  Deployment d(std::vector<json>{
      fc_route("POST", "/2023-03-30/functions", "CreateFunction", {response(409, exists)}),
      fc_route("PUT", "/2023-03-30/functions/web", "UpdateFunction", {response(409, R"({"Code":"ConcurrentUpdate"})")}),
      fc_route("GET", "/2023-03-30/functions/web", "GetFunction", {response(200, R"({"functionName":"web"})")})});
  struct Case {
    std::string command;
    std::string err;
    std::size_t requests;  // the identity, an update's reading of the function, then the one refused
  };
  const Case cases[] = {
      {"create", "velmo-alicloud: HTTP 409: " + exists + " \xE2\x80\x94 use `fc update web`\n", 2},
      {"update", "velmo-alicloud: HTTP 409: {\"Code\":\"ConcurrentUpdate\"}\n", 3},
  };
  fc_runs::Runs runs{d.cloud};
  for (const auto& c : cases) {
    EXPECT_EQ(runs.run({"fc", c.command, "web", "--zip", d.zip}, c.command, 1, "", c.err).size(), c.requests)
        << c.command;
  }
}

// An update sends the code and, of the settings, only those given: each one
// sent replaces the function's own, so one not asked for stays as it is
// (above all its environment, which may hold secrets).
TEST(FcE2e, UpdateBodyCarriesOnlyTheGivenSettings) {
  // The function answers without a code checksum, so the archive always goes.
  Deployment d(std::vector<json>{
      fc_route("PUT", "/2023-03-30/functions/web", "UpdateFunction", {response(200, R"({"functionName":"web"})")}),
      fc_route("GET", "/2023-03-30/functions/web", "GetFunction", {response(200, R"({"functionName":"web"})")}),
      trigger_route("web", {response(200, URL_ANSWER)})});
  harness::set(d.cloud.env, "APP_TOKEN", "s3cret-from-env");
  struct Case {
    std::vector<std::string> flags;
    std::string after_code;  // the body after {"code":{"zipFile":"…"}
  };
  const std::string runtime = R"("customRuntimeConfig":{"command":["./bootstrap"],"port":)";
  const Case cases[] = {
      {{}, "}"},
      {{"--memory", "1024"}, R"(,"memorySize":1024})"},
      {{"--memory", "0"}, R"(,"memorySize":0})"},
      {{"--timeout", "+60"}, R"(,"timeout":60})"},
      {{"--port", "8080"}, "," + runtime + "8080}}"},
      {{"--env", "A=1"}, R"(,"environmentVariables":{"A":"1"}})"},
      {{"--env-from", "APP_TOKEN"}, R"(,"environmentVariables":{"APP_TOKEN":"s3cret-from-env"}})"},
      {{"--env", "A=", "--env-from", "APP_TOKEN"},
       R"(,"environmentVariables":{"A":"","APP_TOKEN":"s3cret-from-env"}})"},
      // Every flag at once, in an order of their own: the keys keep theirs.
      {{"--env", "K=v", "--port", "80", "--timeout", "5", "--memory", "256"},
       R"(,"memorySize":256,"timeout":5,"environmentVariables":{"K":"v"},)" + runtime + "80}}"},
  };
  fc_runs::Runs runs{d.cloud, {AK_SECRET, "s3cret-from-env"}};
  for (const auto& c : cases) {
    std::vector<std::string> args = {"fc", "update", "web", "--zip", d.zip};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto reqs = runs.run(args, c.after_code, 0,
                         "updated function web (lastModified ?)\nurl: https://web-abc.ap-southeast-1.fcapp.run\n", "");
    ASSERT_EQ(reqs.size(), 4u) << c.after_code;
    EXPECT_EQ(reqs[1].header("x-acs-action"), "GetFunction");
    const auto& update = reqs[2];
    EXPECT_EQ(update.method, "PUT");
    EXPECT_EQ(update.target, "/2023-03-30/functions/web");
    EXPECT_EQ(update.body, R"({"code":{"zipFile":")" + harness::b64encode(d.zip_bytes) + R"("})" + c.after_code);
  }
}

// A number flag with anything but a number in range is a usage fault found
// before the archive is read (a missing one is not reported) and before any
// request, the identity lookup included; both deployments check alike.
TEST(FcE2e, MalformedNumbersAreUsageFaults) {
  Deployment d(std::vector<json>{});
  const std::string missing = d.work.file("missing.zip");
  struct Case {
    std::vector<std::string> flags;
    std::string err;
  };
  const std::string port = "--port wants a number from 0 to 65535, got ";
  const std::string memory = "--memory wants a number from 0 to 4294967295, got ";
  const std::string timeout = "--timeout wants a number from 0 to 4294967295, got ";
  const Case cases[] = {
      {{"--memory", "2048MB"}, memory + "\"2048MB\""},
      {{"--memory", ""}, memory + "\"\""},
      {{"--memory", "1.5"}, memory + "\"1.5\""},
      {{"--port", "abc"}, port + "\"abc\""},
      {{"--port", "-1"}, port + "\"-1\""},
      {{"--port", "70000"}, port + "\"70000\""},
      {{"--port", " 80"}, port + "\" 80\""},
      {{"--port", "++80"}, port + "\"++80\""},
      {{"--timeout", "4294967296"}, timeout + "\"4294967296\""},
      {{"--timeout", "99999999999999999999999"}, timeout + "\"99999999999999999999999\""},
      {{"--timeout", "1e3"}, timeout + "\"1e3\""},
      {{"--timeout", "\x1b[2J"}, timeout + "\"\\u{1b}[2J\""},
      // A flag left without its value is not taken as absent.
      {{"--timeout"}, "--timeout needs a value"},
      {{"--memory", "--port", "80"}, "--memory needs a value"},
      // Only a fault ahead of it in the checks goes first.
      {{"--port", "80", "--memory", "x", "--timeout", "y"}, memory + "\"x\""},
  };
  for (const char* command : {"create", "update"}) {
    for (const std::string& zip : {d.zip, missing}) {
      for (const auto& c : cases) {
        std::vector<std::string> args = {"fc", command, "web", "--zip", zip};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        auto r = d.cloud.run(args);
        EXPECT_EQ(r.status, 2) << command << " " << c.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err + "\n") << command;
        expect_no_secret(r);
      }
    }
  }
  EXPECT_TRUE(d.cloud.requests().empty());
}

TEST(FcE2e, UpdateReplacesCodeAndSettingsOnly) {
  Deployment d(std::vector<json>{
      fc_route("PUT", "/2023-03-30/functions/web", "UpdateFunction",
               {response(200, R"({"functionName":"web","lastModifiedTime":"2024-06-01T08:00:00Z"})")}),
      fc_route("GET", "/2023-03-30/functions/web", "GetFunction", {response(200, R"({"codeChecksum":"1"})")}),
      trigger_route("web", {response(200, URL_ANSWER)})});
  auto r = d.cloud.run({"fc", "update", "web", "--zip", d.zip, "--memory", "256", "--env", "K=v"});
  EXPECT_EQ(r.status, 0) << messages(r.err);
  EXPECT_EQ(r.out,
            "updated function web (lastModified 2024-06-01T08:00:00Z)\n"
            "url: https://web-abc.ap-southeast-1.fcapp.run\n");
  auto reqs = d.cloud.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[1].header("x-acs-action"), "GetFunction");
  EXPECT_EQ(reqs[2].method, "PUT");
  EXPECT_EQ(reqs[2].target, "/2023-03-30/functions/web");
  EXPECT_EQ(reqs[2].body, R"({"code":{"zipFile":")" + harness::b64encode(d.zip_bytes) +
                              R"("},"memorySize":256,"environmentVariables":{"K":"v"}})");
  EXPECT_EQ(reqs[3].header("x-acs-action"), "GetTrigger");
  expect_signed(reqs);
  expect_no_secret(r);
}

}  // namespace

namespace {

// An archive of one stored entry of noise (114 bytes of records around it).
std::string pseudo_random_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  for (std::size_t i = 0; i < size; i += 8) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    std::memcpy(&bytes[i], &state, std::min<std::size_t>(8, size - i));
  }
  return zip_fixture::stored({{"noise.bin", bytes}});
}

// The archive is read, encoded and sent a piece at a time, and hashed the
// same way beforehand; an archive of several pieces with a length that is no
// multiple of three arrives intact under a signature over the whole body.
TEST(FcE2e, ArchiveOfManyPiecesArrivesIntact) {
  const std::string bytes = pseudo_random_bytes((1u << 20) + 1);
  Cloud cloud(
      {sts_route(),
       fc_route("PUT", "/2023-03-30/functions/big", "UpdateFunction", {response(200, R"({"functionName":"big"})")}),
       fc_route("GET", "/2023-03-30/functions/big", "GetFunction", {response(200, R"({"codeChecksum":"1"})")}),
       fc_route("GET", "/2023-03-30/functions/big/triggers/http", "GetTrigger", {response(200, URL_ANSWER)})},
      {"sts.test.localhost", fc_host()});
  const std::string zip = cloud.home.write("big.zip", bytes);
  auto r = cloud.run({"fc", "update", "big", "--zip", zip});
  EXPECT_EQ(r.status, 0) << messages(r.err);
  EXPECT_EQ(r.out, "updated function big (lastModified ?)\nurl: https://web-abc.ap-southeast-1.fcapp.run\n");
  auto reqs = cloud.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[2].body, R"({"code":{"zipFile":")" + harness::b64encode(bytes) + R"("}})");
  expect_signed(reqs);
  expect_no_secret(r);
}

// A pipe cannot be read twice, so its archive is held while the body is
// hashed and sent; it arrives the same as a file's.
TEST(FcE2e, ArchiveFromAPipeArrivesIntact) {
  const std::string bytes = pseudo_random_bytes(300 * 1024 + 2);
  Cloud cloud(
      {sts_route(), fc_route("PUT", "/2023-03-30/functions/piped", "UpdateFunction", {response(200, "{}")}),
       fc_route("GET", "/2023-03-30/functions/piped", "GetFunction", {response(200, R"({"codeChecksum":"1"})")}),
       trigger_route("piped", {response(200, URL_ANSWER)})},
      {"sts.test.localhost", fc_host()});
  auto r = harness::run_tool({"fc", "update", "piped", "--zip", "/dev/stdin"}, cloud.env, bytes);
  EXPECT_EQ(r.status, 0) << messages(r.err);
  EXPECT_EQ(r.out, "updated function piped (lastModified ?)\nurl: https://web-abc.ap-southeast-1.fcapp.run\n");
  auto reqs = cloud.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_TRUE(reqs[2].body == R"({"code":{"zipFile":")" + harness::b64encode(bytes) + R"("}})");
  expect_signed(reqs);
  expect_no_secret(r);
}

// A deployment streams its archive: neither the archive nor its Base64 text
// is ever held whole, so a 48 MiB archive costs no more memory than a tiny
// one beyond a few buffers. The peak resident size, measured by
// /usr/bin/time when installed, is compared with the same deployment of a
// tiny archive, which accounts for the libraries and trust store. Sanitizers
// inflate and delay the release of memory, so their builds skip the bound.
TEST(FcE2e, LargeArchiveIsStreamed) {
#if defined(VELMO_ADDRESS_SANITIZER)
  GTEST_SKIP() << "memory is inflated under the address sanitizer";
#endif
  const std::string time_binary = "/usr/bin/time";
  if (::access(time_binary.c_str(), X_OK) != 0) GTEST_SKIP() << "needs " << time_binary;
  constexpr std::size_t SIZE = 48u << 20;
  Cloud cloud(
      {sts_route(),
       fc_route("PUT", "/2023-03-30/functions/big", "UpdateFunction", {response(200, R"({"functionName":"big"})")}),
       fc_route("GET", "/2023-03-30/functions/big", "GetFunction", {response(200, R"({"codeChecksum":"1"})")}),
       trigger_route("big", {response(200, URL_ANSWER)})},
      {"sts.test.localhost", fc_host()});
  auto env = cloud.env;
  harness::set(env, "VELMO_ALICLOUD_LOG", "off");
  auto peak_kib = [&](const std::string& name, const std::string& bytes) -> std::uint64_t {
    const std::string zip = cloud.home.write(name, bytes);
    auto r = harness::run_program(time_binary, {"-f", "peak-kib %M", VELMO_BINARY, "fc", "update", "big", "--zip", zip},
                                  env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "updated function big (lastModified ?)\nurl: https://web-abc.ap-southeast-1.fcapp.run\n");
    const auto at = r.err.rfind("peak-kib ");
    if (at == std::string::npos) {
      ADD_FAILURE() << r.err;
      return 0;
    }
    EXPECT_EQ(r.err.substr(0, at), "");
    expect_no_secret(r);
    return std::stoull(r.err.substr(at + 9));
  };
  const std::uint64_t baseline = peak_kib("tiny.zip", pseudo_random_bytes(1024));
  const std::uint64_t peak = peak_kib("big.zip", pseudo_random_bytes(SIZE));
  ASSERT_GT(baseline, 0u);
  EXPECT_LE(peak * 1024, SIZE / 2) << "peak " << peak << " KiB";
  EXPECT_LE((peak - std::min(peak, baseline)) * 1024, SIZE / 16)
      << "peak " << peak << " KiB, baseline " << baseline << " KiB";
  // The answer above came after the mock had read the announced length in
  // full; the bytes and signature of a body of many pieces are checked in
  // ArchiveOfManyPiecesArrivesIntact, without the cost of logging 64 MiB.
}

}  // namespace
