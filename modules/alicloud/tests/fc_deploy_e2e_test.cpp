// `fc deploy` and the settings it shares with create and update, against
// the mock: the path the function's reading decides, the runtime, the log
// the function writes to, and the alias its HTTP trigger serves.
#include <gtest/gtest.h>

#include <algorithm>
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
const std::string TRIGGER_CONFIG =
    R"("triggerConfig":"{\"authType\":\"anonymous\",\"methods\":[\"GET\",\"POST\",\"PUT\",\"DELETE\",\"HEAD\",)"
    R"(\"OPTIONS\"],\"disableURLInternet\":false}")";
const std::string DASH = "\xE2\x80\x94";
const std::string E = "velmo-alicloud: ";
const std::string ARCHIVE = zip_fixture::with_bootstrap("#!/bin/sh\nexec ./server\n");
const std::string BASE = "/2023-03-30/functions";

json route(const std::string& method, const std::string& path, const std::string& action, std::vector<json> answers) {
  return fc_route(method, path, action, std::move(answers));
}
json get_function(std::vector<json> answers) { return route("GET", BASE + "/web", "GetFunction", std::move(answers)); }
json create_function(std::vector<json> answers) { return route("POST", BASE, "CreateFunction", std::move(answers)); }
json update_function(std::vector<json> answers) {
  return route("PUT", BASE + "/web", "UpdateFunction", std::move(answers));
}
json create_trigger(std::vector<json> answers) {
  return route("POST", BASE + "/web/triggers", "CreateTrigger", std::move(answers));
}
json get_trigger(std::vector<json> answers) {
  return route("GET", BASE + "/web/triggers/http", "GetTrigger", std::move(answers));
}
json update_trigger(std::vector<json> answers) {
  return route("PUT", BASE + "/web/triggers/http", "UpdateTrigger", std::move(answers));
}
json get_alias(std::vector<json> answers) {
  return route("GET", BASE + "/web/aliases/prod", "GetAlias", std::move(answers));
}
const json NO_FUNCTION = response(404, R"({"Code":"FunctionNotFound","Message":"function 'web' does not exist"})");

using zip_fixture::crc64_bitwise;

// One mock with the identity lookup and `routes`, and the archive on disk.
struct Deploy {
  harness::TempDir work;
  std::string zip = work.write("app.zip", ARCHIVE);
  Cloud cloud;
  fc_runs::Runs runs{cloud};

  explicit Deploy(std::vector<json> routes) : cloud(with_sts(std::move(routes)), {"sts.test.localhost", fc_host()}) {}
  static std::vector<json> with_sts(std::vector<json> routes) {
    routes.insert(routes.begin(), sts_route());
    return routes;
  }
  // The requests of one run, after the identity lookup, checked as Runs does.
  std::vector<harness::Recorded> run(const std::vector<std::string>& args, const std::string& label, int status,
                                     const std::string& out, const std::string& err,
                                     const std::vector<std::string>& actions) {
    auto reqs = runs.run(args, label, status, out, err);
    EXPECT_EQ(fc_runs::sent(reqs), actions) << label;
    return reqs;
  }
};

// The body of the request of that action, "" when none was sent.
std::string body_of(const std::vector<harness::Recorded>& reqs, const std::string& action) {
  for (const auto& r : reqs) {
    if (r.header("x-acs-action").value_or("") == action) return r.body;
  }
  return "";
}

