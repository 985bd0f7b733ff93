// Every aliyun CLI profile mode, the environment and --account, seen through
// `call`: which requests go out, signed with which key and token, and what a
// user reads when a source of credentials fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "control_plane.hpp"

// Declared here so that posix_spawn can hand the Python mock this test process's own environment;
// the test does not rely on a header to declare it.
extern char** environ;

namespace {

using namespace control_plane;

// Built from ACCOUNT, so the account named in the role ARN is the one fc_host() is built from; the
// AssumeRole query check in EveryMode looks for its percent-encoded form.
const std::string ROLE_ARN = "acs:ram::" + ACCOUNT + ":role/deploy";
// Each temporary value differs from every other secret, so a Credential= or token header shows
// which source signed, and ALL_SECRETS can check each one by name.
const std::string TMP_ID = "STS.e2eTemporaryId";
const std::string TMP_SECRET = "e2e-temporary-s3cret-Hq7";
const std::string TMP_TOKEN = "e2e-security-token-CAIS-Xy1";
const std::string SRC_TOKEN = "e2e-source-token-CAIS-Pq4";
const std::string OIDC_TOKEN = "e2e-oidc-token-eyJhbGci-Lm2";

// Returns the fields without surrounding braces so callers can wrap or nest them; `extra` is
// prepended verbatim and so must end in a comma, as server_answer's "Code" field does. The
// expiration lies far in the future, so the keys count as fresh.
std::string temporary_json(const std::string& id, const std::string& secret, const std::string& token,
                           const std::string& extra = "") {
  return extra + R"("AccessKeyId":")" + id + R"(","AccessKeySecret":")" + secret + R"(","SecurityToken":")" + token +
         R"(","Expiration":"2099-01-01T00:00:00Z")";
}

// The STS shape: the temporary key sits inside a "Credentials" object next to RequestId.
std::string sts_answer(const std::string& id = TMP_ID, const std::string& secret = TMP_SECRET,
                       const std::string& token = TMP_TOKEN) {
  return R"({"RequestId":"r-1","Credentials":{)" + temporary_json(id, secret, token) + "}}";
}

// The flat shape served by the metadata and credentials-URI mocks: the same key fields at top
// level after a "Code":"Success" field.
std::string server_answer() {
  return "{" + temporary_json(TMP_ID, TMP_SECRET, TMP_TOKEN, R"("Code":"Success",)") + "}";
}

// `profiles` is a comma-separated run of JSON objects spliced into the array as given; `current`
// names the profile the tool uses when nothing else asks for one.
std::string config_of(const std::string& current, const std::string& profiles) {
  return R"({"current":")" + current + R"(","profiles":[)" + profiles + "]}";
}

// `extra` is inserted inside the object right after the secret, so it must start with a comma.
std::string ak_profile(const std::string& name, const std::string& extra = "") {
  return R"({"name":")" + name + R"(","mode":"AK","region_id":")" + REGION + R"(","access_key_id":")" + AK_ID +
         R"(","access_key_secret":")" + AK_SECRET + "\"" + extra + "}";
}

// Same shape as acs3(), plus a security_token field only when `token` holds a value.
json key(const std::string& id, const std::string& secret, const std::optional<std::string>& token) {
  json k = {{"access_key_id", id}, {"access_key_secret", secret}};
  if (token) k["security_token"] = *token;
  return k;
}

// The regional registry host; each Cloud that serves GetRepo lists it in its DNS names so the
// HTTPS mock answers it.
std::string cr_host() { return "cr." + REGION + ".test.localhost"; }

// A scripted plain-HTTP server (http_mock.py) on loopback.
struct PlainMock {
  // Owns the script, log and port files; all are gone when the mock is destroyed.
  harness::TempDir dir;
  // Stays -1 when the spawn fails, so the destructor signals nothing.
  pid_t pid = -1;
  // Zero until the mock writes its port file; a zero port also makes ADD_FAILURE fire in the
  // constructor.
  int port = 0;
  std::string log;

  explicit PlainMock(const json& routes) {
    // The routes are wrapped as {"routes": ...}, the script shape the mock reads.
    const std::string script = dir.write("script.json", json{{"routes", routes}}.dump());
    // Created empty up front so requests() can read it even when no request ever arrives.
    log = dir.write("log.jsonl", "");
    const std::string port_file = dir.file("port");
    std::string mock = VELMO_MOCK_SERVER;
    // Finds http_mock.py next to the HTTPS mock by swapping the last path component, e.g.
    // "/a/b/m.py" becomes "/a/b/http_mock.py".
    mock = mock.substr(0, mock.rfind('/')) + "/http_mock.py";
    std::vector<std::string> args = {VELMO_PYTHON, mock, "--script", script, "--log", log, "--port-file", port_file};
    std::vector<char*> argv;
    // The pointers go into the strings of `args`, which stays alive until posix_spawn returns;
    // argv needs the closing nullptr.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // On failure the constructor returns with port 0, so each later step of the test fails rather
    // than hanging.
    if (posix_spawn(&pid, VELMO_PYTHON, nullptr, nullptr, argv.data(), environ) != 0) {
      ADD_FAILURE() << "cannot start http_mock.py";
      return;
    }
    // Polls every 5 ms, up to 2000 times (about 10 s), until the mock has written a whole number
    // to the port file; a missing or empty file leaves port at 0.
    for (int i = 0; i < 2000 && port == 0; ++i) {
      std::ifstream f(port_file);
      if (!(f >> port)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (port == 0) ADD_FAILURE() << "http_mock.py did not start";
  }
  // SIGTERM and then waitpid reaps the child, so its port is closed once the object is gone;
  // MetadataServiceAbsentFailsFast relies on that for its refused port.
  ~PlainMock() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  // Loopback with no path; callers append the route path.
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
  // The log holds one JSON object per line, one per request, with at least method, path and
  // headers as [name, value] pairs; blank lines are skipped.
  std::vector<json> requests() const {
    std::vector<json> out;
    std::istringstream lines(harness::read_file(log));
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) out.push_back(json::parse(line));
    }
    return out;
  }
};

