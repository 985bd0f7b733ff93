// CDN certificate upload and forced HTTPS redirect against the mock.
#include <gtest/gtest.h>

#include "control_plane.hpp"

namespace {

using namespace control_plane;
using harness::response;

const std::string CERT = "-----BEGIN CERTIFICATE-----\nMIIBcertBody+/=\n-----END CERTIFICATE-----\n";
const std::string KEY_MATERIAL = "MIIEvPrivateKeyMaterialZ9";
const std::string KEY = "-----BEGIN PRIVATE KEY-----\r\n" + KEY_MATERIAL + "\r\n-----END PRIVATE KEY-----\n";

json cdn_route(const std::string& action, std::vector<json> responses) {
  return action_route(action, std::move(responses), "cdn.test.localhost");
}

struct CdnCloud {
  Cloud cloud;
  std::string cert, key;
  explicit CdnCloud(json route) : cloud({std::move(route)}, {"cdn.test.localhost"}) {
    cert = cloud.home.write("tls/cert.pem", CERT);
    key = cloud.home.write("tls/key.pem", KEY);
  }
};

TEST(CdnE2e, CertUploadsBothFilesAsQueryParameters) {
  struct Case {
    std::vector<std::string> extra;
    std::string cert_name;
  };
  const Case cases[] = {
      {{}, "ro-cdn.example.com"},
      {{"--name", "my cert"}, "my%20cert"},
  };
  for (const auto& c : cases) {
    CdnCloud f(cdn_route("SetCdnDomainSSLCertificate", {response(200, R"({"RequestId":"r"})")}));
    std::vector<std::string> args = {"cdn", "cert", "cdn.example.com", "--cert", f.cert, "--key", f.key};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = f.cloud.run(args);
    EXPECT_EQ(r.status, 0) << messages(r.err);
    EXPECT_EQ(r.out, "cert attached: cdn.example.com\n");
    EXPECT_EQ(messages(r.err), "");
    auto reqs = f.cloud.requests();
    // The CDN endpoint is global: no account id lookup.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].target,
              "/?CertName=" + c.cert_name +
                  "&CertType=upload&DomainName=cdn.example.com"
                  "&SSLPri=-----BEGIN%20PRIVATE%20KEY-----%0D%0A" +
                  KEY_MATERIAL +
                  "%0D%0A-----END%20PRIVATE%20KEY-----%0A"
                  "&SSLProtocol=on"
                  "&SSLPub=-----BEGIN%20CERTIFICATE-----%0AMIIBcertBody%2B%2F%3D%0A-----END%20CERTIFICATE-----%0A");
    EXPECT_EQ(reqs[0].body, "");
    EXPECT_EQ(header_names(reqs[0]), SIGNED_NAMES);
    EXPECT_EQ(reqs[0].header("host"), "cdn." + f.cloud.domain());
    EXPECT_EQ(reqs[0].header("x-acs-version"), "2018-05-10");
    expect_signed(reqs);
    expect_no_secret(r);
  }
}

// The private key travels to the provider and nowhere else: not to the
// output and not to the HTTPS client's trace of the request line, which
// carries the query.
TEST(CdnE2e, PrivateKeyStaysOutOfOutputAndTraceLog) {
  CdnCloud f(cdn_route("SetCdnDomainSSLCertificate", {response(200, R"({"RequestId":"r"})")}));
  auto r = f.cloud.run({"cdn", "cert", "cdn.example.com", "--cert", f.cert, "--key", f.key});
  EXPECT_EQ(r.status, 0) << messages(r.err);
  EXPECT_EQ(f.cloud.requests().size(), 1u);
  harness::expect_no_secret(r, {AK_SECRET, KEY_MATERIAL});
}

TEST(CdnE2e, RedirectSendsTheDomainWordUnchanged) {
  CdnCloud f(cdn_route("BatchSetCdnDomainConfig", {response(200, R"({"RequestId":"r"})")}));
  auto r = f.cloud.run({"cdn", "redirect", "a.example,b.example", "--region", "eu-central-1"});
  EXPECT_EQ(r.status, 0) << messages(r.err);
  EXPECT_EQ(r.out, "force-HTTPS configured: a.example,b.example\n");
  EXPECT_EQ(messages(r.err), "");
  auto reqs = f.cloud.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].target,
            "/?DomainNames=a.example%2Cb.example"
            "&Functions=%5B%7B%22functionName%22%3A%22https_force%22%2C%22functionArgs%22%3A%5B%7B%22argName%22%3A"
            "%22enable%22%2C%22argValue%22%3A%22on%22%7D%5D%7D%5D");
  EXPECT_EQ(reqs[0].header("x-acs-action"), "BatchSetCdnDomainConfig");
  EXPECT_EQ(reqs[0].body, "");
  expect_signed(reqs);
  expect_no_secret(r);
}

