// `fc create`, `fc update` and `fc delete` print on a dry run the very
// requests they send on a real one: the same method, path, query, action
// and, where the dry run shows it, body. And a deployment's words are
// judged before its folder is touched.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "control_plane.hpp"
#include "fc_runs.hpp"
#include "zip_fixture.hpp"

namespace {

using namespace control_plane;
using harness::response;

const std::string URL_ANSWER = R"({"triggerName":"http","httpTrigger":{"urlInternet":"https://web.fcapp.run"}})";
const std::string BASE = "/2023-03-30/functions";

// One request as the dry run prints it or the mock received it.
struct Seen {
  std::string method;
  std::string target;  // path and query
  std::string action;
  std::optional<std::string> body;  // a dry run shows none for an empty body
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << s.method << " " << s.target << " " << s.action << " " << s.body.value_or("(no body)");
}

// The requests of a dry run's text: "METHOD URL", "  action A, version V",
// the signed header names and the body, if any. A request sent once for
// each listed item ("…/<trigger> (once for each trigger listed)") is
// spelled out for each of `items`.
std::vector<Seen> printed(const std::string& out, const std::vector<std::string>& items) {
  std::vector<Seen> all;
  std::size_t start = out.find('\n') + 1;  // after the header line
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    const std::string line = out.substr(start, end - start);
    start = end + 1;
    if (line.starts_with("  action ")) {
      all.back().action = line.substr(9, line.find(',') - 9);
    } else if (line.starts_with("  body: ")) {
      all.back().body = line.substr(8);
    } else if (!line.starts_with("  ")) {
      const std::size_t space = line.find(' ');
      const std::size_t path = line.find('/', line.find("://") + 3);
      all.push_back(Seen{line.substr(0, space), line.substr(path), "", std::nullopt});
    }
  }
  std::vector<Seen> out_steps;
  const std::string each = "/<trigger> (once for each trigger listed)";
  for (const auto& s : all) {
    if (!s.target.ends_with(each)) {
      out_steps.push_back(s);
      continue;
    }
    for (const auto& item : items) {
      Seen one = s;
      one.target = s.target.substr(0, s.target.size() - each.size()) + "/" + item;
      out_steps.push_back(one);
    }
  }
  return out_steps;
}

std::vector<Seen> received(const std::vector<harness::Recorded>& requests, const std::string& archive) {
  std::vector<Seen> out;
  for (const auto& r : requests) {
    std::optional<std::string> body;
    if (!r.body.empty()) {
      body = r.body;
      // The dry run shows the archive by its size.
      const std::string encoded = harness::b64encode(archive);
      const std::size_t at = body->find(encoded);
      if (!archive.empty() && at != std::string::npos) {
        body->replace(at, encoded.size(), "<zip: " + std::to_string(archive.size()) + " bytes>");
      }
    }
    out.push_back(Seen{r.method, r.target, r.header("x-acs-action").value_or("?"), body});
  }
  return out;
}

json route(const std::string& method, const std::string& path, const std::string& action, const std::string& answer) {
  return fc_route(method, path, action, {response(200, answer)});
}