// The recorded name is lower-cased before the compare, so `name` must already be lower case; the
// first match wins, and nullopt means no such header was sent.
std::optional<std::string> header_of(const json& request, const std::string& name) {
  for (const auto& h : request["headers"]) {
    std::string n = h[0];
    for (auto& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (n == name) return h[1].get<std::string>();
  }
  return std::nullopt;
}

// Three routes in the order the tool asks: the session token (PUT), the role listing whose body is
// `role_listing`, then the credentials of "web-role". The last path is fixed, so the listing has
// to name web-role.
json metadata_routes(const std::string& role_listing) {
  return json::array({
      {{"method", "PUT"}, {"path", "/latest/api/token"}, {"status", 200}, {"body", "md-token-1"}},
      {{"method", "GET"},
       {"path", "/latest/meta-data/ram/security-credentials/"},
       {"status", 200},
       {"body", role_listing}},
      {{"method", "GET"},
       {"path", "/latest/meta-data/ram/security-credentials/web-role"},
       {"status", 200},
       {"body", server_answer()}},
  });
}

// Every run in this file is checked against all five, including those the run never uses.
const std::vector<std::string> ALL_SECRETS = {AK_SECRET, TMP_SECRET, TMP_TOKEN, SRC_TOKEN, OIDC_TOKEN};

// The final request (GetRepo) was signed with the temporary key and its
// token; every STS request before it as the case says.
TEST(CredentialsE2e, EveryMode) {
  // Outlives the loop, so each case's profile can point at the helper and token files.
  harness::TempDir files;
  // The helper writes the AccessKey secret to stderr, and expect_no_secret proves the tool does
  // not pass that through; stdout carries one StsToken JSON object with no trailing newline.
  const std::string helper = files.write(
      "helper.sh", "#!/bin/sh\necho diagnostics on stderr " + AK_SECRET +
                       " >&2\nprintf '%s' '{\"mode\":\"StsToken\",\"access_key_id\":\"" + TMP_ID +
                       "\",\"access_key_secret\":\"" + TMP_SECRET + "\",\"sts_token\":\"" + TMP_TOKEN + "\"}'\n");
  // Made executable so the External profile can start it as its process_command.
  files.chmod("helper.sh", 0755);
  const std::string token_file = files.write("oidc-token", OIDC_TOKEN + "\n");
  // Both mocks are shared by all cases, so the checks after the loop count requests summed over
  // every case: only EcsRamRole and CredentialsURI may reach them.
  PlainMock metadata(metadata_routes("web-role\n"));
  // The route path includes the query string, so the tool must request the URI as written.
  PlainMock uri_server(json::array({{{"method", "GET"}, {"path", "/creds?user=ci"}, {"body", server_answer()}}}));

  struct Case {
    std::string label;
    std::string profiles;
    // An empty list means the final request is the only one sent.
    std::vector<std::string> sts_actions;  // STS requests, in order
    std::string final_id;
    // nullopt means the final request must carry no x-acs-security-token header at all.
    std::optional<std::string> final_token;
  };
  // Starts with a comma because it is appended after another field inside a profile object.
  const std::string role_fields = R"(,"ram_role_arn":")" + ROLE_ARN + R"(","ram_session_name":"ci-run")";
  // EcsRamRole has an empty ram_role_name, so the role comes from the metadata listing; OAuth and
  // CloudSSO hold fresh temporary keys directly and need no STS call.
  const Case cases[] = {
      {"AK", ak_profile("p"), {}, AK_ID, std::nullopt},
      {"StsToken",
       R"({"name":"p","mode":"StsToken","region_id":")" + REGION + R"(","access_key_id":")" + TMP_ID +
           R"(","access_key_secret":")" + TMP_SECRET + R"(","sts_token":")" + TMP_TOKEN + R"("})",
       {},
       TMP_ID,
       TMP_TOKEN},
      {"RamRoleArn",
       R"({"name":"p","mode":"RamRoleArn","region_id":")" + REGION + R"(","access_key_id":")" + AK_ID +
           R"(","access_key_secret":")" + AK_SECRET + R"(","sts_token":")" + SRC_TOKEN + "\"" + role_fields + "}",
       {"AssumeRole"},
       TMP_ID,
       TMP_TOKEN},
      {"ChainableRamRoleArn",
       R"({"name":"p","mode":"ChainableRamRoleArn","region_id":")" + REGION + R"(","source_profile":"base")" +
           role_fields + "}," + ak_profile("base"),
       {"AssumeRole"},
       TMP_ID,
       TMP_TOKEN},
      {"OIDC",
       R"({"name":"p","mode":"OIDC","region_id":")" + REGION + R"(","oidc_provider_arn":"acs:ram::)" + ACCOUNT +
           R"(:oidc-provider/ci","oidc_token_file":")" + token_file + "\"" + role_fields + "}",
       {"AssumeRoleWithOIDC"},
       TMP_ID,
       TMP_TOKEN},
      {"External",
       R"({"name":"p","mode":"External","region_id":")" + REGION + R"(","process_command":")" + helper +
           R"( --profile 'a b'"})",
       {},
       TMP_ID,
       TMP_TOKEN},
      {"CredentialsURI",
       R"({"name":"p","mode":"CredentialsURI","region_id":")" + REGION + R"(","credentials_uri":")" + uri_server.url() +
           R"(/creds?user=ci"})",
       {},
       TMP_ID,
       TMP_TOKEN},
      {"EcsRamRole",
       R"({"name":"p","mode":"EcsRamRole","region_id":")" + REGION + R"(","ram_role_name":""})",
       {},
       TMP_ID,
       TMP_TOKEN},
      {"OAuth",
       R"({"name":"p","mode":"OAuth","region_id":")" + REGION + R"(","access_key_id":")" + TMP_ID +
           R"(","access_key_secret":")" + TMP_SECRET + R"(","sts_token":")" + TMP_TOKEN +
           R"(","sts_expiration":4070908800,"oauth_access_token":"e2e-oauth-access-Tk9"})",
       {},
       TMP_ID,
       TMP_TOKEN},
      {"CloudSSO",
       R"({"name":"p","mode":"CloudSSO","region_id":")" + REGION + R"(","access_key_id":")" + TMP_ID +
           R"(","access_key_secret":")" + TMP_SECRET + R"(","sts_token":")" + TMP_TOKEN +
           R"(","sts_expiration":"2099-01-01T00:00:00Z"})",
       {},
       TMP_ID,
       TMP_TOKEN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Only the RamRoleArn profile carries a source token alongside its AccessKey, so only there
    // does the base key get one; `keys` adds the temporary key, which signs the final GetRepo.
    json signer = key(AK_ID, AK_SECRET, c.label == "RamRoleArn" ? std::optional<std::string>(SRC_TOKEN) : std::nullopt);
    signer["keys"] = json::array({key(TMP_ID, TMP_SECRET, TMP_TOKEN)});
    // A fresh Cloud per case, with both STS routes present in every case: a stray STS request
    // would still be answered and then caught by the count check.
    Cloud cloud({action_route("AssumeRole", {harness::response(200, sts_answer())}, "sts.test.localhost"),
                 action_route("AssumeRoleWithOIDC", {harness::response(200, sts_answer())}, "sts.test.localhost"),
                 action_route("GetRepo", {harness::response(200, "{}")})},
                {"sts.test.localhost", cr_host()}, config_of("p", c.profiles), signer);
    // Set in every case, though only EcsRamRole reads it.
    harness::set(cloud.env, "VELMO_ALICLOUD_ECS_METADATA_URL", metadata.url());
    auto r = cloud.run({"call", "cr", "GetRepo"});
    EXPECT_EQ(r.status, 0) << messages(r.err);
    EXPECT_EQ(r.out, "{}\n");
    harness::expect_no_secret(r, ALL_SECRETS);
    auto reqs = cloud.requests();
    // STS requests plus exactly one GetRepo; any extra or missing request stops this case here.
    ASSERT_EQ(reqs.size(), c.sts_actions.size() + 1);
    for (std::size_t i = 0; i < c.sts_actions.size(); ++i) {
      EXPECT_EQ(reqs[i].header("x-acs-action"), c.sts_actions[i]);
      // AssumeRole is signed and takes its parameters in the query: the ARN percent-encoded (':'
      // as %3A, '/' as %2F), the session name from ram_session_name, and 900 seconds.
      if (c.sts_actions[i] == "AssumeRole") {
        ASSERT_TRUE(reqs[i].acs3_ok.has_value());
        EXPECT_TRUE(*reqs[i].acs3_ok) << reqs[i].acs3_reason;
        EXPECT_NE(reqs[i].query.find("RoleArn=acs%3Aram%3A%3A" + ACCOUNT + "%3Arole%2Fdeploy"), std::string::npos);
        EXPECT_NE(reqs[i].query.find("RoleSessionName=ci-run"), std::string::npos);
        EXPECT_NE(reqs[i].query.find("DurationSeconds=900"), std::string::npos);
      } else {
        // Anonymous: no signature; the token only in the body, never the URL.
        EXPECT_EQ(reqs[i].header("authorization"), std::nullopt);
        // An empty query means the OIDC token was not put in the URL.
        EXPECT_EQ(reqs[i].query, "");
        EXPECT_NE(reqs[i].body.find("OIDCToken=" + OIDC_TOKEN), std::string::npos);
      }
    }
    const auto& last = reqs.back();
    EXPECT_EQ(last.header("x-acs-action"), "GetRepo");
    expect_signed({last});
    // The Authorization header names the signing AccessKey ID between "Credential=" and the next
    // comma.
    EXPECT_NE(last.header("authorization")->find("Credential=" + c.final_id + ","), std::string::npos);
    // Compares optionals, so for AK the header must be absent and for the rest it must equal the
    // temporary token.
    EXPECT_EQ(last.header("x-acs-security-token"), c.final_token);
  }
  // The metadata service was asked for its token first, then with it.
  auto md = metadata.requests();
  // Three in all across the ten cases: the EcsRamRole case alone reached the metadata mock, once
  // per route.
  ASSERT_EQ(md.size(), 3u);
  EXPECT_EQ(md[0]["method"], "PUT");
  // The token request asks for a 60-second lifetime.
  EXPECT_EQ(header_of(md[0], "x-aliyun-ecs-metadata-token-ttl-seconds"), "60");
  EXPECT_EQ(md[1]["path"], "/latest/meta-data/ram/security-credentials/");
  EXPECT_EQ(md[2]["path"], "/latest/meta-data/ram/security-credentials/web-role");
  // The credentials request carries the token the PUT returned.
  EXPECT_EQ(header_of(md[2], "x-aliyun-ecs-metadata-token"), "md-token-1");
  // Only the CredentialsURI case reached this server, once.
  EXPECT_EQ(uri_server.requests().size(), 1u);
}

