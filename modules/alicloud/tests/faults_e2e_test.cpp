// Bad servers, bad files and bad children: each ends in its documented
// message and exit status, never a crash, a hang or a success that hides a
// failure, and never with a secret on the way out.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>

#include "control_plane.hpp"
#include "harness.hpp"

namespace {

using control_plane::Cloud;
using control_plane::messages;
using harness::run_tool;

const std::string KEY = "sk-faults-model-key-0042";

// A temporary HOME with one account whose intl key is KEY, pointed at `server`.
struct ModelFixture : harness::OneKeyAccount {
  explicit ModelFixture(const harness::MockServer& server) : OneKeyAccount(server, KEY) {}
};

// Peak resident memory of one run of the tool, in KiB (GNU time).
long peak_kib(const std::vector<std::string>& args, const harness::Env& env, const harness::TempDir& dir) {
  std::string out = dir.file("rss");
  std::vector<std::string> argv = {"-f", "%M", "-o", out, VELMO_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  harness::run_program("/usr/bin/time", argv, env);
  return std::stol("0" + harness::read_file(out));
}

constexpr bool SANITIZED =
#if defined(VELMO_ADDRESS_SANITIZER)
    true;
#else
    false;
#endif

TEST(FaultsE2e, HugeErrorBodiesAreQuotedShortAndNotHeld) {
  nlohmann::ordered_json huge = {{"status", 500}, {"body", "x"}, {"repeat_body", 10 * 1024 * 1024}};
  harness::MockServer server({{"routes", {harness::route("", "", {huge})}}}, {});
  ModelFixture f(server);
  auto r = run_tool({"models", "--json"}, f.env);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(messages(r.err), "velmo-alicloud: HTTP 500: " + std::string(200, 'x') + "\n");
  harness::expect_no_secret(r, {KEY});
  if (!SANITIZED && access("/usr/bin/time", X_OK) == 0) {
    harness::set(f.env, "VELMO_ALICLOUD_LOG", "off");
    // The body is ten times what the tool may keep of it.
    EXPECT_LT(peak_kib({"models", "--json"}, f.env, f.home), 24 * 1024);
  }

  Cloud cloud({control_plane::action_route("GetCallerIdentity", {huge}, "sts.test.localhost")}, {"sts.test.localhost"});
  auto c = cloud.run({"call", "sts", "GetCallerIdentity"});
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(messages(c.err), "velmo-alicloud: HTTP 500: " + std::string(600, 'x') + "\n");
  control_plane::expect_no_secret(c);
}

TEST(FaultsE2e, RedirectsAreFailuresNotEmptyAnswers) {
  nlohmann::ordered_json moved = {{"status", 301}, {"body", ""}, {"redirect_to", "https://elsewhere.example/"}};
  Cloud cloud({control_plane::action_route("GetCallerIdentity", {moved}, "sts.test.localhost")},
              {"sts.test.localhost"});
  auto r = cloud.run({"call", "sts", "GetCallerIdentity"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(messages(r.err), "velmo-alicloud: HTTP 301: \n");
  EXPECT_EQ(cloud.requests().size(), 1u);
  control_plane::expect_no_secret(r);

  nlohmann::ordered_json moved_json = {{"status", 301}, {"body", R"({"data":[]})"}, {"redirect_to", "/v2/models"}};
  harness::MockServer server({{"routes", {harness::route("", "", {moved_json})}}}, {});
  ModelFixture f(server);
  auto m = run_tool({"models"}, f.env);
  EXPECT_EQ(m.status, 1);
  EXPECT_EQ(messages(m.err), "host intl (key from env:INTL_KEY)\nvelmo-alicloud: HTTP 301: {\"data\":[]}\n");
}

TEST(FaultsE2e, InvalidUtf8InAnswers) {
  // The model service's answers must be JSON text: invalid UTF-8 is refused
  // with the reader's position. The control plane reads its answers lossily.
  harness::MockServer server(
      {{"routes",
        {harness::route("GET", "/v1/models",
                        {{{"status", 200}, {"body_b64", harness::b64encode("{\"data\":[{\"id\":\"q\xff\"}]}")}}}),
         harness::route("POST", "/v1/chat/completions",
                        {{{"status", 429}, {"body_b64", harness::b64encode("slow \xC3 down\nmore")}}})}}},
      {});
  ModelFixture f(server);
  auto m = run_tool({"models", "--json"}, f.env);
  EXPECT_EQ(m.status, 1);
  EXPECT_EQ(m.out, "");
  EXPECT_EQ(messages(m.err), "velmo-alicloud: answer was not JSON: invalid unicode code point at line 1 column 18\n");
  auto c = run_tool({"chat", "qwen", "hello"}, f.env);
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(messages(c.err), "velmo-alicloud: HTTP 429 from intl: slow \xEF\xBF\xBD down\n");
  harness::expect_no_secret(m, {KEY});
  harness::expect_no_secret(c, {KEY});

  Cloud cloud(
      {control_plane::action_route("GetCallerIdentity",
                                   {{{"status", 200}, {"body_b64", harness::b64encode("{\"AccountId\":\"12\xff\"}")}}},
                                   "sts.test.localhost")},
      {"sts.test.localhost"});
  auto a = cloud.run({"call", "sts", "GetCallerIdentity"});
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.out, "{\n  \"AccountId\": \"12\xEF\xBF\xBD\"\n}\n");
  control_plane::expect_no_secret(a);
}

TEST(FaultsE2e, BadFiles) {
  // An accounts file that is not UTF-8 is unreadable, and named, never quoted;
  // it does not pass for an empty fleet.
  harness::TempDir home;
  std::string accounts = home.write(".velmo/config/alicloud-accounts.json", "{\"accounts\":[{\"name\":\"\xff\"}]}");
  auto r = run_tool({"accounts", "--json"}, harness::base_env(home));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "velmo-alicloud: reading " + accounts + ": stream did not contain valid UTF-8\n");
  home.write(".velmo/config/alicloud-accounts.json", "{}");

  // An aliyun CLI configuration that is not UTF-8 is named, never quoted.
  home.write(".aliyun/config.json", "{\"profiles\":[{\"access_key_secret\":\"s3cr\xff\"}]}");
  auto c = run_tool({"call", "sts", "GetCallerIdentity"}, harness::base_env(home));
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.err,
            "velmo-alicloud: reading " + home.file(".aliyun/config.json") + ": stream did not contain valid UTF-8\n");
  harness::expect_no_secret(c, {"s3cr"});

  // A zip that is a directory fails before anything is sent.
  home.write(".aliyun/config.json", control_plane::aliyun_config());
  std::string dir = home.mkdir("not-a-zip");
  auto z = run_tool({"fc", "create", "web", "--zip", dir}, harness::base_env(home));
  EXPECT_EQ(z.status, 1);
  EXPECT_EQ(z.err.rfind("velmo-alicloud: reading " + dir + ": ", 0), 0u) << z.err;
}

TEST(FaultsE2e, SeveralMegabyteAccountsFile) {
  harness::TempDir home;
  std::string file = R"({"default":"acct-0","accounts":[)";
  const int count = 40000;
  for (int i = 0; i < count; ++i) {
    if (i) file += ",";
    file +=
        R"({"name":"acct-)" + std::to_string(i) +
        R"(","purpose":"a purpose line long enough to make the file large","keys":[{"host":"intl","env":"NO_SUCH_VAR"}]})";
  }
  file += "]}";
  ASSERT_GT(file.size(), 4u << 20);
  home.write(".velmo/config/alicloud-accounts.json", file);
  auto r = run_tool({"accounts"}, harness::base_env(home));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1 + 3 * count);
  EXPECT_NE(r.out.find("* account acct-0\n"), std::string::npos);
}

