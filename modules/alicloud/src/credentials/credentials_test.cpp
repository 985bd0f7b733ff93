// The pure halves of credential resolution: profile chains, STS requests and
// answers, the metadata and credentials-server answers, External commands
// and output, stored credentials and their expiry, the environment.
#include <gtest/gtest.h>

#include <map>

#include "credentials/chain.hpp"
#include "credentials/credentials_uri.hpp"
#include "credentials/ecs_metadata.hpp"
#include "credentials/environment.hpp"
#include "credentials/external.hpp"
#include "credentials/resolved.hpp"
#include "credentials/stored.hpp"
#include "credentials/sts.hpp"

namespace {

using openapi::ProfileFields;
using openapi::ProfileSet;

ProfileSet set_of(const std::string& text) {
  auto set = openapi::profile_set_in("/c.json", text);
  EXPECT_TRUE(set) << (set ? "" : set.error());
  return set ? *set : ProfileSet{};
}

std::string chained(const std::string& name, const std::string& source) {
  return R"({"name":")" + name +
         R"(","mode":"ChainableRamRoleArn","ram_role_arn":"acs:ram::1:role/r","source_profile":")" + source + R"("})";
}

TEST(ChainOf, FollowsSourceProfilesAndNamesFaults) {
  const std::string ak = R"({"name":"base","mode":"AK","access_key_id":"i","access_key_secret":"s"})";
  struct Case {
    std::string profiles;
    std::string start;
    std::string want;  // names joined by ",", or the fault
  };
  const Case cases[] = {
      {ak, "base", "base"},
      {chained("a", "base") + "," + ak, "a", "a,base"},
      {chained("a", "b") + "," + chained("b", "base") + "," + ak, "a", "a,b,base"},
      {chained("a", "a"), "a", "source_profile loop: \"a\" \xE2\x86\x92 \"a\""},
      {chained("a", "b") + "," + chained("b", "c") + "," + chained("c", "b"), "a",
       "source_profile loop: \"b\" \xE2\x86\x92 \"c\" \xE2\x86\x92 \"b\""},
      {chained("a", "gone"), "a", "profile \"a\" names source_profile \"gone\", which is not in the file"},
      {R"({"name":"a","mode":"ChainableRamRoleArn","source_profile":" "})", "a",
       "profile \"a\" (ChainableRamRoleArn) has no source_profile"},
  };
  for (const auto& c : cases) {
    const auto set = set_of(R"({"profiles":[)" + c.profiles + "]}");
    auto chain = credentials::chain_of(set, c.start);
    std::string got;
    if (chain) {
      for (const auto* p : *chain) got += (got.empty() ? "" : ",") + p->name;
    } else {
      got = chain.error();
    }
    EXPECT_EQ(got, c.want) << c.profiles;
  }
}

TEST(Sts, AssumeRoleQueryAndOidcForm) {
  ProfileFields p;
  p.name = "r";
  p.ram_role_arn = "acs:ram::123:role/deploy";
  EXPECT_EQ(credentials::assume_role_query(p), (openapi::QueryPairs{{"RoleArn", "acs:ram::123:role/deploy"},
                                                                    {"RoleSessionName", "velmo-alicloud"},
                                                                    {"DurationSeconds", "900"}}));
  p.ram_session_name = "ci@x";
  p.expired_seconds = 3600;
  p.policy = R"({"Version":"1"})";
  p.external_id = "ext-1";
  EXPECT_EQ(credentials::assume_role_query(p), (openapi::QueryPairs{{"RoleArn", "acs:ram::123:role/deploy"},
                                                                    {"RoleSessionName", "ci@x"},
                                                                    {"DurationSeconds", "3600"},
                                                                    {"Policy", R"({"Version":"1"})"},
                                                                    {"ExternalId", "ext-1"}}));
  p.oidc_provider_arn = "acs:ram::123:oidc-provider/gh";
  p.policy.clear();
  EXPECT_EQ(credentials::oidc_form(p, "tok/en+="),
            "OIDCProviderArn=acs%3Aram%3A%3A123%3Aoidc-provider%2Fgh&RoleArn=acs%3Aram%3A%3A123%3Arole%2Fdeploy&"
            "OIDCToken=tok%2Fen%2B%3D&RoleSessionName=ci%40x&DurationSeconds=3600");
}