// One-line faults for each source that cannot give credentials; nothing is
// signed or sent to the control plane.
TEST(CredentialsE2e, Faults) {
  harness::TempDir files;
  // Prints the secret on stdout and "no session" on stderr, then exits 3; the final check of the
  // loop proves that stderr text is not passed through.
  files.write("fails.sh", "#!/bin/sh\necho " + AK_SECRET + "\necho 'no session' >&2\nexit 3\n");
  files.chmod("fails.sh", 0755);
  // Its output is one non-JSON line holding the secret; the error must say so without echoing that
  // line.
  files.write("garbage.sh", "#!/bin/sh\necho 'access_key_secret=" + AK_SECRET + "'\n");
  files.chmod("garbage.sh", 0755);
  // The token request is answered, but the role listing returns 404, so EcsRamRole fails at the
  // listing.
  PlainMock no_role(json::array({{{"method", "PUT"}, {"path", "/latest/api/token"}, {"body", "t"}},
                                 {{"path", "/latest/meta-data/ram/security-credentials/"}, {"status", 404}}}));
  const std::string e = "velmo-alicloud: ";
  // The shared ending of both expiry messages; it names the profile "p" that every case uses.
  const std::string refresh =
      " \xE2\x80\x94 refresh them with the aliyun CLI (any aliyun command with --profile p does), then retry\n";
  struct Case {
    std::string profiles;
    std::string err;
  };
  // Each case's expected stderr is the whole message: one line, prefixed by the tool's name.
  const Case cases[] = {
      {R"({"name":"p","mode":"ChainableRamRoleArn","source_profile":"q","ram_role_arn":"a"},)"
       R"({"name":"q","mode":"ChainableRamRoleArn","source_profile":"p","ram_role_arn":"a"})",
       e + "source_profile loop: \"p\" \xE2\x86\x92 \"q\" \xE2\x86\x92 \"p\"\n"},
      {R"({"name":"p","mode":"OAuth","access_key_id":"STS.x","access_key_secret":")" + TMP_SECRET +
           R"(","sts_token":")" + TMP_TOKEN + R"(","sts_expiration":1700000000})",
       e + "profile \"p\" (OAuth): its temporary credentials expired at 2023-11-14T22:13:20Z" + refresh},
      {R"({"name":"p","mode":"CloudSSO","access_key_id":"STS.x","access_key_secret":")" + TMP_SECRET +
           R"(","sts_token":")" + TMP_TOKEN + R"(","sts_expiration":"2020-01-01T00:00:00Z"})",
       e + "profile \"p\" (CloudSSO): its temporary credentials expired at 2020-01-01T00:00:00Z" + refresh},
      {R"({"name":"p","mode":"External","process_command":")" + files.file("fails.sh") + R"("})",
       e + "profile \"p\" (External): \"" + files.file("fails.sh") + "\" exited with status 3\n"},
      {R"({"name":"p","mode":"External","process_command":")" + files.file("garbage.sh") + R"("})",
       e + "profile \"p\" (External): \"" + files.file("garbage.sh") +
           "\" ran, but its output is not one JSON object\n"},
      {R"({"name":"p","mode":"External","process_command":"no-such-helper-k1 x"})",
       e + "profile \"p\" (External): no program \"no-such-helper-k1\" on PATH\n"},
      {R"({"name":"p","mode":"CredentialsURI","credentials_uri":"http://creds.example.com/"})",
       e + "profile \"p\" (CredentialsURI): credentials_uri must be https, or plain http to this machine (127.0.0.1, "
           "localhost, [::1])\n"},
      {R"({"name":"p","mode":"EcsRamRole"})",
       e + "profile \"p\" (EcsRamRole): listing the instance's RAM role: HTTP 404 (no RAM role is attached to this "
           "instance)\n"},
      {R"({"name":"p","mode":"Anonymous"})",
       e + "profile \"p\" is mode \"Anonymous\" \xE2\x80\x94 this tool reads AK, StsToken, RamRoleArn, "
           "ChainableRamRoleArn, EcsRamRole, OIDC, External, CredentialsURI, OAuth and CloudSSO profiles\n"},
  };
  for (const auto& c : cases) {
    // Only GetRepo is routed, and it must never be reached.
    Cloud cloud({action_route("GetRepo", {harness::response(200, "{}")})}, {cr_host()}, config_of("p", c.profiles));
    harness::set(cloud.env, "VELMO_ALICLOUD_ECS_METADATA_URL", no_role.url());
    // The --region flag is passed because these profiles have no region_id, so each run fails on
    // its credentials rather than on the region.
    auto r = cloud.run({"call", "cr", "GetRepo", "--region", REGION});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(messages(r.err), c.err);
    // Zero requests: the credential failure happens before anything is signed.
    EXPECT_EQ(cloud.requests().size(), 0u);
    harness::expect_no_secret(r, ALL_SECRETS);
    EXPECT_EQ(r.err.find("no session"), std::string::npos);
  }
}

