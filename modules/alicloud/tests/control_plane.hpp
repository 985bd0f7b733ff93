#pragma once
// Shared set-up of the control-plane end-to-end tests: an aliyun CLI
// profile store in a temporary HOME, a scripted HTTPS mock that re-checks
// every ACS3 signature, and endpoint hosts under test.localhost:PORT.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "harness.hpp"

namespace control_plane {

using json = nlohmann::ordered_json;

inline const std::string AK_ID = "LTAI5tE2eAccessKeyId";
inline const std::string AK_SECRET = "e2e-AccessKey-s3cret-Zq9vX2pL";
inline const std::string ACCOUNT = "1234567890";
inline const std::string REGION = "ap-southeast-1";
inline const std::string EMPTY_SHA = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// A profile store whose current profile "dev" holds the test AccessKey.
inline std::string aliyun_config(const std::string& region = REGION) {
  return R"({"current":"dev","profiles":[{"name":"dev","mode":"AK","region_id":")" + region + R"(","access_key_id":")" +
         AK_ID + R"(","access_key_secret":")" + AK_SECRET + R"("}]})";
}

inline json acs3(const std::string& id = AK_ID, const std::string& secret = AK_SECRET) {
  return {{"access_key_id", id}, {"access_key_secret", secret}};
}

// A route that answers requests with the given x-acs-action.
inline json action_route(const std::string& action, std::vector<json> responses, const std::string& host = "") {
  json r = harness::route("", "", std::move(responses));
  r["action"] = action;
  if (!host.empty()) r["host"] = host;
  return r;
}

inline json sts_route(const std::string& account = ACCOUNT) {
  return action_route("GetCallerIdentity",
                      {harness::response(200, R"({"RequestId":"r-1","AccountId":")" + account +
                                                  R"(","Arn":"acs:ram::)" + account + R"(:user/e2e"})")},
                      "sts.test.localhost");
}

inline std::string fc_host(const std::string& region = REGION) { return ACCOUNT + "." + region + ".fc.test.localhost"; }

// A Function Compute route: the method, path and action on the account's host.
inline json fc_route(const std::string& method, const std::string& path, const std::string& action,
                     std::vector<json> responses, const std::string& region = REGION) {
  json r = harness::route(method, path, std::move(responses));
  r["action"] = action;
  r["host"] = fc_host(region);
  return r;
}

// A temporary HOME with the profile store and one mock serving `routes`.
struct Cloud {
  harness::TempDir home;
  std::unique_ptr<harness::MockServer> server;
  harness::Env env;

  Cloud(std::vector<json> routes, const std::vector<std::string>& dns_names,
        const std::string& config = aliyun_config(), json signer = acs3()) {
    if (!config.empty()) home.write(".aliyun/config.json", config);
    json script = {{"routes", std::move(routes)}, {"acs3", std::move(signer)}};
    server = std::make_unique<harness::MockServer>(script, dns_names);
    env = harness::base_env(home);
    harness::set(env, "VELMO_ALICLOUD_API_DOMAIN", "test.localhost:" + std::to_string(server->port));
  }

  std::string domain() const { return "test.localhost:" + std::to_string(server->port); }
  harness::Run run(const std::vector<std::string>& args) const { return harness::run_tool(args, env); }
  std::vector<harness::Recorded> requests() const { return server->requests(); }
};

// Standard error without the HTTPS client's diagnostic records.
inline std::string messages(const std::string& err) { return harness::messages_of(err); }

// Every request carried a signature that the mock's own checker accepts.
inline void expect_signed(const std::vector<harness::Recorded>& requests) {
  for (const auto& r : requests) {
    ASSERT_TRUE(r.acs3_ok.has_value()) << r.target;
    EXPECT_TRUE(*r.acs3_ok) << r.method << " " << r.target << ": " << r.acs3_reason;
  }
}

inline void expect_no_secret(const harness::Run& r) { harness::expect_no_secret(r, {AK_SECRET}); }

// The request's header names, lower-cased (libcurl writes its own spelling
// of "Host"), without those the HTTPS transport adds itself.
inline std::vector<std::string> header_names(const harness::Recorded& r) {
  std::vector<std::string> names;
  for (const auto& [name, value] : r.headers) {
    std::string lower = name;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "accept" || lower == "content-length") continue;
    names.push_back(lower);
  }
  return names;
}

inline const std::vector<std::string> SIGNED_NAMES = {"host",         "x-acs-action",          "x-acs-content-sha256",
                                                      "x-acs-date",   "x-acs-signature-nonce", "x-acs-version",
                                                      "authorization"};

inline std::vector<std::string> with_content_type() {
  auto names = SIGNED_NAMES;
  names.push_back("content-type");
  return names;
}

inline bool is_time_text(const std::string& s) {
  if (s.size() != 20) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char want = "0000-00-00T00:00:00Z"[i];
    if (want == '0' ? !std::isdigit(static_cast<unsigned char>(s[i])) : s[i] != want) return false;
  }
  return true;
}

inline bool is_uuid_v4(const std::string& s) {
  if (s.size() != 36 || s[14] != '4' || std::string("89ab").find(s[19]) == std::string::npos) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-'
             : !std::isxdigit(static_cast<unsigned char>(s[i])) || std::isupper(static_cast<unsigned char>(s[i])))
      return false;
  }
  return true;
}

}  // namespace control_plane
