// --dry-run: the requests a command would send, printed from the files and
// flags alone; nothing reaches the mock, not even a credential exchange.
#include <gtest/gtest.h>

#include <filesystem>

#include "control_plane.hpp"

namespace {

using namespace control_plane;
using harness::response;

const std::string SIGNED =
    "  signed headers: host;x-acs-action;x-acs-content-sha256;x-acs-date;x-acs-signature-nonce;x-acs-version\n";
const std::string SIGNED_WITH_TOKEN =
    "  signed headers: host;x-acs-action;x-acs-content-sha256;x-acs-date;x-acs-security-token;x-acs-signature-nonce;"
    "x-acs-version\n";
const std::string ROLE_CONFIG =
    R"({"current":"role","profiles":[{"name":"role","mode":"RamRoleArn","region_id":"eu-central-1","access_key_id":")" +
    AK_ID + R"(","access_key_secret":")" + AK_SECRET + R"(","ram_role_arn":"acs:ram::5555:role/deploy"}]})";
const std::string NOTHING_SENT = " \xE2\x80\x94 nothing is sent\n";

// An archive with the bootstrap a new function starts, executable.
std::string bootstrap_zip(const harness::TempDir& work) {
  const std::string zip = work.file("app.zip");
  auto made = harness::run_program("/usr/bin/python3",
                                   {"-c",
                                    "import sys, zipfile\n"
                                    "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                    "    i = zipfile.ZipInfo('bootstrap')\n"
                                    "    i.external_attr = 0o100755 << 16\n"
                                    "    z.writestr(i, '#!/bin/sh\\n')\n",
                                    zip},
                                   {});
  EXPECT_EQ(made.status, 0) << made.err;
  return zip;
}