// A process the External program started in the background (holding its
// output open) ends with it: nothing of the credential run is left behind.
TEST(CredentialsE2e, ExternalProgramLeavesNoProcessBehind) {
  harness::TempDir files;
  const std::string pid_file = files.file("left.pid");
  // The helper leaves `sleep 300` running in the background, holding its stdout, and records its
  // pid; were that child left alive, the check at the end would fail.
  files.write("helper.sh", "#!/bin/sh\nsleep 300 &\necho $! > '" + pid_file + "'\nprintf '%s' '{\"mode\":\"AK\"," +
                               "\"access_key_id\":\"" + TMP_ID + "\",\"access_key_secret\":\"" + TMP_SECRET + "\"}'\n");
  files.chmod("helper.sh", 0755);
  // The AK-mode answer has no token, so the mock expects the temporary key alone.
  json signer = key(TMP_ID, TMP_SECRET, std::nullopt);
  Cloud cloud({action_route("GetRepo", {harness::response(200, "{}")})}, {cr_host()},
              config_of("p", R"({"name":"p","mode":"External","region_id":")" + REGION + R"(","process_command":")" +
                                 files.file("helper.sh") + R"("})"),
              signer);
  auto r = cloud.run({"call", "cr", "GetRepo"});
  EXPECT_EQ(r.status, 0) << messages(r.err);
  EXPECT_EQ(r.out, "{}\n");
  harness::expect_no_secret(r, ALL_SECRETS);
  expect_signed(cloud.requests());
  // Reads the pid from the file and checks that the background process is gone.
  EXPECT_TRUE(harness::process_ended(pid_file));
}