TEST(Sts, Host) {
  struct Case {
    std::string region, endpoint, want;
  };
  const Case cases[] = {
      {"", "", "sts.aliyuncs.com"},
      {"cn-hangzhou", "", "sts.cn-hangzhou.aliyuncs.com"},
      {"", "sts-vpc.cn-hangzhou.aliyuncs.com", "sts-vpc.cn-hangzhou.aliyuncs.com"},
      {"CN", "", "profile \"p\" (RamRoleArn): sts_region \"CN\" is not a region"},
      {"", "sts.example.com",
       "profile \"p\" (RamRoleArn): sts_endpoint \"sts.example.com\" is not a host under aliyuncs.com"},
      {"", "evil.com/.aliyuncs.com",
       "profile \"p\" (RamRoleArn): sts_endpoint \"evil.com/.aliyuncs.com\" is not a host under aliyuncs.com"},
      {"", ".aliyuncs.com",
       "profile \"p\" (RamRoleArn): sts_endpoint \".aliyuncs.com\" is not a host under aliyuncs.com"},
      // Look-alikes: the domain must follow a dot of its own.
      {"", "evilaliyuncs.com",
       "profile \"p\" (RamRoleArn): sts_endpoint \"evilaliyuncs.com\" is not a host under aliyuncs.com"},
      {"", "sts.evilaliyuncs.com",
       "profile \"p\" (RamRoleArn): sts_endpoint \"sts.evilaliyuncs.com\" is not a host under aliyuncs.com"},
      {"", "aliyuncs.com",
       "profile \"p\" (RamRoleArn): sts_endpoint \"aliyuncs.com\" is not a host under aliyuncs.com"},
      {"", "sts.aliyuncs.com.evil.com",
       "profile \"p\" (RamRoleArn): sts_endpoint \"sts.aliyuncs.com.evil.com\" is not a host under aliyuncs.com"},
      {"", "sts.aliyuncs.com@evil.com",
       "profile \"p\" (RamRoleArn): sts_endpoint \"sts.aliyuncs.com@evil.com\" is not a host under aliyuncs.com"},
  };
  for (const auto& c : cases) {
    ProfileFields p;
    p.name = "p";
    p.mode = "RamRoleArn";
    p.sts_region = c.region;
    p.sts_endpoint = c.endpoint;
    auto host = credentials::sts_host(p, "aliyuncs.com");
    EXPECT_EQ(host ? *host : host.error(), c.want);
  }
}

TEST(Sts, AnswerAndAccountFromTheRoleArn) {
  ProfileFields p;
  p.name = "r";
  p.mode = "RamRoleArn";
  p.ram_role_arn = "acs:ram::1234567890:role/deploy";
  auto good = json::parse(
      R"({"RequestId":"x","Credentials":{"AccessKeyId":"STS.id","AccessKeySecret":"tmp","SecurityToken":"tok","Expiration":"2030-01-02T15:04:05Z"}})");
  auto r = credentials::from_sts_answer(*good, "AssumeRole", p);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->credentials.access_key_id, "STS.id");
  EXPECT_EQ(r->credentials.access_key_secret, "tmp");
  EXPECT_EQ(r->credentials.security_token, "tok");
  EXPECT_EQ(r->expires_at, 1893596645);
  EXPECT_EQ(r->account_id, "1234567890");

  const std::pair<std::string, std::string> faults[] = {
      {R"({"RequestId":"x"})", "AssumeRole for profile \"r\" (RamRoleArn) answered without Credentials"},
      {R"({"Credentials":{"AccessKeyId":"i","AccessKeySecret":"s","Expiration":"2030-01-02T15:04:05Z"}})",
       "AssumeRole for profile \"r\" (RamRoleArn) answered without SecurityToken"},
      {R"({"Credentials":{"AccessKeyId":"i","AccessKeySecret":"s","SecurityToken":"t","Expiration":"soon"}})",
       "AssumeRole for profile \"r\" (RamRoleArn) answered an Expiration that is not a UTC time"},
  };
  for (const auto& [text, want] : faults) {
    auto f = credentials::from_sts_answer(*json::parse(text), "AssumeRole", p);
    ASSERT_FALSE(f) << text;
    EXPECT_EQ(f.error(), want);
  }
  for (const char* arn : {"acs:ram::12a:role/x", "acs:ram:::role/x", "acs:ram::1:user/x", "acs:sts::1:role/x"}) {
    EXPECT_EQ(credentials::role_account_id(arn), std::nullopt) << arn;
  }
}

