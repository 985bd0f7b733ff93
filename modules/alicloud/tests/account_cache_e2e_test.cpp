// The account id of a plain AccessKey is remembered in the cache folder, so
// an fc command asks STS once per key, not once per command; temporary keys
// and a cache that cannot be trusted leave the lookup as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>

#include "control_plane.hpp"

namespace {

using namespace control_plane;
using harness::response;

const std::string URL = "https://web-abc.ap-southeast-1.fcapp.run";
const std::string TMP_ID = "STS.e2eTemporaryKeyId";
const std::string TMP_SECRET = "e2e-temporary-s3cret-Rk5";
const std::string TMP_TOKEN = "e2e-security-token-CAIS-Wd3";
const std::string CACHE_FILE = "velmo/alicloud-account-ids.json";

json trigger_route() {
  return fc_route("GET", "/2023-03-30/functions/web/triggers/http", "GetTrigger",
                  {response(200, R"({"triggerName":"http","httpTrigger":{"urlInternet":")" + URL + R"("}})")});
}

std::string cache_text(const std::string& account = ACCOUNT) {
  return R"({"account_ids":{")" + AK_ID + R"(":")" + account + R"("}})";
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

unsigned mode_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u;
}

// The mock and a cache folder of the test's own under a parent that does not
// exist yet.
struct Cached {
  Cloud cloud;
  harness::TempDir cache;
  std::string xdg;