TEST(FaultsE2e, ChattySecretsCommands) {
  harness::TempDir home;
  home.write(".velmo/config/alicloud-accounts.json", R"({"accounts":[{"name":"a","keys":[
      {"host":"token-plan-ap-southeast-1","secrets":["loud"]},{"host":"intl","secrets":["killed"]}]}]})");
  // Megabytes on both streams before the value, then a child killed by a signal.
  home.write(".local/bin/secrets", R"(#!/bin/sh
if [ "$2" = "killed" ]; then echo "half-a-key"; kill -9 $$; fi
head -c 3000000 /dev/zero | tr '\0' 'e' >&2
head -c 3000000 /dev/zero | tr '\0' ' '
echo "loud-key-value"
)");
  home.chmod(".local/bin/secrets", 0755);
  auto r = run_tool({"accounts"}, harness::base_env(home));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("token-plan-ap-southeast-1    present (from secrets:loud, 14 chars)\n"), std::string::npos)
      << r.out.substr(0, 2000);
  EXPECT_NE(r.out.find("intl                         MISSING \xE2\x80\x94 set secrets `killed`\n"), std::string::npos);
  EXPECT_EQ(r.err, "");
  harness::expect_no_secret(r, {"loud-key-value", "half-a-key"});
}

// U+FFFD, what every control character from outside turns into.
const std::string R = "\xEF\xBF\xBD";