// The reading decides: a function that does not exist is created as fc
// create would, one that exists is updated as fc update would, and one that
// runs this archive already is sent nothing and the command succeeds.
TEST(FcDeployE2e, TheReadingDecidesBetweenCreateAndUpdate) {
  const std::string same = std::to_string(crc64_bitwise(ARCHIVE));
  const std::string code = R"("code":{"zipFile":")" + harness::b64encode(ARCHIVE) + R"("})";
  struct Case {
    std::string label;
    json reading;
    std::vector<std::string> flags;
    std::string out;
    std::vector<std::string> actions;
    std::string deploy_body;  // of CreateFunction or UpdateFunction, "" when none is sent
  };
  const Case cases[] = {
      {"absent",
       NO_FUNCTION,
       {"--memory", "256"},
       "created function web (custom.debian10)\nattached anonymous HTTP trigger\nurl: " + URL + "\n",
       {"GET GetFunction", "POST CreateFunction", "POST CreateTrigger"},
       R"({"functionName":"web","runtime":"custom.debian10","handler":"index.handler",)" + code +
           R"(,"memorySize":256,"timeout":120,"internetAccess":true,"environmentVariables":{},)"
           R"("customRuntimeConfig":{"command":["./bootstrap"],"port":9000}})"},
      {"present, other code",
       response(200, R"({"codeChecksum":"1","state":"Active"})"),
       {"--memory", "256"},
       "updated function web (lastModified 2026-01-02T03:04:05Z)\nurl: " + URL + "\n",
       {"GET GetFunction", "PUT UpdateFunction", "GET GetTrigger"},
       "{" + code + R"(,"memorySize":256})"},
      {"present, same code",
       response(200, R"({"codeChecksum":")" + same + R"(","state":"Active"})"),
       {},
       "function web unchanged (code checksum " + same + "), nothing sent\nurl: " + URL + "\n",
       {"GET GetFunction", "GET GetTrigger"},
       ""},
      // --oss and --force make no comparison, but the reading still decides.
      {"present, OSS code",
       response(200, R"({"codeChecksum":")" + same + R"("})"),
       {"--oss", "bucket/app.zip"},
       "updated function web (lastModified 2026-01-02T03:04:05Z)\nurl: " + URL + "\n",
       {"GET GetFunction", "PUT UpdateFunction", "GET GetTrigger"},
       R"({"code":{"ossBucketName":"bucket","ossObjectName":"app.zip"}})"},
      {"present, forced",
       response(200, R"({"codeChecksum":")" + same + R"("})"),
       {"--force"},
       "updated function web (lastModified 2026-01-02T03:04:05Z)\nurl: " + URL + "\n",
       {"GET GetFunction", "PUT UpdateFunction", "GET GetTrigger"},
       "{" + code + "}"},
  };
  for (const auto& c : cases) {
    Deploy d(
        std::vector<json>{get_function({c.reading}),
                          create_function({response(200, R"({"functionName":"web","runtime":"custom.debian10"})")}),
                          create_trigger({response(200, URL_ANSWER)}),
                          update_function({response(200, R"({"lastModifiedTime":"2026-01-02T03:04:05Z"})")}),
                          get_trigger({response(200, URL_ANSWER)})});
    std::vector<std::string> args = {"fc", "deploy", "web"};
    if (std::find(c.flags.begin(), c.flags.end(), "--oss") == c.flags.end()) args.insert(args.end(), {"--zip", d.zip});
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto reqs = d.run(args, c.label, 0, c.out, "", c.actions);
    const std::string sent = body_of(reqs, "CreateFunction") + body_of(reqs, "UpdateFunction");
    EXPECT_EQ(sent, c.deploy_body) << c.label;
  }
}

// A reading that fails otherwise ends the deploy with that failure; a new
// function must start its ./bootstrap, which the update of one that does
// not start it would not ask for.
TEST(FcDeployE2e, OnlyAMissingFunctionIsCreated) {
  Deploy denied(std::vector<json>{get_function({response(403, R"({"Code":"AccessDenied","Message":"denied"})")})});
  auto reqs = denied.runs.run({"fc", "deploy", "web", "--zip", denied.zip}, "denied", 1, "",
                              E + "HTTP 403: {\"Code\":\"AccessDenied\",\"Message\":\"denied\"}\n");
  EXPECT_EQ(fc_runs::sent(reqs), std::vector<std::string>{"GET GetFunction"});

  const std::string no_bootstrap = zip_fixture::stored({{"server", "x", 0100755}});
  Deploy missing(std::vector<json>{get_function({NO_FUNCTION})});
  const std::string zip = missing.work.write("bare.zip", no_bootstrap);
  reqs = missing.runs.run({"fc", "deploy", "web", "--zip", zip}, "no bootstrap", 2, "",
                          "--zip " + zip + " has no bootstrap at its root " + DASH +
                              " the function starts ./bootstrap, which must listen on --port (default 9000)\n");
  EXPECT_EQ(fc_runs::sent(reqs), std::vector<std::string>{"GET GetFunction"});
}