TEST(CredentialsAnswer, MetadataAndServerShape) {
  const std::string ok =
      R"({"Code":"Success","AccessKeyId":"STS.a","AccessKeySecret":"s","SecurityToken":"t","Expiration":"2030-01-02T15:04:05Z"})";
  auto r = credentials::from_credentials_answer(ok, "the server");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->credentials.security_token, "t");
  const std::pair<std::string, std::string> faults[] = {
      {"not json", "the server answered something that is not JSON"},
      {"[1]", "the server did not answer with a JSON object"},
      {R"({"Code":"Failed","AccessKeyId":"a"})", "the server did not answer Code \"Success\""},
      {R"({"Code":"Success","AccessKeyId":"a","AccessKeySecret":" ","SecurityToken":"t","Expiration":"2030-01-02T15:04:05Z"})",
       "the server answered without AccessKeySecret"},
  };
  for (const auto& [body, want] : faults) {
    auto f = credentials::from_credentials_answer(body, "the server");
    ASSERT_FALSE(f) << body;
    EXPECT_EQ(f.error(), want);
  }
}

TEST(EcsMetadata, RoleNamesAndListing) {
  EXPECT_EQ(credentials::role_from_listing(" web-role \nother\n"), "web-role");
  for (const char* good : {"web-role", "A.b_c-1"}) EXPECT_TRUE(credentials::is_role_name(good)) << good;
  for (const char* bad : {"", "..", "a/b", "a b", "a?x", "r%2F"}) EXPECT_FALSE(credentials::is_role_name(bad)) << bad;
}

TEST(CredentialsUri, OnlyHttpsOrLoopbackHttp) {
  for (const char* good : {"https://creds.example.com/x?user=a", "http://127.0.0.1:6666/credentials",
                           "http://localhost:6666/?user=jacksontian", "http://[::1]:1/"}) {
    EXPECT_TRUE(credentials::is_credentials_uri(good)) << good;
  }
  for (const char* bad : {"http://creds.example.com/", "http://100.100.100.200/", "ftp://127.0.0.1/",
                          "http://127.0.0.1@evil.com/", "https://", "https://a b/", "http://10.0.0.1/"}) {
    EXPECT_FALSE(credentials::is_credentials_uri(bad)) << bad;
  }
}

TEST(External, SplitCommand) {
  using Words = std::vector<std::string>;
  const std::pair<std::string, Words> cases[] = {
      {"tool", {"tool"}},
      {"  /bin/tool  --profile  x ", {"/bin/tool", "--profile", "x"}},
      {"tool 'a b' \"c d\" e\\ f", {"tool", "a b", "c d", "e f"}},
      {"tool '' \"\" x", {"tool", "", "", "x"}},
      {R"(tool "q\"x\\y\$z\n" 'no\escape')", {"tool", "q\"x\\y$z\\n", "no\\escape"}},
      {"tool a'b'\"c\"d", {"tool", "abcd"}},
      {"tool $HOME `x` ; | > *", {"tool", "$HOME", "`x`", ";", "|", ">", "*"}},
  };
  for (const auto& [command, want] : cases) {
    auto got = credentials::split_command(command);
    ASSERT_TRUE(got) << command << ": " << got.error();
    EXPECT_EQ(*got, want) << command;
  }
  const std::pair<std::string, std::string> faults[] = {
      {"tool 'open", "process_command has an unterminated '"},
      {"tool \"open", "process_command has an unterminated \""},
      {"tool \\", "process_command ends with a backslash"},
      {"  ", "process_command is empty"},
      {"'' arg", "process_command names no program"},
  };
  for (const auto& [command, want] : faults) {
    auto got = credentials::split_command(command);
    ASSERT_FALSE(got) << command;
    EXPECT_EQ(got.error(), want);
  }
}