TEST(DryRunE2e, EachCommandPrintsItsRequestsAndSendsNothing) {
  harness::TempDir work;
  const std::string zip = work.write("app.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  const std::string cert = work.write("cert.pem", "-----BEGIN CERTIFICATE-----\nMIIBcert\n-----END CERTIFICATE-----\n");
  const std::string key_material = "MIIEsecretKeyMaterial";
  const std::string key =
      work.write("key.pem", "-----BEGIN PRIVATE KEY-----\n" + key_material + "\n-----END PRIVATE KEY-----\n");
  struct Case {
    std::string config;
    std::vector<std::string> args;
    std::string out;  // DOMAIN stands for the API domain with its port
  };
  const std::string sts_lookup = "POST https://sts.DOMAIN/\n  action GetCallerIdentity, version 2015-04-01\n" + SIGNED;
  const std::string dev = "dry run: profile dev (AK), region ap-southeast-1" + NOTHING_SENT;
  const Case cases[] = {
      {aliyun_config(), {"call", "sts", "GetCallerIdentity", "--dry-run"}, dev + sts_lookup},
      {aliyun_config(),
       {"call", "fc", "ListFunctions", "--path", "/2023-03-30/functions", "--method", "GET", "--query", "limit=5",
        "--dry-run"},
       dev + sts_lookup +
           "GET https://<account id>.ap-southeast-1.fc.DOMAIN/2023-03-30/functions?limit=5\n"
           "  action ListFunctions, version 2023-03-30\n" +
           SIGNED},
      {aliyun_config(),
       {"call", "ecs", "DescribeRegions", "--version", "2014-05-26", "--body", "{}", "--dry-run"},
       dev + "POST https://ecs.ap-southeast-1.DOMAIN/\n  action DescribeRegions, version 2014-05-26\n" + SIGNED +
           "  body: {}\n"},
      // A role's ARN names the account: no lookup, and no AssumeRole either.
      {ROLE_CONFIG,
       {"call", "fc", "ListFunctions", "--method", "GET", "--dry-run"},
       "dry run: profile role (RamRoleArn), region eu-central-1" + NOTHING_SENT +
           "GET https://5555.eu-central-1.fc.DOMAIN/\n  action ListFunctions, version 2023-03-30\n" +
           SIGNED_WITH_TOKEN},
      {aliyun_config(),
       {"cdn", "redirect", "a.example,b.example", "--dry-run"},
       dev +
           "POST https://cdn.DOMAIN/?DomainNames=a.example%2Cb.example&Functions=%5B%7B%22functionName%22%3A%22https_"
           "force%22%2C%22functionArgs%22%3A%5B%7B%22argName%22%3A%22enable%22%2C%22argValue%22%3A%22on%22%7D%5D%7D%"
           "5D\n"
           "  action BatchSetCdnDomainConfig, version 2018-05-10\n" +
           SIGNED},
      {aliyun_config(),
       {"cdn", "cert", "d.example", "--cert", cert, "--key", key, "--dry-run"},
       dev +
           "POST https://cdn.DOMAIN/?CertName=ro-d.example&CertType=upload&DomainName=d.example&SSLPri=%5Bhidden%5D"
           "&SSLProtocol=on&SSLPub=-----BEGIN%20CERTIFICATE-----%0AMIIBcert%0A-----END%20CERTIFICATE-----%0A\n"
           "  action SetCdnDomainSSLCertificate, version 2018-05-10\n" +
           SIGNED},
      {aliyun_config(),
       {"cdn", "refresh", "https://a.example/x", "https://a.example/d/", "--dry-run"},
       dev + "POST https://cdn.DOMAIN/\n  action RefreshObjectCaches, version 2018-05-10\n" + SIGNED +
           "  body: ObjectPath=https%3A%2F%2Fa.example%2Fx&ObjectType=File\n"
           "POST https://cdn.DOMAIN/\n  action RefreshObjectCaches, version 2018-05-10\n" +
           SIGNED + "  body: ObjectPath=https%3A%2F%2Fa.example%2Fd%2F&ObjectType=Directory\n"},
      {aliyun_config(),
       {"cdn", "preload", "https://a.example/x", "--dry-run"},
       dev +
           "POST https://cdn.DOMAIN/?ObjectPath=https%3A%2F%2Fa.example%2Fx\n"
           "  action PushObjectCache, version 2018-05-10\n" +
           SIGNED},
      {aliyun_config(),
       {"fc", "update", "web", "--zip", zip, "--memory", "256", "--dry-run"},
       dev + sts_lookup +
           "GET https://<account id>.ap-southeast-1.fc.DOMAIN/2023-03-30/functions/web\n"
           "  action GetFunction, version 2023-03-30\n" +
           SIGNED +
           "PUT https://<account id>.ap-southeast-1.fc.DOMAIN/2023-03-30/functions/web\n"
           "  action UpdateFunction, version 2023-03-30\n" +
           SIGNED +
           "  body: {\"code\":{\"zipFile\":\"<zip: 22 bytes>\"},\"memorySize\":256}\n"
           "GET https://<account id>.ap-southeast-1.fc.DOMAIN/2023-03-30/functions/web/triggers/http\n"
           "  action GetTrigger, version 2023-03-30\n" +
           SIGNED},
      // --force sends the archive unchecked; settings alone send no archive.
      {aliyun_config(),
       {"fc", "update", "web", "--zip", zip, "--force", "--dry-run"},
       dev + sts_lookup +
           "PUT https://<account id>.ap-southeast-1.fc.DOMAIN/2023-03-30/functions/web\n"
           "  action UpdateFunction, version 2023-03-30\n" +
           SIGNED +
           "  body: {\"code\":{\"zipFile\":\"<zip: 22 bytes>\"}}\n"
           "GET https://<account id>.ap-southeast-1.fc.DOMAIN/2023-03-30/functions/web/triggers/http\n"
           "  action GetTrigger, version 2023-03-30\n" +
           SIGNED},
      {ROLE_CONFIG,
       {"fc", "update", "web", "--timeout", "30", "--dry-run"},
       "dry run: profile role (RamRoleArn), region eu-central-1" + NOTHING_SENT +
           "PUT https://5555.eu-central-1.fc.DOMAIN/2023-03-30/functions/web\n"
           "  action UpdateFunction, version 2023-03-30\n" +
           SIGNED_WITH_TOKEN +
           "  body: {\"timeout\":30}\n"
           "GET https://5555.eu-central-1.fc.DOMAIN/2023-03-30/functions/web/triggers/http\n"
           "  action GetTrigger, version 2023-03-30\n" +
           SIGNED_WITH_TOKEN},
      {aliyun_config(),
       {"fc", "delete", "web", "--dry-run"},
       dev + sts_lookup +
           "GET https://<account id>.ap-southeast-1.fc.DOMAIN/2023-03-30/functions/web/triggers\n"
           "  action ListTriggers, version 2023-03-30\n" +
           SIGNED +
           "DELETE https://<account id>.ap-southeast-1.fc.DOMAIN/2023-03-30/functions/web/triggers/<trigger> "
           "(once for each trigger listed)\n  action DeleteTrigger, version 2023-03-30\n" +
           SIGNED +
           "DELETE https://<account id>.ap-southeast-1.fc.DOMAIN/2023-03-30/functions/web\n"
           "  action DeleteFunction, version 2023-03-30\n" +
           SIGNED},
  };
  for (const auto& c : cases) {
    Cloud cloud({sts_route()}, {"sts.test.localhost"}, c.config);
    auto r = cloud.run(c.args);
    std::string want = c.out;
    for (std::size_t at; (at = want.find("DOMAIN")) != std::string::npos;) want.replace(at, 6, cloud.domain());
    EXPECT_EQ(r.status, 0) << c.args[1] << " " << messages(r.err);
    EXPECT_EQ(r.out, want) << c.args[1];
    EXPECT_EQ(messages(r.err), "") << c.args[1];
    EXPECT_TRUE(cloud.requests().empty()) << c.args[1];
    harness::expect_no_secret(r, {AK_SECRET, key_material});
  }
}

// A deployment shows the archive by its size and no value copied from the
// environment; the usage checks run as they always do.
TEST(DryRunE2e, CreateHidesTheArchiveAndTheCopiedValues) {
  harness::TempDir work;
  const std::string zip = bootstrap_zip(work);
  const std::string size = std::to_string(std::filesystem::file_size(zip));
  Cloud cloud({sts_route()}, {"sts.test.localhost"}, ROLE_CONFIG);
  harness::set(cloud.env, "APP_TOKEN", "s3cret-from-env");
  auto r =
      cloud.run({"fc", "create", "web", "--zip", zip, "--env", "MODE=prod", "--env-from", "APP_TOKEN", "--dry-run"});
  EXPECT_EQ(r.status, 0) << messages(r.err);
  const std::string host = "https://5555.eu-central-1.fc." + cloud.domain();
  EXPECT_EQ(r.out,
            "dry run: profile role (RamRoleArn), region eu-central-1" + NOTHING_SENT + "POST " + host +
                "/2023-03-30/functions\n  action CreateFunction, version 2023-03-30\n" + SIGNED_WITH_TOKEN +
                "  body: {\"functionName\":\"web\",\"runtime\":\"custom.debian10\",\"handler\":\"index.handler\","
                "\"code\":{\"zipFile\":\"<zip: " +
                size +
                " bytes>\"},\"memorySize\":512,\"timeout\":120,"
                "\"internetAccess\":true,\"environmentVariables\":{\"MODE\":\"prod\",\"APP_TOKEN\":\"[hidden]\"},"
                "\"customRuntimeConfig\":{\"command\":[\"./bootstrap\"],\"port\":9000}}\n"
                "POST " +
                host +
                "/2023-03-30/functions/web/triggers\n"
                "  action CreateTrigger, version 2023-03-30\n" +
                SIGNED_WITH_TOKEN +
                "  body: {\"triggerName\":\"http\",\"triggerType\":\"http\",\"triggerConfig\":\"{\\\"authType\\\":"
                "\\\"anonymous\\\",\\\"methods\\\":[\\\"GET\\\",\\\"POST\\\",\\\"PUT\\\",\\\"DELETE\\\",\\\"HEAD\\\","
                "\\\"OPTIONS\\\"],\\\"disableURLInternet\\\":false}\"}\n"
                "GET " +
                host +
                "/2023-03-30/functions/web/triggers/http\n"
                "  action GetTrigger, version 2023-03-30\n" +
                SIGNED_WITH_TOKEN);
  EXPECT_TRUE(cloud.requests().empty());
  harness::expect_no_secret(r, {AK_SECRET, "s3cret-from-env"});

  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"call", "sts", "A", "--path", "x", "--dry-run"},
                                             {"fc", "create", "../web", "--zip", zip, "--dry-run"},
                                             {"cdn", "refresh", "ftp://a.example/", "--dry-run"},
                                             {"call", "sts", "A", "--dry-run", "--all-accounts"}}) {
    auto u = cloud.run(args);
    EXPECT_EQ(u.status, 2) << args[2];
    EXPECT_EQ(u.out, "");
  }
  EXPECT_TRUE(cloud.requests().empty());
}

// The record of what a command acts on, at the info level.
TEST(CredsRecordE2e, NamesProfileModeRegionAndAccount) {
  Cloud cloud({sts_route()}, {"sts.test.localhost"});
  cloud.home.write(".velmo/config/alicloud-accounts.json",
                   R"({"accounts":[{"name":"prod","aliyun_profile":"dev","region":"eu-central-1","keys":[]}]})");
  harness::set(cloud.env, "VELMO_ALICLOUD_LOG", "info");
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"call", "sts", "GetCallerIdentity"}, "[INFO creds] profile dev (AK), region ap-southeast-1, account -\n"},
      {{"call", "sts", "GetCallerIdentity", "--account", "prod"},
       "[INFO creds] profile dev (AK), region eu-central-1, account prod\n"},
  };
  for (const auto& [args, err] : cases) {
    auto r = cloud.run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, err);
    expect_no_secret(r);
  }
  // Not at the default level.
  harness::set(cloud.env, "VELMO_ALICLOUD_LOG", "warn");
  EXPECT_EQ(cloud.run({"call", "sts", "GetCallerIdentity"}).err, "");
}

}  // namespace