TEST(FaultsE2e, ControlCharactersFromServersArriveInert) {
  // OSC retitle, BEL, clear screen, CR and an 8-bit CSI in the first line.
  const std::string hostile =
      "\x1b]0;owned\x07\x1b[2Jbad\rkey\xC2\x9B"
      "6n\nsecond line";
  harness::MockServer server(
      {{"routes", {harness::route("", "", {{{"status", 500}, {"body_b64", harness::b64encode(hostile)}}})}}}, {});
  ModelFixture f(server);
  auto m = run_tool({"models"}, f.env);
  EXPECT_EQ(m.status, 1);
  EXPECT_EQ(messages(m.err), "host intl (key from env:INTL_KEY)\nvelmo-alicloud: HTTP 500: " + R + "]0;owned" + R + R +
                                 "[2Jbad" + R + "key" + R + "6n\n");
  harness::expect_no_secret(m, {KEY});

  // The control plane keeps the line feeds of its multi-line error documents.
  const std::string document = "{\"Code\":\"x\x1b[31m\",\r\n\"Message\":\"bell\x07\x7f\"}\n";
  Cloud cloud(
      {control_plane::action_route("GetCallerIdentity", {{{"status", 400}, {"body_b64", harness::b64encode(document)}}},
                                   "sts.test.localhost")},
      {"sts.test.localhost"});
  auto c = cloud.run({"call", "sts", "GetCallerIdentity"});
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(messages(c.err),
            "velmo-alicloud: HTTP 400: {\"Code\":\"x" + R + "[31m\",\r\n\"Message\":\"bell" + R + R + "\"}\n\n");
  control_plane::expect_no_secret(c);
}

TEST(FaultsE2e, ControlCharactersInListedFieldsArriveInert) {
  const std::string answer =
      R"({"functions":[{"functionName":"web\u001b[2J","runtime":"custom\u0007","memorySize":512,)"
      R"("createdTime":"t\r\u009b2J"}]})";
  Cloud cloud(
      {control_plane::sts_route(),
       control_plane::action_route("ListFunctions", {harness::response(200, answer)}, control_plane::fc_host())},
      {"sts.test.localhost", control_plane::fc_host()});
  auto r = cloud.run({"fc", "list"});
  EXPECT_EQ(r.status, 0) << messages(r.err);
  EXPECT_EQ(r.out,
            "web" + R + "[2J                      custom" + R + "               512 MB  created t" + R + R + "2J\n");
  control_plane::expect_no_secret(r);

  // The status rows: names and purposes from the accounts file, the probe's error.
  harness::MockServer models(
      {{"routes", {harness::route("GET", "/v1/models", {harness::response(401, "\x1b]0;pwned\x07no such key\n")})}}},
      {});
  harness::TempDir home;
  home.write(".velmo/config/alicloud-accounts.json",
             R"({"accounts":[{"name":"ops[8m","purpose":"p\u0085q","keys":[{"host":"intl","env":"K"}]}]})");
  auto env = harness::base_env(home);
  harness::set(env, "VELMO_ALICLOUD_BASE_URL_INTL", models.base_url() + "/v1");
  harness::set(env, "K", KEY);
  auto s = run_tool({"status"}, env);
  EXPECT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.out.substr(0, s.out.find("host ")), "account ops[8m\n        p" + R + "q\n");
  EXPECT_NE(s.out.find("key present (from env:K, 24 chars) \xE2\x80\x94 UNREACHABLE: HTTP 401: " + R + "]0;pwned" + R +
                       "no such key\n"),
            std::string::npos)
      << s.out;
  harness::expect_no_secret(s, {KEY});
}

TEST(FaultsE2e, AccountsFileFaultsNameTheTypeNotTheValue) {
  harness::TempDir home;
  const std::string path =
      home.write(".velmo/config/alicloud-accounts.json", R"({"accounts":[{"name":31415926535897932384}]})");
  auto r = run_tool({"accounts"}, harness::base_env(home));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "velmo-alicloud: " + path +
                       " does not parse (invalid type: floating point, expected a string at line 1 column 41)\n");
  harness::expect_no_secret(r, {"31415", "3.14159"});
}