TEST(CdnE2e, RemoteFailurePrintsNothing) {
  CdnCloud f(cdn_route("BatchSetCdnDomainConfig", {response(400, R"({"Code":"InvalidDomain.NotFound"})")}));
  auto r = f.cloud.run({"cdn", "redirect", "nope.example"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(messages(r.err), "velmo-alicloud: HTTP 400: {\"Code\":\"InvalidDomain.NotFound\"}\n");
  expect_signed(f.cloud.requests());
  expect_no_secret(r);
}

// Usage faults and unreadable files come before the profile store is read
// (there is none here) and before anything is sent.
TEST(CdnE2e, FaultsBeforeAnyRequest) {
  Cloud cloud({}, {}, "");
  const std::string cert = cloud.home.write("cert.pem", CERT);
  const std::string key = cloud.home.write("key.pem", KEY);
  const std::string latin1 = cloud.home.write("latin1.pem", "caf\xE9\n");
  const std::string missing = cloud.home.file("missing.pem");
  const std::string usage = "usage: velmo alicloud cdn <cert|redirect|refresh|preload> \xE2\x80\xA6\n";
  const std::string e = "velmo-alicloud: ";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"cdn"}, 2, usage},
      {{"cdn", "certs"},
       2,
       "unknown cdn command 'certs' \xE2\x80\x94 did you mean cert? cdn takes cert, redirect, refresh, preload\n"},
      {{"cdn", "Redirect", "d"},
       2,
       "unknown cdn command 'Redirect' \xE2\x80\x94 did you mean redirect? cdn takes cert, redirect, refresh, "
       "preload\n"},
      {{"cdn", "--json", "cert"}, 2, usage},
      {{"cdn", "cert"},
       2,
       "usage: velmo alicloud cdn cert <domain> --cert FILE --key FILE [--name NAME] [--account A] [--profile P] "
       "[--region R] [--dry-run]\n"},
      {{"cdn", "cert", "--cert", cert, "--key", key},
       2,
       "usage: velmo alicloud cdn cert <domain> --cert FILE --key FILE [--name NAME] [--account A] [--profile P] "
       "[--region R] [--dry-run]\n"},
      {{"cdn", "cert", "d.example"}, 2, "cdn cert needs --cert FILE\n"},
      {{"cdn", "cert", "d.example", "--key", key}, 2, "cdn cert needs --cert FILE\n"},
      {{"cdn", "cert", "d.example", "--cert", "--key", key}, 2, "--cert needs a value\n"},
      {{"cdn", "cert", "d.example", "--cert", cert}, 2, "cdn cert needs --key FILE\n"},
      {{"cdn", "redirect"},
       2,
       "usage: velmo alicloud cdn redirect <domain[,domain\xE2\x80\xA6]\xE2\x80\xA6> [--account A] [--profile P] "
       "[--region R] [--dry-run]\n"},
      {{"cdn", "cert", "d.example", "--cert", latin1, "--key", key},
       1,
       e + "reading " + latin1 + ": stream did not contain valid UTF-8\n"},
      {{"cdn", "cert", "d.example", "--cert", missing, "--key", missing},
       1,
       e + "reading " + missing + ": No such file or directory (os error 2)\n"},
      {{"cdn", "cert", "d.example", "--cert", cert, "--key", missing},
       1,
       e + "reading " + missing + ": No such file or directory (os error 2)\n"},
      // Past the files, the missing profile store is the first fault.
      {{"cdn", "cert", "d.example", "--cert", cert, "--key", key},
       1,
       e + "reading " + cloud.home.file(".aliyun/config.json") + ": No such file or directory (os error 2)" +
           " \xE2\x80\x94 run \"aliyun configure\", or set ALIBABA_CLOUD_ACCESS_KEY_ID and "
           "ALIBABA_CLOUD_ACCESS_KEY_SECRET\n"},
  };
  for (const auto& c : cases) {
    auto r = cloud.run(c.args);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    harness::expect_no_secret(r, {KEY_MATERIAL});
  }
  EXPECT_TRUE(cloud.requests().empty());
}

// Each file must hold what its flag says, checked after both are read and
// before the profile store is read (there is none here) or anything is
// sent. Messages name the flags, the paths and the kinds of block only.
TEST(CdnE2e, CertificateAndKeyFilesHoldWhatTheirFlagsSay) {
  Cloud cloud({}, {}, "");
  const std::string cert = cloud.home.write("cert.pem", CERT);
  const std::string key = cloud.home.write("key.pem", KEY);
  const std::string rsa_key = cloud.home.write("rsa.key", "-----BEGIN RSA PRIVATE KEY-----\n" + KEY_MATERIAL + "\n");
  const std::string bare = cloud.home.write("bare.txt", KEY_MATERIAL + "\n");
  const std::string dash = "\xE2\x80\x94";
  const std::string no_profile_store =
      "velmo-alicloud: reading " + cloud.home.file(".aliyun/config.json") +
      ": No such file or directory (os error 2) " + dash +
      " run \"aliyun configure\", or set ALIBABA_CLOUD_ACCESS_KEY_ID and ALIBABA_CLOUD_ACCESS_KEY_SECRET\n";
  struct Case {
    std::string cert, key;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {key, cert, 2,
       "--cert " + key + " holds a private key and --key " + cert + " a certificate " + dash + " swap the two files\n"},
      {rsa_key, key, 2, "--cert " + rsa_key + " holds a private key, not a certificate\n"},
      {bare, key, 2, "--cert " + bare + " holds no PEM certificate (-----BEGIN CERTIFICATE-----)\n"},
      {cert, cert, 2, "--key " + cert + " holds a certificate, not a private key\n"},
      {cert, bare, 2,
       "--key " + bare + " holds no PEM private key (-----BEGIN PRIVATE KEY----- or its RSA, EC or ENCRYPTED form)\n"},
      {cert, rsa_key, 1, no_profile_store},
  };
  for (const auto& c : cases) {
    auto r = cloud.run({"cdn", "cert", "d.example", "--cert", c.cert, "--key", c.key});
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    harness::expect_no_secret(r, {KEY_MATERIAL});
  }
  EXPECT_TRUE(cloud.requests().empty());
}

TEST(CdnE2e, RegionIsStillRequired) {
  Cloud cloud({}, {}, aliyun_config(""));
  auto r = cloud.run({"cdn", "redirect", "d.example"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "no region \xE2\x80\x94 pass --region or record one in the aliyun profile\n");
  EXPECT_TRUE(cloud.requests().empty());
}

}  // namespace