TEST(FcStepsE2e, DryRunPrintsWhatTheRealRunSends) {
  harness::TempDir work;
  const std::string archive = zip_fixture::with_bootstrap();
  const std::string zip = work.write("app.zip", archive);
  struct Case {
    std::string label;
    std::vector<json> routes;
    std::vector<std::string> args;
    std::string archive;             // what the real run sends as the archive, if any
    std::vector<std::string> items;  // the triggers a listing names
    std::size_t steps;               // after the identity lookup
  };
  const std::vector<Case> cases = {
      {"create",
       {route("POST", BASE, "CreateFunction", R"({"functionName":"web","runtime":"custom.debian10"})"),
        route("POST", BASE + "/web/triggers", "CreateTrigger", R"({"triggerName":"http"})"),
        route("GET", BASE + "/web/triggers/http", "GetTrigger", URL_ANSWER)},
       {"fc", "create", "web", "--zip", zip, "--memory", "256", "--env", "A=1"},
       archive,
       {},
       3},
      {"update of the code",
       {route("GET", BASE + "/web", "GetFunction", R"({"codeChecksum":"1","state":"Active"})"),
        route("PUT", BASE + "/web", "UpdateFunction", R"({"state":"Active","lastUpdateStatus":"Successful"})"),
        route("GET", BASE + "/web/triggers/http", "GetTrigger", URL_ANSWER)},
       {"fc", "update", "web", "--zip", zip, "--timeout", "9"},
       archive,
       {},
       3},
      {"update of settings",
       {route("PUT", BASE + "/web", "UpdateFunction", R"({"state":"Active","lastUpdateStatus":"Successful"})"),
        route("GET", BASE + "/web/triggers/http", "GetTrigger", URL_ANSWER)},
       {"fc", "update", "web", "--timeout", "30", "--env", "MODE=prod", "--oss", "bucket/app.zip"},
       "",
       {},
       2},
      {"delete",
       {fc_route("GET", BASE + "/web/triggers", "ListTriggers",
                 {response(200, R"({"triggers":[{"triggerName":"http"}],"nextToken":"p2"})"),
                  response(200, R"({"triggers":[{"triggerName":"timer"}]})")}),
        fc_route("DELETE", "", "DeleteTrigger", {response(204, "")}),
        route("DELETE", BASE + "/web", "DeleteFunction", "")},
       {"fc", "delete", "web"},
       "",
       {"http", "timer"},
       5},
  };
  for (const auto& c : cases) {
    std::vector<json> routes = c.routes;
    routes.insert(routes.begin(), sts_route());
    Cloud cloud(routes, {"sts.test.localhost", fc_host()});
    fc_runs::Runs runs{cloud};

    std::vector<std::string> dry_args = c.args;
    dry_args.push_back("--dry-run");
    auto dry = cloud.run(dry_args);
    EXPECT_EQ(dry.status, 0) << c.label << ": " << messages(dry.err);
    harness::expect_no_secret(dry, {AK_SECRET});
    ASSERT_TRUE(cloud.requests().empty()) << c.label;

    auto real = cloud.run(c.args);
    EXPECT_EQ(real.status, 0) << c.label << ": " << messages(real.err);
    harness::expect_no_secret(real, {AK_SECRET});
    const auto sent = cloud.requests();
    expect_signed(sent);
    const auto expected = printed(dry.out, c.items);
    const auto got = received(sent, c.archive);
    // The listing's later pages carry the token the answer gave: the dry
    // run shows the first page's request only.
    std::vector<Seen> without_pages;
    for (const auto& s : got) {
      if (s.target.find("nextToken=") == std::string::npos) without_pages.push_back(s);
    }
    EXPECT_EQ(without_pages, expected) << c.label;
    EXPECT_EQ(fc_runs::sent(sent).size(), c.steps) << c.label;
  }
}

// The plan comes before the folder: a fault of the words is told even when
// the folder could not be packed, and packing is never begun (the archive
// would be written under a TMPDIR that does not exist).
TEST(FcStepsE2e, DeployWordsAreJudgedBeforeTheFolderIsRead) {
  harness::TempDir work;
  Cloud cloud({sts_route()}, {"sts.test.localhost", fc_host()});
  harness::set(cloud.env, "TMPDIR", work.file("no-such-dir"));
  // A folder the packer refuses whoever runs it, and one it cannot read.
  const std::string piped = work.file("piped");
  std::filesystem::create_directories(piped);
  work.write("piped/bootstrap", "#!/bin/sh\n");
  ASSERT_EQ(::mkfifo((piped + "/pipe").c_str(), 0600), 0);
  std::vector<std::string> folders = {piped};
  const std::string locked = work.file("locked");
  std::filesystem::create_directories(locked);
  ::chmod(locked.c_str(), 0);
  if (::geteuid() != 0) folders.push_back(locked);  // root reads any folder
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string err;
  };
  const std::string e = "velmo-alicloud: ";
  const Case cases[] = {
      {{"--env", "NOEQUALS"}, 2, "--env wants K=V, got \"NOEQUALS\"\n"},
      {{"--env-from", "VELMO_UNSET_VARIABLE"},
       1,
       e + "--env-from \"VELMO_UNSET_VARIABLE\": not set in this environment\n"},
      {{"--port", "80a"}, 2, "--port wants a number from 0 to 65535, got \"80a\"\n"},
      {{"--wait-seconds", "5", "--no-wait"}, 2, "give either --wait-seconds N or --no-wait, not both\n"},
  };
  for (const auto& folder : folders) {
    for (const char* command : {"create", "update"}) {
      for (const auto& c : cases) {
        std::vector<std::string> args = {"fc", command, "web", "--code", folder};
        args.insert(args.end(), c.words.begin(), c.words.end());
        for (const bool dry : {false, true}) {
          if (dry) args.push_back("--dry-run");
          auto r = cloud.run(args);
          EXPECT_EQ(r.status, c.status) << command << " " << folder << " " << c.err;
          EXPECT_EQ(r.out, "");
          EXPECT_EQ(r.err, c.err) << command << " " << folder;
          harness::expect_no_secret(r, {AK_SECRET});
        }
      }
    }
  }
  ::chmod(locked.c_str(), 0700);
  EXPECT_TRUE(cloud.requests().empty());
}

}  // namespace
