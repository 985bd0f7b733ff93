#include "oss/signing.hpp"

#include <gtest/gtest.h>

namespace {

// Computed once with the provider's own SDK (ali-oss 6.23.0,
// signUtils.getCanonicalRequest and authorizationV4); only the inputs and
// its outputs are kept here.
const openapi::Credentials KEYS{"LTAI5tOssVectorKeyId", "oss-vector-s3cret-Kq7", std::nullopt};
constexpr const char* WHEN = "20261217T235959Z";
constexpr const char* REGION = "ap-southeast-1";
constexpr const char* CREDENTIAL =
    "OSS4-HMAC-SHA256 Credential=LTAI5tOssVectorKeyId/20261217/ap-southeast-1/oss/aliyun_v4_request,Signature=";

struct Vector {
  const char* method;
  const char* object;
  oss::Query query;
  std::optional<std::string> token;
  const char* canonical;
  const char* signature;
};

const std::vector<Vector> VECTORS = {
    {"PUT",
     "velmo/web/123456789.zip",
     {},
     std::nullopt,
     "PUT\n/code-bucket/velmo/web/123456789.zip\n\nx-oss-content-sha256:UNSIGNED-PAYLOAD\nx-oss-date:20261217T235959Z\n"
     "\n\nUNSIGNED-PAYLOAD",
     "d68706e4a807ca622114d6a33a019605e43141cee1a91ff196d730b1ba6f9703"},
    {"HEAD",
     "team a/velmo/f_1/18446744073709551615.zip",
     {},
     "sts-token-value",
     "HEAD\n/code-bucket/team%20a/velmo/f_1/18446744073709551615.zip\n\nx-oss-content-sha256:UNSIGNED-PAYLOAD\n"
     "x-oss-date:20261217T235959Z\nx-oss-security-token:sts-token-value\n\n\nUNSIGNED-PAYLOAD",
     "e0c1b4412da9b98c7265ffe215abbcaee849cdb123df88cbf0d6007a79477968"},
    {"POST",
     "p/velmo/web/1.zip",
     {{"uploads", std::nullopt}},
     std::nullopt,
     "POST\n/code-bucket/p/velmo/web/1.zip\nuploads\nx-oss-content-sha256:UNSIGNED-PAYLOAD\n"
     "x-oss-date:20261217T235959Z\n\n\nUNSIGNED-PAYLOAD",
     "4d78956bdeaa32a7b81bd0de5a94dc79973bbdb1bfc8bc8b17d2ac8d9ed51e7b"},
    {"PUT",
     "velmo/web/1.zip",
     {{"uploadId", "0004B9894A22E5B1888A1E29F823****"}, {"partNumber", "12"}},
     std::nullopt,
     "PUT\n/code-bucket/velmo/web/1.zip\npartNumber=12&uploadId=0004B9894A22E5B1888A1E29F823%2A%2A%2A%2A\n"
     "x-oss-content-sha256:UNSIGNED-PAYLOAD\nx-oss-date:20261217T235959Z\n\n\nUNSIGNED-PAYLOAD",
     "d54328826441d18981a547753c832e40d34c96240d9dbffb988f175da162a89f"},
    {"GET",
     "",
     {{"location", std::nullopt}},
     std::nullopt,
     "GET\n/code-bucket/\nlocation\nx-oss-content-sha256:UNSIGNED-PAYLOAD\nx-oss-date:20261217T235959Z\n\n\n"
     "UNSIGNED-PAYLOAD",
     "b329a03cbaa060e48cdb21977ebf8904adbb59b87b57a82852e9e117ca512767"},
    {"DELETE",
     "\xC3\xA9~!(*)/velmo.zip",
     {{"uploadId", "a+b/c=="}},
     std::nullopt,
     "DELETE\n/code-bucket/%C3%A9~%21%28%2A%29/velmo.zip\nuploadId=a%2Bb%2Fc%3D%3D\n"
     "x-oss-content-sha256:UNSIGNED-PAYLOAD\nx-oss-date:20261217T235959Z\n\n\nUNSIGNED-PAYLOAD",
     "701a3f1ff3b068707e5e56f298e6bc61e761ea97e6c092b90909e3b0fc7462d0"},
};

TEST(OssSigning, MatchesTheProviderSdk) {
  for (const auto& v : VECTORS) {
    openapi::Credentials keys = KEYS;
    keys.security_token = v.token;
    oss::Headers signed_headers = {{"x-oss-content-sha256", "UNSIGNED-PAYLOAD"}, {"x-oss-date", WHEN}};
    if (v.token) signed_headers.emplace_back("x-oss-security-token", *v.token);
    EXPECT_EQ(oss::canonical_request(v.method, "code-bucket", v.object, v.query, signed_headers), v.canonical)
        << v.method << " " << v.object;
    const auto headers = oss::sign_v4(keys, REGION, v.method, "code-bucket", v.object, v.query, WHEN);
    ASSERT_FALSE(headers.empty());
    EXPECT_EQ(headers.back().first, "Authorization");
    EXPECT_EQ(headers.back().second, std::string(CREDENTIAL) + v.signature) << v.method << " " << v.object;
  }
}

TEST(OssSigning, CarriesTheTokenOnlyWithTemporaryCredentials) {
  auto names = [](const oss::Headers& headers) {
    std::vector<std::string> out;
    for (const auto& [name, value] : headers) out.push_back(name);
    return out;
  };
  openapi::Credentials keys = KEYS;
  EXPECT_EQ(names(oss::sign_v4(keys, REGION, "PUT", "b", "o", {}, WHEN)),
            (std::vector<std::string>{"x-oss-content-sha256", "x-oss-date", "Authorization"}));
  keys.security_token = "t";
  EXPECT_EQ(names(oss::sign_v4(keys, REGION, "PUT", "b", "o", {}, WHEN)),
            (std::vector<std::string>{"x-oss-content-sha256", "x-oss-date", "x-oss-security-token", "Authorization"}));
}

TEST(OssSigning, TimeText) {
  EXPECT_EQ(oss::time_text(0), "19700101T000000Z");
  EXPECT_EQ(oss::time_text(1797551999), "20261217T235959Z");
}

TEST(OssSigning, WirePathKeepsSlashes) { EXPECT_EQ(oss::wire_path("a b/c+d.zip"), "/a%20b/c%2Bd.zip"); }

}  // namespace