TEST(FaultsE2e, ProxyUserInfoIsNeverShown) {
  harness::MockServer server({{"routes", {harness::route("", "", {harness::response(200, R"({"data":[]})")})}}}, {});
  ModelFixture f(server);
  // A password with a quote, a space and a slash, which libcurl refuses as
  // proxy syntax and quotes whole in its failure text.
  harness::set(f.env, "https_proxy", "http://al:pa'ss w/rd@127.0.0.1:1");
  auto r = run_tool({"models"}, f.env);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Uses proxy env variable https_proxy == 'http://[redacted]@127.0.0.1:1'"), std::string::npos)
      << r.err;
  EXPECT_EQ(messages(r.err),
            "host intl (key from env:INTL_KEY)\n"
            "velmo-alicloud: transport: Unsupported proxy syntax in 'http://[redacted]@127.0.0.1:1'\n");
  harness::expect_no_secret(r, {KEY, "pa'ss", "ss w/rd", "al:pa"});
  EXPECT_TRUE(server.requests().empty());
}

TEST(FaultsE2e, ASecretsCommandThatLeavesAProcessBehind) {
  // Credential agents often fork a helper that keeps the inherited pipes
  // open: the command's exit, not the end of its pipes, ends the wait, and
  // the helper ends with the command.
  harness::TempDir home;
  home.write(".velmo/config/alicloud-accounts.json",
             R"({"accounts":[{"name":"a","keys":[{"host":"intl","secrets":["agent"]}]}]})");
  home.write(".local/bin/secrets",
             "#!/bin/sh\nsleep 30 &\necho $! > '" + home.file("left.pid") + "'\necho sk-agent-value\n");
  home.chmod(".local/bin/secrets", 0755);
  auto start = std::chrono::steady_clock::now();
  auto r = run_tool({"accounts"}, harness::base_env(home));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("intl                         present (from secrets:agent, 14 chars)\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.err, "");
  harness::expect_no_secret(r, {"sk-agent-value"});
  EXPECT_TRUE(harness::process_ended(home.file("left.pid")));
}

TEST(FaultsE2e, ASecretsCommandThatPrintsWithoutEndIsStopped) {
  // Past the documented cap the value is not trusted (it would be cut off):
  // the name yields nothing and the next one is tried.
  harness::TempDir home;
  home.write(".velmo/config/alicloud-accounts.json",
             R"({"accounts":[{"name":"a","keys":[{"host":"intl","secrets":["endless","short"]}]}]})");
  home.write(".local/bin/secrets", R"(#!/bin/sh
case "$2" in
  endless) yes sk-endless-value ;;
  short) echo sk-short-value ;;
esac
)");
  home.chmod(".local/bin/secrets", 0755);
  auto r = run_tool({"accounts"}, harness::base_env(home));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("intl                         present (from secrets:short, 14 chars)\n"), std::string::npos)
      << r.out.substr(0, 2000);
  EXPECT_EQ(r.err, "");
  harness::expect_no_secret(r, {"sk-endless-value", "sk-short-value"});
}

TEST(FaultsE2e, NoCoreFileWhenTheToolDies) {
  // The process holds AccessKey secrets and keys: a crash must not write them
  // to disk, and other processes of the user must not read its memory. The
  // secrets command notes what it sees of the tool (its parent), then kills
  // it with SIGQUIT (which dumps core, and which sanitizers leave alone)
  // while the core limit the tool started with is unlimited, in a directory
  // where the kernel would put the core file. The tool runs as a user other
  // than root, so that /proc shows whether it is dumpable: its entries
  // belong to root when it is not.
  harness::TempDir home;
  home.write(".velmo/config/alicloud-accounts.json",
             R"({"accounts":[{"name":"a","keys":[{"host":"intl","secrets":["crash"]}]}]})");
  home.write(".local/bin/secrets", R"(#!/bin/sh
ulimit -c > "$HOME/core-limit"
stat -c %u /proc/$PPID/status > "$HOME/owner"
kill -QUIT $PPID
sleep 1
)");
  home.chmod(".local/bin/secrets", 0755);
  std::string cwd = home.mkdir("cwd");
  home.chmod("cwd", 0777);
  home.chmod(".", 0777);
  std::string as_other_user = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  auto r = harness::run_program(
      "/bin/sh",
      {"-c", "ulimit -c unlimited 2>/dev/null; cd \"$1\" && exec " + as_other_user + "\"$2\" accounts", "sh", cwd,
       VELMO_BINARY},
      harness::base_env(home));
  EXPECT_EQ(r.status, 128 + SIGQUIT) << r.err;
  EXPECT_EQ(harness::read_file(home.file("core-limit")), "0\n");
  EXPECT_EQ(harness::read_file(home.file("owner")), "0\n");
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::is_empty(cwd, ec)) << "a core file was written in " << cwd;
}

}  // namespace
