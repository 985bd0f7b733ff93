#include "commands/cdn.hpp"

#include <gtest/gtest.h>

namespace {

TEST(CdnQueries, CertificateParametersInOrder) {
  const openapi::QueryPairs expected = {{"DomainName", "d.example"}, {"SSLProtocol", "on"},
                                        {"CertName", "ro-d.example"}, {"CertType", "upload"},
                                        {"SSLPub", "CERT\n"},          {"SSLPri", "KEY\n"}};
  EXPECT_EQ(commands::certificate_query("d.example", "ro-d.example", "CERT\n", "KEY\n"), expected);
}

TEST(CdnQueries, RedirectFunctionsText) {
  const openapi::QueryPairs expected = {
      {"DomainNames", "a.example,b.example"},
      {"Functions", R"([{"functionName":"https_force","functionArgs":[{"argName":"enable","argValue":"on"}]}])"}};
  EXPECT_EQ(commands::redirect_query("a.example,b.example"), expected);
}

}  // namespace