// The runtime is one of the custom images: sent on create (Debian 10 when
// not given), kept by an update unless given; anything else is a usage
// fault listing them, before anything is read or sent.
TEST(FcDeployE2e, RuntimeIsOneOfTheCustomImages) {
  Deploy d(std::vector<json>{get_function({NO_FUNCTION}),
                             create_function({response(200, R"({"runtime":"custom.debian12"})")}),
                             create_trigger({response(200, URL_ANSWER)}), update_function({response(200, "{}")}),
                             get_trigger({response(200, URL_ANSWER)})});
  const std::string wants =
      "--runtime wants custom.debian10, custom.debian11, custom.debian12 or custom, got \"python3.10\"\n";
  for (const char* command : {"create", "update", "deploy"}) {
    d.run({"fc", command, "web", "--zip", d.zip, "--runtime", "python3.10"}, command, 2, "", wants, {});
  }
  auto reqs = d.run({"fc", "deploy", "web", "--zip", d.zip, "--runtime", "custom.debian12", "--no-wait"}, "create", 0,
                    "created function web (custom.debian12)\nattached anonymous HTTP trigger\nurl: " + URL + "\n", "",
                    {"GET GetFunction", "POST CreateFunction", "POST CreateTrigger"});
  EXPECT_TRUE(body_of(reqs, "CreateFunction").starts_with(R"({"functionName":"web","runtime":"custom.debian12",)"));
  reqs =
      d.run({"fc", "update", "web", "--runtime", "custom"}, "update, runtime given", 0,
            "updated function web (lastModified ?)\nurl: " + URL + "\n", "", {"PUT UpdateFunction", "GET GetTrigger"});
  EXPECT_EQ(body_of(reqs, "UpdateFunction"), R"({"runtime":"custom"})");
  reqs = d.run({"fc", "update", "web", "--zip", d.zip, "--force", "--runtime", "custom.debian11"},
               "update with code, runtime given", 0, "updated function web (lastModified ?)\nurl: " + URL + "\n", "",
               {"PUT UpdateFunction", "GET GetTrigger"});
  EXPECT_TRUE(body_of(reqs, "UpdateFunction").starts_with(R"({"runtime":"custom.debian11","code":{"zipFile":")"));
  reqs =
      d.run({"fc", "update", "web", "--memory", "128"}, "update, runtime kept", 0,
            "updated function web (lastModified ?)\nurl: " + URL + "\n", "", {"PUT UpdateFunction", "GET GetTrigger"});
  EXPECT_EQ(body_of(reqs, "UpdateFunction"), R"({"memorySize":128})");
}

// --log sets the function's log with request metrics on; a project or
// store the service does not find is told as such, and a name the log
// service would refuse is a usage fault before anything is sent.
TEST(FcDeployE2e, LogNamesAnExistingProjectAndStore) {
  const std::string log = R"("logConfig":{"project":"web-logs","logstore":"fc_out","enableRequestMetrics":true})";
  Deploy d(std::vector<json>{create_function({response(200, R"({"runtime":"custom.debian10"})")}),
                             create_trigger({response(200, URL_ANSWER)}), update_function({response(200, "{}")}),
                             get_trigger({response(200, URL_ANSWER)})});
  auto reqs = d.run({"fc", "create", "web", "--zip", d.zip, "--log", "web-logs/fc_out"}, "create", 0,
                    "created function web (custom.debian10)\nattached anonymous HTTP trigger\nurl: " + URL + "\n", "",
                    {"POST CreateFunction", "POST CreateTrigger"});
  EXPECT_TRUE(body_of(reqs, "CreateFunction").ends_with(R"("port":9000},)" + log + "}"));
  reqs =
      d.run({"fc", "update", "web", "--log", "web-logs/fc_out"}, "update", 0,
            "updated function web (lastModified ?)\nurl: " + URL + "\n", "", {"PUT UpdateFunction", "GET GetTrigger"});
  EXPECT_EQ(body_of(reqs, "UpdateFunction"), "{" + log + "}");

  const std::string another = " first, or name another with --log PROJECT/LOGSTORE\n";
  const std::pair<std::string, std::string> missing[] = {
      {"project 'web-logs' does not exist.", E +
                                                 "log project web-logs does not exist in ap-southeast-1 (HTTP 400 "
                                                 "InvalidArgument) " +
                                                 DASH + " create it and its logstore fc_out in Simple Log Service" +
                                                 another},
      {"logstore 'fc_out' does not exist.", E +
                                                "logstore fc_out does not exist in log project web-logs (HTTP 400 "
                                                "InvalidArgument) " +
                                                DASH + " create it in Simple Log Service" + another},
      // Any other refusal is told as the service gave it.
      {"memorySize is invalid", E + "HTTP 400: {\"Code\":\"InvalidArgument\",\"Message\":\"memorySize is invalid\"}\n"},
  };
  for (const auto& [message, err] : missing) {
    Deploy refused(std::vector<json>{
        update_function({response(400, R"({"Code":"InvalidArgument","Message":")" + message + R"("})")})});
    refused.run({"fc", "update", "web", "--log", "web-logs/fc_out"}, message, 1, "", err, {"PUT UpdateFunction"});
  }

  const std::pair<std::string, std::string> faults[] = {
      {"web-logs", "--log wants PROJECT/LOGSTORE, got \"web-logs\"\n"},
      {"web-logs/", "--log wants PROJECT/LOGSTORE, got \"web-logs/\"\n"},
      {"Web-Logs/fc_out",
       "--log: log project \"Web-Logs\" is not valid: use 3 to 63 lower-case letters, digits and \"-\", beginning "
       "and ending with a letter or digit\n"},
      {"web_logs/fc_out",
       "--log: log project \"web_logs\" is not valid: use 3 to 63 lower-case letters, digits and \"-\", beginning "
       "and ending with a letter or digit\n"},
      {"web-logs/fc/out",
       "--log: logstore \"fc/out\" is not valid: use 3 to 63 lower-case letters, digits, \"-\" and \"_\", beginning "
       "and ending with a letter or digit\n"},
      {"web-logs/_out",
       "--log: logstore \"_out\" is not valid: use 3 to 63 lower-case letters, digits, \"-\" and \"_\", beginning "
       "and ending with a letter or digit\n"},
  };
  for (const auto& [word, err] : faults) {
    for (const char* command : {"create", "update", "deploy"}) {
      d.run({"fc", command, "web", "--zip", d.zip, "--log", word}, word, 2, "", err, {});
    }
  }
}

// --qualifier points the HTTP trigger at an alias that exists, checked
// before anything changes; a trigger serving it already is left alone,
// and one attached anew serves it from the start.
TEST(FcDeployE2e, QualifierPointsTheTriggerAtAnExistingAlias) {
  const json alias = response(200, R"({"aliasName":"prod","versionId":"3"})");
  const json serving_latest = response(200, R"({"triggerName":"http","qualifier":"LATEST","httpTrigger":)"
                                            R"({"urlInternet":")" +
                                                URL + R"("}})");
  const json serving_prod = response(200, R"({"triggerName":"http","qualifier":"prod","httpTrigger":)"
                                          R"({"urlInternet":")" +
                                              URL + R"("}})");
  const json no_trigger = response(404, R"({"Code":"TriggerNotFound","Message":"trigger 'http' does not exist"})");
  const std::string updated = "updated function web (lastModified ?)\n";
  const std::string pointed = "pointed the HTTP trigger at alias prod\n";
  struct Case {
    std::string label;
    std::vector<std::string> words;
    std::vector<json> triggers;  // the GetTrigger answers, in turn
    std::string out;
    std::vector<std::string> actions;
  };
  const Case cases[] = {
      {"code and alias",
       {"--zip", "ZIP"},
       {serving_latest},
       updated + pointed + "url: " + URL + "\n",
       {"GET GetFunction", "GET GetAlias", "PUT UpdateFunction", "GET GetTrigger", "PUT UpdateTrigger"}},
      {"serving it already",
       {"--memory", "256"},
       {serving_prod},
       updated + "url: " + URL + "\n",
       {"GET GetAlias", "PUT UpdateFunction", "GET GetTrigger"}},
      {"the alias alone",
       {},
       {serving_latest},
       pointed + "url: " + URL + "\n",
       {"GET GetAlias", "GET GetTrigger", "PUT UpdateTrigger"}},
      {"no trigger yet",
       {},
       {no_trigger, serving_prod},
       "attached anonymous HTTP trigger, serving alias prod\nurl: " + URL + "\n",
       {"GET GetAlias", "GET GetTrigger", "POST CreateTrigger", "GET GetTrigger"}},
  };
  for (const char* command : {"update", "deploy"}) {
    for (const auto& c : cases) {
      const std::string label = std::string(command) + ", " + c.label;
      const bool deploy = std::string(command) == "deploy";
      if (deploy && c.words.empty()) continue;  // a deploy always names its code
      Deploy d(std::vector<json>{get_function({response(200, R"({"codeChecksum":"1"})")}), get_alias({alias}),
                                 update_function({response(200, "{}")}), get_trigger(c.triggers),
                                 update_trigger({response(200, R"({"triggerName":"http","qualifier":"prod"})")}),
                                 create_trigger({response(200, R"({"triggerName":"http"})")})});
      std::vector<std::string> args = {"fc", command, "web", "--qualifier", "prod"};
      for (const auto& w : c.words) args.push_back(w == "ZIP" ? d.zip : w);
      if (deploy && std::find(c.words.begin(), c.words.end(), "ZIP") == c.words.end())
        args.insert(args.end(), {"--oss", "bucket/app.zip"});
      // A deploy reads the function first, whatever its code.
      std::vector<std::string> actions = c.actions;
      if (deploy && actions.front() != "GET GetFunction") {
        actions.insert(actions.begin(), "GET GetFunction");
      }
      auto reqs = d.run(args, label, 0, c.out, "", actions);
      if (!body_of(reqs, "UpdateTrigger").empty()) {
        EXPECT_EQ(body_of(reqs, "UpdateTrigger"), R"({"qualifier":"prod"})") << label;
      }
      if (!body_of(reqs, "CreateTrigger").empty()) {
        EXPECT_EQ(body_of(reqs, "CreateTrigger"),
                  R"({"triggerName":"http","triggerType":"http",)" + TRIGGER_CONFIG + R"(,"qualifier":"prod"})")
            << label;
      }
    }
  }
}