// Off ECS nothing answers: the command fails within the metadata limits.
TEST(CredentialsE2e, MetadataServiceAbsentFailsFast) {
  // The token PUT is never answered, so the tool must give up on its own timeout.
  PlainMock hanging(json::array({{{"method", "PUT"}, {"path", "/latest/api/token"}, {"hang", true}}}));
  // A mock is started and destroyed inside the inner scope, so its port is left with nothing
  // listening: a refused connection.
  int closed_port = 0;
  {
    PlainMock gone(json::array());
    closed_port = gone.port;
  }
  struct Case {
    std::string url;
    double most_seconds;
  };
  // A refused connection must fail within 2 s; a hanging one within 7 s.
  const Case cases[] = {{"http://127.0.0.1:" + std::to_string(closed_port), 2.0}, {hanging.url(), 7.0}};
  for (const auto& c : cases) {
    // No routes at all; with ram_role_name set, the listing step is not needed, and the run fails
    // already at the token.
    Cloud cloud({}, {cr_host()}, config_of("p", R"({"name":"p","mode":"EcsRamRole","ram_role_name":"web"})"));
    harness::set(cloud.env, "VELMO_ALICLOUD_ECS_METADATA_URL", c.url);
    const auto start = std::chrono::steady_clock::now();
    auto r = cloud.run({"call", "cr", "GetRepo", "--region", REGION});
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 1);
    EXPECT_LT(took, c.most_seconds);
    const std::string err = messages(r.err);
    // rfind(prefix, 0) == 0 tests that the message starts with the prefix; the reason in
    // parentheses varies, so only the start and the ending at 621 are checked.
    EXPECT_EQ(err.rfind("velmo-alicloud: profile \"p\" (EcsRamRole): the instance metadata service at " + c.url +
                            " did not give a token (",
                        0),
              0u)
        << err;
    EXPECT_NE(err.find(") \xE2\x80\x94 EcsRamRole works only on an ECS instance\n"), std::string::npos) << err;
  }
  // The override must name this machine: nothing else is reached without TLS.
  Cloud cloud({}, {cr_host()}, config_of("p", R"({"name":"p","mode":"EcsRamRole"})"));
  // Not a loopback address, so the URL is rejected before any connection is made.
  harness::set(cloud.env, "VELMO_ALICLOUD_ECS_METADATA_URL", "http://10.1.2.3");
  auto r = cloud.run({"call", "cr", "GetRepo", "--region", REGION});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(messages(r.err),
            "velmo-alicloud: VELMO_ALICLOUD_ECS_METADATA_URL \"http://10.1.2.3\" is not a plain-HTTP "
            "URL of this machine without a path\n");
}