TEST(External, Output) {
  auto ak = credentials::from_process_output(R"({"mode":"AK","access_key_id":"i","access_key_secret":"s"})");
  ASSERT_TRUE(ak) << ak.error();
  EXPECT_EQ(ak->credentials.security_token, std::nullopt);
  auto sts = credentials::from_process_output(
      "\n{\"mode\":\"StsToken\",\"access_key_id\":\"i\",\"access_key_secret\":\"s\",\"sts_token\":\"t\"}\n");
  ASSERT_TRUE(sts) << sts.error();
  EXPECT_EQ(sts->credentials.security_token, "t");
  const std::pair<std::string, std::string> faults[] = {
      {"", "its output is not one JSON object"},
      {"access_key_secret=s", "its output is not one JSON object"},
      {R"({"mode":"AK"} {"mode":"AK"})", "its output is not one JSON object"},
      {R"({"mode":"RamRoleArn","access_key_id":"i","access_key_secret":"s"})",
       "its output's \"mode\" is not \"AK\" or \"StsToken\""},
      {R"({"mode":"AK","access_key_secret":"s"})", "its output has no access_key_id"},
      {R"({"mode":"StsToken","access_key_id":"i","access_key_secret":"s"})", "its output has no sts_token"},
  };
  for (const auto& [out, want] : faults) {
    auto got = credentials::from_process_output(out);
    ASSERT_FALSE(got) << out;
    EXPECT_EQ(got.error(), want);
  }
}

TEST(Stored, ExpiryDecides) {
  ProfileFields p;
  p.name = "sso";
  p.mode = "CloudSSO";
  p.access_key_id = "STS.i";
  p.access_key_secret = "s";
  p.sts_token = "t";
  const std::int64_t now = 1893596645;  // 2030-01-02T15:04:05Z
  const std::string refresh =
      " \xE2\x80\x94 refresh them with the aliyun CLI (any aliyun command with --profile sso does), then retry";
  struct Case {
    std::optional<std::int64_t> expiration;
    std::string want;  // empty: usable
  };
  const Case cases[] = {
      {now + 61, ""},
      {now + 60, "profile \"sso\" (CloudSSO): its temporary credentials expire at 2030-01-02T15:05:05Z" + refresh},
      {now, "profile \"sso\" (CloudSSO): its temporary credentials expired at 2030-01-02T15:04:05Z" + refresh},
      {std::nullopt, "profile \"sso\" (CloudSSO): its temporary credentials have no sts_expiration" + refresh},
  };
  for (const auto& c : cases) {
    p.sts_expiration = c.expiration;
    auto r = credentials::from_stored(p, now);
    EXPECT_EQ(r ? std::string() : r.error(), c.want);
    if (r) {
      EXPECT_EQ(r->credentials.security_token, "t");
    }
  }
  p.sts_token.clear();
  p.sts_expiration = now + 3600;
  auto none = credentials::from_stored(p, now);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "profile \"sso\" (CloudSSO) holds no temporary credentials" + refresh);
}

TEST(Environment, BothHalvesOrNothing) {
  using Vars = std::map<std::string, std::string>;
  struct Case {
    Vars vars;
    std::optional<std::string> id, token;
  };
  const Case cases[] = {
      {{{"ALIBABA_CLOUD_ACCESS_KEY_ID", "i"}, {"ALIBABA_CLOUD_ACCESS_KEY_SECRET", "s"}}, "i", std::nullopt},
      {{{"ALIBABA_CLOUD_ACCESS_KEY_ID", "i"},
        {"ALIBABA_CLOUD_ACCESS_KEY_SECRET", "s"},
        {"ALIBABA_CLOUD_SECURITY_TOKEN", "t"}},
       "i",
       "t"},
      {{{"ALIBABA_CLOUD_ACCESS_KEY_ID", "i"}}, std::nullopt, std::nullopt},
      {{{"ALIBABA_CLOUD_ACCESS_KEY_SECRET", "s"}, {"ALIBABA_CLOUD_SECURITY_TOKEN", "t"}}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = credentials::environment_credentials([&](const char* name) -> std::optional<std::string> {
      auto it = c.vars.find(name);
      if (it == c.vars.end()) return std::nullopt;
      return it->second;
    });
    EXPECT_EQ(got ? std::optional<std::string>(got->access_key_id) : std::nullopt, c.id);
    if (got) {
      EXPECT_EQ(got->security_token, c.token);
    }
  }
}

}  // namespace