  explicit Cached(std::vector<json> routes = {sts_route(), trigger_route()},
                  const std::string& config = aliyun_config(), json signer = acs3())
      : cloud(std::move(routes), {"sts.test.localhost", fc_host()}, config, std::move(signer)),
        xdg(cache.path + "/xdg") {
    harness::set(cloud.env, "XDG_CACHE_HOME", xdg);
  }
  std::string file() const { return xdg + "/" + CACHE_FILE; }
  std::vector<std::string> actions() const {
    std::vector<std::string> out;
    for (const auto& r : cloud.requests()) out.push_back(r.header("x-acs-action").value_or(""));
    return out;
  }
  void expect_url(const harness::Run& r, const std::string& what) const {
    EXPECT_EQ(r.status, 0) << what << ": " << messages(r.err);
    EXPECT_EQ(r.out, URL + "\n") << what;
    EXPECT_EQ(messages(r.err), "") << what;
    harness::expect_no_secret(r, {AK_SECRET, TMP_SECRET, TMP_TOKEN});
  }
};

using Actions = std::vector<std::string>;

// The first command looks the id up and stores it, private to the user; the
// next one, and its dry run, go straight to the account's host.
TEST(AccountCacheE2e, MissStoresThenHitSkipsTheLookup) {
  Cached c;
  auto first = c.cloud.run({"fc", "url", "web"});
  c.expect_url(first, "miss");
  EXPECT_EQ(c.actions(), (Actions{"GetCallerIdentity", "GetTrigger"}));
  const std::string stored = read_file(c.file());
  EXPECT_EQ(stored, "{\n  \"account_ids\": {\n    \"" + AK_ID + "\": \"" + ACCOUNT + "\"\n  }\n}\n");
  EXPECT_EQ(mode_of(c.file()), 0600u);
  EXPECT_EQ(mode_of(c.xdg + "/velmo"), 0700u);
  EXPECT_EQ(mode_of(c.xdg), 0700u);

  auto second = c.cloud.run({"fc", "url", "web"});
  c.expect_url(second, "hit");
  EXPECT_EQ(c.actions(), (Actions{"GetCallerIdentity", "GetTrigger", "GetTrigger"}));
  const auto reqs = c.cloud.requests();
  EXPECT_EQ(reqs[2].header("host"), fc_host() + ":" + std::to_string(c.cloud.server->port));
  expect_signed(reqs);
  EXPECT_EQ(read_file(c.file()), stored);

  auto dry = c.cloud.run({"fc", "delete", "web", "--dry-run"});
  EXPECT_EQ(dry.status, 0) << messages(dry.err);
  EXPECT_EQ(dry.out.find("GetCallerIdentity"), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("GET https://" + ACCOUNT + ".ap-southeast-1.fc." + c.cloud.domain() +
                         "/2023-03-30/functions/web/triggers\n"),
            std::string::npos)
      << dry.out;
  EXPECT_EQ(c.cloud.requests().size(), 3u);
}

// Without XDG_CACHE_HOME (or with it empty) the folder is ~/.cache/velmo.
TEST(AccountCacheE2e, HomeCacheWhenTheVariableIsEmpty) {
  Cached c;
  harness::set(c.cloud.env, "XDG_CACHE_HOME", "");
  c.cloud.home.write(".cache/" + CACHE_FILE, cache_text());
  c.cloud.home.chmod(".cache/" + CACHE_FILE, 0600);
  c.expect_url(c.cloud.run({"fc", "url", "web"}), "home cache");
  EXPECT_EQ(c.actions(), (Actions{"GetTrigger"}));
}

// A cache that cannot be read as the user's own list of ids, or cannot be
// written, is passed over: the lookup is made and the command goes on.
TEST(AccountCacheE2e, BrokenOrUnwritableCacheIsIgnored) {
  struct Case {
    std::string name;
    std::function<void(const Cached&)> prepare;
  };
  auto plant = [](const std::string& text, unsigned mode) {
    return [text, mode](const Cached& c) {
      c.cache.write("xdg/" + CACHE_FILE, text);
      c.cache.chmod("xdg/" + CACHE_FILE, mode);
    };
  };
  const Case cases[] = {
      {"not JSON", plant("{\"account_ids\":{\"" + AK_ID + "\":\"" + ACCOUNT + "\"", 0600)},
      {"not digits", plant(cache_text(ACCOUNT + "x"), 0600)},
      // Anyone of the group could have written it.
      {"group-writable", plant(cache_text(), 0620)},
      {"a link",
       [](const Cached& c) {
         const std::string target = c.cache.write("elsewhere.json", cache_text());
         c.cache.chmod("elsewhere.json", 0600);
         c.cache.symlink(target, "xdg/" + CACHE_FILE);
       }},
      {"a folder", [](const Cached& c) { c.cache.mkdir("xdg/" + CACHE_FILE); }},
      {"cache home is a file", [](const Cached& c) { c.cache.write("xdg", "not a folder"); }},
  };
  for (const auto& k : cases) {
    Cached c;
    k.prepare(c);
    c.expect_url(c.cloud.run({"fc", "url", "web"}), k.name);
    EXPECT_EQ(c.actions(), (Actions{"GetCallerIdentity", "GetTrigger"})) << k.name;
  }

  // A file that did not read as the cache is replaced by one that does.
  Cached c;
  plant("[]", 0600)(c);
  c.expect_url(c.cloud.run({"fc", "url", "web"}), "replaced");
  c.expect_url(c.cloud.run({"fc", "url", "web"}), "replaced, then read");
  EXPECT_EQ(c.actions(), (Actions{"GetCallerIdentity", "GetTrigger", "GetTrigger"}));
}

// Temporary keys live for minutes: their lookups are never written down,
// and a role's ARN names the account without any lookup.
TEST(AccountCacheE2e, TemporaryKeysAndRolesStoreNothing) {
  const std::string sts_token_profile =
      R"({"current":"tmp","profiles":[{"name":"tmp","mode":"StsToken","region_id":")" + REGION +
      R"(","access_key_id":")" + AK_ID + R"(","access_key_secret":")" + AK_SECRET + R"(","sts_token":")" + TMP_TOKEN +
      R"("}]})";
  json ak_with_token = acs3();
  ak_with_token["security_token"] = TMP_TOKEN;
  json temporary = acs3(TMP_ID, TMP_SECRET);
  temporary["security_token"] = TMP_TOKEN;
  json sts_id_without_token = acs3(TMP_ID, TMP_SECRET);
  struct Case {
    std::string name;
    std::string config;
    json signer;
    harness::Env variables;
  };
  const harness::Env environment = {{"ALIBABA_CLOUD_ACCESS_KEY_ID", TMP_ID},
                                    {"ALIBABA_CLOUD_ACCESS_KEY_SECRET", TMP_SECRET},
                                    {"ALIBABA_CLOUD_REGION_ID", REGION}};
  harness::Env with_token = environment;
  with_token.emplace_back("ALIBABA_CLOUD_SECURITY_TOKEN", TMP_TOKEN);
  const Case cases[] = {
      {"StsToken profile", sts_token_profile, ak_with_token, {}},
      {"environment STS key and token", "", temporary, with_token},
      {"environment STS. id alone", "", sts_id_without_token, environment},
  };
  for (const auto& k : cases) {
    Cached c({sts_route(), trigger_route()}, k.config, k.signer);
    for (const auto& [name, value] : k.variables) harness::set(c.cloud.env, name, value);
    c.expect_url(c.cloud.run({"fc", "url", "web"}), k.name);
    c.expect_url(c.cloud.run({"fc", "url", "web"}), k.name + ", again");
    EXPECT_EQ(c.actions(), (Actions{"GetCallerIdentity", "GetTrigger", "GetCallerIdentity", "GetTrigger"})) << k.name;
    EXPECT_FALSE(exists(c.xdg)) << k.name;
  }

  const std::string role_profile = R"({"current":"role","profiles":[{"name":"role","mode":"RamRoleArn","region_id":")" +
                                   REGION + R"(","access_key_id":")" + AK_ID + R"(","access_key_secret":")" +
                                   AK_SECRET + R"(","ram_role_arn":"acs:ram::)" + ACCOUNT + R"(:role/deploy"}]})";
  json signer = acs3();
  signer["keys"] = json::array({temporary});
  const std::string assumed = R"({"RequestId":"r","Credentials":{"AccessKeyId":")" + TMP_ID +
                              R"(","AccessKeySecret":")" + TMP_SECRET + R"(","SecurityToken":")" + TMP_TOKEN +
                              R"(","Expiration":"2099-01-01T00:00:00Z"}})";
  Cached role({action_route("AssumeRole", {response(200, assumed)}, "sts.test.localhost"), trigger_route()},
              role_profile, signer);
  role.expect_url(role.cloud.run({"fc", "url", "web"}), "role");
  EXPECT_EQ(role.actions(), (Actions{"AssumeRole", "GetTrigger"}));
  EXPECT_FALSE(exists(role.xdg));
}

}  // namespace