// With no configuration file the environment's AccessKey (and token) signs;
// with a file, a missing profile lists the names there are.
TEST(CredentialsE2e, EnvironmentAndProfileChoice) {
  // An empty config string makes Cloud write no config.json, so the environment supplies the key.
  Cloud cloud({action_route("GetRepo", {harness::response(200, "{}")})}, {cr_host()}, "",
              key(TMP_ID, TMP_SECRET, TMP_TOKEN));
  harness::set(cloud.env, "ALIBABA_CLOUD_ACCESS_KEY_ID", TMP_ID);
  harness::set(cloud.env, "ALIBABA_CLOUD_ACCESS_KEY_SECRET", TMP_SECRET);
  harness::set(cloud.env, "ALIBABA_CLOUD_SECURITY_TOKEN", TMP_TOKEN);
  harness::set(cloud.env, "ALIBABA_CLOUD_REGION_ID", REGION);
  auto r = cloud.run({"call", "cr", "GetRepo"});
  EXPECT_EQ(r.status, 0) << messages(r.err);
  auto reqs = cloud.requests();
  ASSERT_EQ(reqs.size(), 1u);
  expect_signed(reqs);
  // The token from ALIBABA_CLOUD_SECURITY_TOKEN is sent along with the signature.
  EXPECT_EQ(reqs[0].header("x-acs-security-token"), TMP_TOKEN);
  harness::expect_no_secret(r, ALL_SECRETS);

  // A profile asked for by name is never replaced by the environment.
  harness::set(cloud.env, "ALIBABA_CLOUD_PROFILE", "prod");
  r = cloud.run({"call", "cr", "GetRepo"});
  // The file is still missing, so asking for "prod" must fail rather than fall back to the
  // environment key.
  EXPECT_EQ(r.status, 1);
  // The variables are set already: the advice is about the profile asked for.
  const std::string missing = "velmo-alicloud: reading " + cloud.home.path +
                              "/.aliyun/config.json: No such file or directory (os error 2) \xE2\x80\x94 ";
  const std::string used_only =
      ", which needs this file; the credentials in ALIBABA_CLOUD_ACCESS_KEY_ID and "
      "ALIBABA_CLOUD_ACCESS_KEY_SECRET are used only when no profile is asked for\n";
  EXPECT_EQ(messages(r.err), missing + "ALIBABA_CLOUD_PROFILE asks for the aliyun profile \"prod\"" + used_only);
  // Account A maps to aliyun profile P, which is absent because there is still no config.json.
  cloud.home.write(".velmo/config/alicloud-accounts.json",
                   R"({"accounts":[{"name":"A","aliyun_profile":"P","keys":[]}]})");
  // Unset so that only --account asks for a profile in the next run.
  harness::unset(cloud.env, "ALIBABA_CLOUD_PROFILE");
  r = cloud.run({"call", "cr", "GetRepo", "--account", "A"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(messages(r.err), missing + "--account \"A\" asks for the aliyun profile \"P\"" + used_only);
  r = cloud.run({"call", "cr", "GetRepo", "--profile", "P"});
  EXPECT_EQ(messages(r.err), missing + "--profile asks for the aliyun profile \"P\"" + used_only);
  // Without the variables, the old advice stands.
  harness::unset(cloud.env, "ALIBABA_CLOUD_ACCESS_KEY_ID");
  // With the key ID variable gone, the message advises creating a profile instead.
  r = cloud.run({"call", "cr", "GetRepo", "--profile", "P"});
  EXPECT_EQ(messages(r.err), missing +
                                 "run \"aliyun configure\", or set ALIBABA_CLOUD_ACCESS_KEY_ID and "
                                 "ALIBABA_CLOUD_ACCESS_KEY_SECRET\n");
  // Still the single request of the first run: none of the failing runs sent anything.
  EXPECT_EQ(cloud.requests().size(), 1u);
  harness::set(cloud.env, "ALIBABA_CLOUD_ACCESS_KEY_ID", TMP_ID);
  harness::set(cloud.env, "ALIBABA_CLOUD_PROFILE", "prod");
  // Now a file exists without "prod", so the error lists the profiles that are there, in file
  // order.
  cloud.home.write(".aliyun/config.json", config_of("dev", ak_profile("dev") + "," + ak_profile("ci")));
  r = cloud.run({"call", "cr", "GetRepo"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(messages(r.err), "velmo-alicloud: no aliyun profile \"prod\" \xE2\x80\x94 the file has \"dev\", \"ci\"\n");
}

// Credentials from the environment have no profile to hold a region: the
// message names the flag and the variable instead, before anything is sent.
TEST(CredentialsE2e, EnvironmentCredentialsWithoutARegion) {
  // The environment holds a key but no ALIBABA_CLOUD_REGION_ID, and there is no config file.
  Cloud cloud({action_route("GetRepo", {harness::response(200, "{}")})}, {cr_host()}, "",
              key(TMP_ID, TMP_SECRET, TMP_TOKEN));
  harness::set(cloud.env, "ALIBABA_CLOUD_ACCESS_KEY_ID", TMP_ID);
  harness::set(cloud.env, "ALIBABA_CLOUD_ACCESS_KEY_SECRET", TMP_SECRET);
  harness::set(cloud.env, "ALIBABA_CLOUD_SECURITY_TOKEN", TMP_TOKEN);
  const std::string no_region = "no region \xE2\x80\x94 pass --region or set ALIBABA_CLOUD_REGION_ID\n";
  struct Case {
    std::string config;  // empty: no configuration file
    std::vector<std::string> args;
  };
  // Each command needs a region; fc create uses --dry-run, and it too must stop before the region
  // question is settled.
  const Case cases[] = {
      {"", {"call", "cr", "GetRepo"}},
      {"", {"fc", "list"}},
      {"", {"cdn", "redirect", "d.example"}},
      {"", {"fc", "create", "web", "--oss", "b/o", "--dry-run"}},
      // A file whose current profile is not there: the environment signs.
      {config_of("gone", ak_profile("dev")), {"call", "cr", "GetRepo"}},
  };
  for (const auto& c : cases) {
    // Only the last case writes a file, and it stays for any later run in this test.
    if (!c.config.empty()) cloud.home.write(".aliyun/config.json", c.config);
    auto r = cloud.run(c.args);
    // Status 2 and a raw stderr compare: the message has no "velmo-alicloud:" prefix and no
    // diagnostic records.
    EXPECT_EQ(r.status, 2) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, no_region) << c.args[0] << " " << c.args[1];
    harness::expect_no_secret(r, ALL_SECRETS);
  }
  // No case reached the mock.
  EXPECT_TRUE(cloud.requests().empty());
  // The variable the message names is the one read.
  harness::set(cloud.env, "ALIBABA_CLOUD_REGION_ID", REGION);
  // The same environment plus the region variable now succeeds with one signed request.
  auto r = cloud.run({"call", "cr", "GetRepo"});
  EXPECT_EQ(r.status, 0) << messages(r.err);
  ASSERT_EQ(cloud.requests().size(), 1u);
  expect_signed(cloud.requests());
}

// --account takes the accounts file's aliyun_profile and region; --profile
// and --region still win.
TEST(CredentialsE2e, AccountChoosesProfileAndRegion) {
  const std::string other_region = "eu-central-1";
  // dev has its own key and region; prod is the shared AK profile in REGION.
  const std::string profiles = config_of(
      "dev",
      R"({"name":"dev","mode":"AK","region_id":"us-west-1","access_key_id":"ID-dev","access_key_secret":"sec-dev-123"},)" +
          ak_profile("prod"));
  struct Case {
    std::vector<std::string> flags;
    std::string id, secret, region;
  };
  const Case cases[] = {
      {{"--account", "fleet-prod"}, AK_ID, AK_SECRET, other_region},
      {{"--account", "fleet-prod", "--region", REGION}, AK_ID, AK_SECRET, REGION},
      {{"--account", "fleet-prod", "--profile", "dev"}, "ID-dev", "sec-dev-123", other_region},
      {{}, "ID-dev", "sec-dev-123", "us-west-1"},
  };
  for (const auto& c : cases) {
    // The host encodes the region, and it is the only DNS name the mock serves, so a successful
    // request proves which region was chosen.
    const std::string host = "cr." + c.region + ".test.localhost";
    // The signer expects the key of the profile the case should pick, so a signature check fails
    // if the wrong profile signs.
    Cloud cloud({action_route("GetRepo", {harness::response(200, "{}")})}, {host}, profiles, acs3(c.id, c.secret));
    // fleet-prod maps to profile prod with region eu-central-1.
    cloud.home.write(
        ".claude/config/alicloud-accounts.json",
        R"({"accounts":[{"name":"fleet-prod","aliyun_profile":"prod","region":")" + other_region + R"(","keys":[]}]})");
    std::vector<std::string> args = {"call", "cr", "GetRepo"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = cloud.run(args);
    EXPECT_EQ(r.status, 0) << messages(r.err);
    auto reqs = cloud.requests();
    ASSERT_EQ(reqs.size(), 1u);
    // The Host header carries the mock's port after the regional host name.
    EXPECT_EQ(reqs[0].header("host"), host + ":" + std::to_string(cloud.server->port));
    expect_signed(reqs);
  }
  Cloud cloud({}, {cr_host()}, profiles);
  auto r = cloud.run({"call", "cr", "GetRepo", "--account", "nobody"});
  // An unknown account is a usage error (status 2), reported before any request.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(messages(r.err), "no account \"nobody\" \xE2\x80\x94 see `velmo alicloud accounts`\n");
}

// Plain-HTTP credential sources never go through a proxy: it would see the
// credentials they hand out.
TEST(CredentialsE2e, PlainHttpSourcesBypassEveryProxy) {
  PlainMock metadata(metadata_routes("web-role\n"));
  PlainMock uri_server(json::array({{{"method", "GET"}, {"path", "/creds"}, {"body", server_answer()}}}));
  // Has no routes; it only logs, and any request reaching it fails the last checks.
  PlainMock proxy(json::array());
  const std::string profiles[] = {
      R"({"name":"p","mode":"EcsRamRole","region_id":")" + REGION + R"("})",
      R"({"name":"p","mode":"CredentialsURI","region_id":")" + REGION + R"(","credentials_uri":")" + uri_server.url() +
          R"(/creds"})",
  };
  for (const auto& profile : profiles) {
    SCOPED_TRACE(profile);
    Cloud cloud({action_route("GetRepo", {harness::response(200, "{}")})}, {cr_host()}, config_of("p", profile),
                key(TMP_ID, TMP_SECRET, TMP_TOKEN));
    harness::set(cloud.env, "VELMO_ALICLOUD_ECS_METADATA_URL", metadata.url());
    // Both spellings of each variable are set, so neither one can be the one that slips through.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"}) {
      harness::set(cloud.env, name, proxy.url());
    }
    // The signed request itself goes to the HTTPS mock directly.
    harness::set(cloud.env, "NO_PROXY", "test.localhost");
    // The trace names the hosts it reaches, which the harness's audit of the
    // environment would take NO_PROXY's value for a secret: the secrets are
    // checked by name below instead.
    auto r = harness::run_program(VELMO_BINARY, {"call", "cr", "GetRepo"}, cloud.env);
    EXPECT_EQ(r.status, 0) << messages(r.err);
    EXPECT_EQ(cloud.requests().size(), 1u);
    harness::expect_no_secret(r, ALL_SECRETS);
  }
  // No credential request went through the proxy.
  EXPECT_TRUE(proxy.requests().empty());
  EXPECT_FALSE(metadata.requests().empty());
  EXPECT_EQ(uri_server.requests().size(), 1u);
}

