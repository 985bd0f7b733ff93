#include "commands/cdn.hpp"

#include <gtest/gtest.h>

namespace {

TEST(CdnQueries, CertificateParametersInOrder) {
  const openapi::QueryPairs expected = {{"DomainName", "d.example"},  {"SSLProtocol", "on"},
                                        {"CertName", "ro-d.example"}, {"CertType", "upload"},
                                        {"SSLPub", "CERT\n"},         {"SSLPri", "KEY\n"}};
  EXPECT_EQ(commands::certificate_query("d.example", "ro-d.example", "CERT\n", "KEY\n"), expected);
}

TEST(CdnQueries, RedirectFunctionsText) {
  const openapi::QueryPairs expected = {
      {"DomainNames", "a.example,b.example"},
      {"Functions", R"([{"functionName":"https_force","functionArgs":[{"argName":"enable","argValue":"on"}]}])"}};
  EXPECT_EQ(commands::redirect_query("a.example,b.example"), expected);
}

const std::string CERT = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
const std::string KEY = "-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----\n";

TEST(PemBlocks, FindsCertificateAndPrivateKeyBlocks) {
  struct Case {
    std::string text;
    bool certificate, private_key;
  };
  const Case cases[] = {
      {CERT, true, false},
      {KEY, false, true},
      {"-----BEGIN RSA PRIVATE KEY-----\nMIIE\n", false, true},
      {"-----BEGIN EC PRIVATE KEY-----\r\nMHcC\r\n", false, true},
      {"-----BEGIN ENCRYPTED PRIVATE KEY-----\n", false, true},
      {"Bag Attributes\n    localKeyID: 01\n" + CERT + CERT, true, false},  // a chain, after an export's preamble
      {CERT + KEY, true, true},
      {"", false, false},
      {"MIIBcertBody\n", false, false},
      {"-----BEGIN PUBLIC KEY-----\n", false, false},
      {"-----BEGIN OPENSSH PRIVATE KEY-----\n", false, false},
      {"-----BEGIN CERTIFICATE REQUEST-----\n", false, false},
      {"-----BEGIN DSA PRIVATE KEY-----\n", false, false},
      {"-----BEGIN CERTIFICATE----", false, false},
      {" -----BEGIN CERTIFICATE-----\n", false, false},  // a block starts a line
      {"text -----BEGIN PRIVATE KEY-----\n", false, false},
      {"-----begin certificate-----\n", false, false},
  };
  for (const auto& c : cases) {
    const auto blocks = commands::pem_blocks(c.text);
    EXPECT_EQ(blocks.certificate, c.certificate) << c.text;
    EXPECT_EQ(blocks.private_key, c.private_key) << c.text;
  }
}

TEST(CheckPemFiles, NamesTheFileThatHoldsTheWrongBlock) {
  const std::string dash = "\xE2\x80\x94";
  struct Case {
    std::string cert, key;
    std::string message;  // empty: accepted
  };
  const Case cases[] = {
      {CERT, KEY, ""},
      {CERT + CERT, CERT + KEY, ""},
      {KEY, CERT, "--cert c.pem holds a private key and --key k.pem a certificate " + dash + " swap the two files"},
      {KEY, KEY, "--cert c.pem holds a private key, not a certificate"},
      {KEY, "", "--cert c.pem holds a private key, not a certificate"},
      {"", KEY, "--cert c.pem holds no PEM certificate (-----BEGIN CERTIFICATE-----)"},
      {"", CERT, "--cert c.pem holds no PEM certificate (-----BEGIN CERTIFICATE-----)"},
      {CERT + KEY, CERT, "--key k.pem holds a certificate, not a private key"},
      {CERT, CERT, "--key k.pem holds a certificate, not a private key"},
      {CERT, "MIIE\n",
       "--key k.pem holds no PEM private key (-----BEGIN PRIVATE KEY----- or its RSA, EC or ENCRYPTED form)"},
  };
  for (const auto& c : cases) {
    const auto checked = commands::check_pem_files("c.pem", c.cert, "k.pem", c.key);
    if (c.message.empty()) {
      EXPECT_TRUE(checked) << checked.error().message;
      continue;
    }
    ASSERT_FALSE(checked) << c.message;
    EXPECT_EQ(checked.error().kind, Fail::Kind::Usage);
    EXPECT_EQ(checked.error().message, c.message);
  }
}

}  // namespace