// An alias that does not exist ends the command before the function is
// changed, naming the command that makes it; a new function has none, so
// create refuses the flag and a deploy that would create stops at the
// reading; an alias name the service would refuse is a usage fault.
TEST(FcDeployE2e, QualifierNamesAnAliasThatExists) {
  const json no_alias = response(404, R"({"Code":"AliasNotFound","Message":"alias 'prod' does not exist"})");
  const std::string no_alias_err = E + "function web has no alias prod (HTTP 404 AliasNotFound) " + DASH +
                                   " make it with `fc alias web prod VERSION` (a version from `fc publish web`), then "
                                   "deploy again\n";
  Deploy d(std::vector<json>{get_function({response(200, R"({"codeChecksum":"1"})")}), get_alias({no_alias}),
                             update_function({response(200, "{}")}), get_trigger({response(200, URL_ANSWER)})});
  d.run({"fc", "update", "web", "--zip", d.zip, "--qualifier", "prod"}, "update", 1, "", no_alias_err,
        {"GET GetFunction", "GET GetAlias"});
  d.run({"fc", "update", "web", "--qualifier", "prod"}, "update, alias alone", 1, "", no_alias_err, {"GET GetAlias"});
  d.run({"fc", "deploy", "web", "--zip", d.zip, "--qualifier", "prod", "--force"}, "deploy", 1, "", no_alias_err,
        {"GET GetFunction", "GET GetAlias"});

  Deploy absent(std::vector<json>{get_function({NO_FUNCTION}), get_alias({NO_FUNCTION})});
  absent.run({"fc", "deploy", "web", "--zip", absent.zip, "--qualifier", "prod"}, "deploy of a new function", 1, "",
             E + "function web does not exist in ap-southeast-1, so it has no alias prod yet " + DASH +
                 " deploy it without --qualifier, then make the alias with fc publish and fc alias\n",
             {"GET GetFunction"});
  absent.run({"fc", "update", "web", "--qualifier", "prod"}, "update of a missing function", 1, "",
             E + "function web does not exist in ap-southeast-1 " + DASH + " use fc create web\n", {"GET GetAlias"});

  absent.run({"fc", "create", "web", "--zip", absent.zip, "--qualifier", "prod"}, "create", 2, "",
             "fc create takes no --qualifier: a new function has no alias yet " + DASH +
                 " create it, make an alias with fc publish and fc alias, then point the trigger at it with fc update "
                 "web --qualifier prod\n",
             {});
  for (const char* command : {"update", "deploy"}) {
    absent.run({"fc", command, "web", "--zip", absent.zip, "--qualifier", "../prod"}, command, 2, "",
               "alias name \"../prod\" is not valid: use 1 to 128 letters, digits, \"_\" and \"-\", not beginning "
               "with a digit or \"-\", and not LATEST\n",
               {});
  }
}