// An endless answer of a credential source ends at its 64 KiB cap, well
// within an address-space limit of 1 GiB.
TEST(CredentialsE2e, EndlessCredentialAnswersEndAtTheirCap) {
  // Both mocks answer without end: one at the metadata token step, the other at the credentials
  // URI.
  PlainMock metadata(json::array({{{"method", "PUT"}, {"path", "/latest/api/token"}, {"endless", true}}}));
  PlainMock uri_server(json::array({{{"method", "GET"}, {"path", "/creds"}, {"endless", true}}}));
  struct Case {
    std::string profile, err;
  };
  const Case cases[] = {
      {R"({"name":"p","mode":"EcsRamRole","region_id":")" + REGION + R"("})",
       "velmo-alicloud: profile \"p\" (EcsRamRole): the instance metadata service at " + metadata.url() +
           " did not give a token (the answer is larger than 64 KiB) \xE2\x80\x94 EcsRamRole works only on an ECS "
           "instance\n"},
      {R"({"name":"p","mode":"CredentialsURI","region_id":")" + REGION + R"(","credentials_uri":")" + uri_server.url() +
           R"(/creds"})",
       "velmo-alicloud: profile \"p\" (CredentialsURI): the answer is larger than 64 KiB\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile);
    Cloud cloud({action_route("GetRepo", {harness::response(200, "{}")})}, {cr_host()}, config_of("p", c.profile));
    harness::set(cloud.env, "VELMO_ALICLOUD_ECS_METADATA_URL", metadata.url());
    // The run is limited in address space, so an answer read without a cap would end the process
    // instead of producing the expected error.
    auto r = harness::run_tool_with_address_limit({"call", "cr", "GetRepo"}, cloud.env, 1048576);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(messages(r.err), c.err);
    // Failing at the credential stage means GetRepo is never sent.
    EXPECT_TRUE(cloud.requests().empty());
    harness::expect_no_secret(r, ALL_SECRETS);
  }
}

}  // namespace

namespace {

// A role profile names its account in the role ARN, so fc needs no identity
// lookup: the role is assumed, then Function Compute is asked directly.
TEST(CredentialsE2e, RoleProfileSkipsTheIdentityLookup) {
  const std::string profile = R"({"name":"p","mode":"RamRoleArn","region_id":")" + REGION + R"(","access_key_id":")" +
                              AK_ID + R"(","access_key_secret":")" + AK_SECRET + R"(","ram_role_arn":")" + ROLE_ARN +
                              R"("})";
  json signer = key(AK_ID, AK_SECRET, std::nullopt);
  signer["keys"] = json::array({key(TMP_ID, TMP_SECRET, TMP_TOKEN)});
  // sts_route is served but must not be used: an identity lookup would show up as a third request
  // and fail the count.
  Cloud cloud({action_route("AssumeRole", {harness::response(200, sts_answer())}, "sts.test.localhost"), sts_route(),
               action_route("ListFunctions", {harness::response(200, R"({"functions":[]})")}, fc_host())},
              {"sts.test.localhost", fc_host()}, config_of("p", profile), signer);
  auto r = cloud.run({"fc", "list"});
  EXPECT_EQ(r.status, 0) << messages(r.err);
  EXPECT_EQ(r.out, "(no functions in " + REGION + ")\n");
  harness::expect_no_secret(r, ALL_SECRETS);
  auto reqs = cloud.requests();
  ASSERT_EQ(reqs.size(), 2u);
  // The role is assumed first, with the base key.
  EXPECT_EQ(reqs[0].header("x-acs-action"), "AssumeRole");
  EXPECT_EQ(reqs[1].header("x-acs-action"), "ListFunctions");
  // The Function Compute host is built from ACCOUNT, the account the role ARN names.
  EXPECT_EQ(reqs[1].header("host"), fc_host() + ":" + std::to_string(cloud.server->port));
  // Only the ListFunctions request is checked for a signature the mock accepts.
  expect_signed({reqs[1]});
}

}  // namespace