// A deploy's dry run sends nothing: it shows the reading, then what is
// sent when the function does not exist and when it does.
TEST(FcDeployE2e, DryRunShowsTheReadingAndBothPaths) {
  Deploy d(std::vector<json>{});
  const std::string host = "https://<account id>.ap-southeast-1.fc." + d.cloud.domain();
  auto r = d.cloud.run(
      {"fc", "deploy", "web", "--zip", d.zip, "--runtime", "custom.debian12", "--qualifier", "prod", "--dry-run"});
  EXPECT_EQ(r.status, 0) << messages(r.err);
  harness::expect_no_secret(r, {AK_SECRET});
  // The requests and the headings, in their order.
  std::vector<std::string> shown;
  for (std::size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = r.out.substr(at, end - at);
    if (line.starts_with("  action ") || line.starts_with("  body: ")) {
      shown.push_back(line);
    } else if (!line.starts_with("  signed headers")) {
      shown.push_back(line.starts_with(host) || line.find(" " + host) != std::string::npos
                          ? line.substr(0, line.find(' ')) + " " + line.substr(line.find(host) + host.size())
                          : line);
    }
  }
  const std::vector<std::string> want = {
      "dry run: profile dev (AK), region ap-southeast-1 " + DASH + " nothing is sent",
      "POST https://sts." + d.cloud.domain() + "/",
      "  action GetCallerIdentity, version 2015-04-01",
      "GET /2023-03-30/functions/web",
      "  action GetFunction, version 2023-03-30",
      "when function web does not exist (GetFunction answers 404 FunctionNotFound), as fc create:",
      "  nothing more is sent: function web does not exist in ap-southeast-1, so it has no alias prod yet " + DASH +
          " deploy it without --qualifier, then make the alias with fc publish and fc alias",
      "when it exists, as fc update:",
      "GET /2023-03-30/functions/web/aliases/prod",
      "  action GetAlias, version 2023-03-30",
      "PUT /2023-03-30/functions/web",
      "  action UpdateFunction, version 2023-03-30",
      "  body: {\"runtime\":\"custom.debian12\",\"code\":{\"zipFile\":\"<zip: " + std::to_string(ARCHIVE.size()) +
          " bytes>\"}}",
      "GET /2023-03-30/functions/web/triggers/http",
      "  action GetTrigger, version 2023-03-30",
      "PUT /2023-03-30/functions/web/triggers/http",
      "  action UpdateTrigger, version 2023-03-30",
      "  body: {\"qualifier\":\"prod\"}",
  };
  EXPECT_EQ(shown, want);

  // Without an alias, the create path is create's own.
  r = d.cloud.run({"fc", "deploy", "web", "--zip", d.zip, "--dry-run"});
  EXPECT_EQ(r.status, 0) << messages(r.err);
  const std::string create_path =
      "when function web does not exist (GetFunction answers 404 FunctionNotFound), as fc create:\nPOST " + host +
      "/2023-03-30/functions\n  action CreateFunction, version 2023-03-30\n";
  EXPECT_NE(r.out.find(create_path), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nPOST " + host + "/2023-03-30/functions/web/triggers\n"), std::string::npos) << r.out;
  EXPECT_TRUE(d.cloud.requests().empty());
}

}  // namespace
