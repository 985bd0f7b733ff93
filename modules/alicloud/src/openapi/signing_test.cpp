#include "openapi/signing.hpp"

#include <gtest/gtest.h>

namespace {

using openapi::QueryPairs;
using openapi::SignedRequest;

const openapi::Credentials KEYS{"YourAccessKeyId", "YourAccessKeySecret"};
constexpr const char* EMPTY_SHA = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::string header(const SignedRequest& r, const std::string& name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return "<absent>";
}

std::vector<std::string> names(const SignedRequest& r) {
  std::vector<std::string> out;
  for (const auto& h : r.headers) out.push_back(h.first);
  return out;
}

TEST(SignV3, ProviderKnownAnswer) {
  const QueryPairs query = {{"ImageId", "win2019_1809_x64_dtc_zh-cn_40G_alibase_20230811.vhd"},
                            {"RegionId", "cn-shanghai"}};
  const std::string canonical =
      openapi::canonical_request("POST", "ecs.cn-shanghai.aliyuncs.com", "/", query, "RunInstances", "2014-05-26", "",
                                 "2023-10-26T10:22:32Z", "3156853299f313e23d1673dc12e1703d");
  EXPECT_EQ(openapi::hex_sha256(canonical), "7ea06492da5221eba5297e897ce16e55f964061054b7695beedaac1145b1e259");
  EXPECT_EQ(canonical,
            "POST\n/\nImageId=win2019_1809_x64_dtc_zh-cn_40G_alibase_20230811.vhd&RegionId=cn-shanghai\n"
            "host:ecs.cn-shanghai.aliyuncs.com\nx-acs-action:RunInstances\n"
            "x-acs-content-sha256:" +
                std::string(EMPTY_SHA) +
                "\nx-acs-date:2023-10-26T10:22:32Z\nx-acs-signature-nonce:3156853299f313e23d1673dc12e1703d\n"
                "x-acs-version:2014-05-26\n\n"
                "host;x-acs-action;x-acs-content-sha256;x-acs-date;x-acs-signature-nonce;x-acs-version\n" +
                EMPTY_SHA);

  const SignedRequest r =
      openapi::sign_v3(KEYS, "POST", "ecs.cn-shanghai.aliyuncs.com", "/", query, "RunInstances", "2014-05-26", "",
                       "2023-10-26T10:22:32Z", "3156853299f313e23d1673dc12e1703d");
  EXPECT_EQ(r.url,
            "https://ecs.cn-shanghai.aliyuncs.com/"
            "?ImageId=win2019_1809_x64_dtc_zh-cn_40G_alibase_20230811.vhd&RegionId=cn-shanghai");
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.body, "");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"host", "ecs.cn-shanghai.aliyuncs.com"},
      {"x-acs-action", "RunInstances"},
      {"x-acs-content-sha256", EMPTY_SHA},
      {"x-acs-date", "2023-10-26T10:22:32Z"},
      {"x-acs-signature-nonce", "3156853299f313e23d1673dc12e1703d"},
      {"x-acs-version", "2014-05-26"},
      {"Authorization",
       "ACS3-HMAC-SHA256 Credential=YourAccessKeyId,SignedHeaders=host;x-acs-action;x-acs-content-sha256;"
       "x-acs-date;x-acs-signature-nonce;x-acs-version,"
       "Signature=06563a9e1b43f5dfe96b81484da74bceab24a1d853912eee15083a6f0f3283c0"},
  };
  EXPECT_EQ(r.headers, expected);
}

TEST(SignV3, BodyAddsContentTypeLastAndUnsigned) {
  const SignedRequest r =
      openapi::sign_v3(KEYS, "POST", "h", "/", {}, "A", "V", R"({"a":1})", "2024-01-01T00:00:00Z", "n");
  EXPECT_EQ(names(r),
            (std::vector<std::string>{"host", "x-acs-action", "x-acs-content-sha256", "x-acs-date",
                                      "x-acs-signature-nonce", "x-acs-version", "Authorization", "Content-Type"}));
  EXPECT_EQ(header(r, "Content-Type"), "application/json");
  EXPECT_EQ(header(r, "x-acs-content-sha256"), openapi::hex_sha256(R"({"a":1})"));
  EXPECT_EQ(r.body, R"({"a":1})");
  EXPECT_NE(header(r, "Authorization")
                .find("SignedHeaders=host;x-acs-action;x-acs-content-sha256;x-acs-date;"
                      "x-acs-signature-nonce;x-acs-version,"),
            std::string::npos);
}

TEST(SignV3, EmptyBodyHasNoContentTypeAndNoQueryNoQuestionMark) {
  const SignedRequest r = openapi::sign_v3(KEYS, "GET", "h", "/x", {}, "A", "V", "", "d", "n");
  EXPECT_EQ(header(r, "x-acs-content-sha256"), EMPTY_SHA);
  EXPECT_EQ(header(r, "Content-Type"), "<absent>");
  EXPECT_EQ(r.url, "https://h/x");
  const std::string canonical = openapi::canonical_request("GET", "h", "/x", {}, "A", "V", "", "d", "n");
  EXPECT_EQ(canonical.substr(0, 8), "GET\n/x\n\n");
}

TEST(SignV3, CanonicalQueryTable) {
  struct Case {
    QueryPairs query;
    std::string expected;
  };
  const Case cases[] = {
      {{{"b", "2"}, {"a", "1"}, {"a", "0"}}, "a=0&a=1&b=2"},
      {{{"flag", ""}}, "flag="},
      {{{"", "v"}}, "=v"},
      // Sorted on the unencoded bytes: "~" (0x7E) before "é" (0xC3 0xA9),
      // although "%" sorts before "~" once encoded.
      {{{"a\xC3\xA9", "1"}, {"a~", "2"}}, "a~=2&a%C3%A9=1"},
      {{{"k", "a b/c*d~e"}}, "k=a%20b%2Fc%2Ad~e"},
  };
  for (const auto& c : cases) {
    const SignedRequest r = openapi::sign_v3(KEYS, "POST", "h", "/", c.query, "A", "V", "", "d", "n");
    EXPECT_EQ(r.url, "https://h/?" + c.expected);
    const std::string canonical = openapi::canonical_request("POST", "h", "/", c.query, "A", "V", "", "d", "n");
    EXPECT_EQ(canonical.substr(0, canonical.find("\nhost:")), "POST\n/\n" + c.expected);
  }
}

TEST(SignV3, Rfc3986EncodeTable) {
  const std::pair<std::string, std::string> cases[] = {
      {"a b/c*d~e", "a%20b%2Fc%2Ad~e"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"+=&%", "%2B%3D%26%25"},
      {"\xC3\xA9", "%C3%A9"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(openapi::rfc3986_encode(in), out) << in;
}

TEST(SignV3, PathIsSignedAndSentAlike) {
  struct Case {
    std::string path, sent;
  };
  const Case cases[] = {
      {"", "/"},
      {"/", "/"},
      {"/2023-03-30/functions/web/triggers/http", "/2023-03-30/functions/web/triggers/http"},
      // Dot segments and existing escapes go out as written.
      {"/a/../b", "/a/../b"},
      {"/./a%2Fb%zz", "/./a%2Fb%zz"},
      {"/a:b@c=d+e,f;g$h&i!j'k(l)m*n~o", "/a:b@c=d+e,f;g$h&i!j'k(l)m*n~o"},
      // Only bytes a URL cannot carry as they are get upper-case escapes.
      {"/\xC3\xBC", "/%C3%BC"},
      {"/fn-\xE5\x87\xBD\xE6\x95\xB0/x", "/fn-%E5%87%BD%E6%95%B0/x"},
      {"/a b\t\x7F", "/a%20b%09%7F"},
      {"/a?b#c", "/a%3Fb%23c"},
      {"@evil.localhost:1/", "/@evil.localhost:1/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(openapi::canonical_path(c.path), c.sent) << c.path;
    EXPECT_EQ(openapi::sign_v3(KEYS, "GET", "h", c.path, {}, "A", "V", "", "d", "n").url, "https://h" + c.sent);
    EXPECT_EQ(openapi::canonical_request("GET", "h", c.path, {}, "A", "V", "", "d", "n").substr(0, 5 + c.sent.size()),
              "GET\n" + c.sent + "\n");
  }
  EXPECT_EQ(openapi::sign_v3(KEYS, "GET", "h.test.localhost:8443", "/p", {{"q", "1"}}, "A", "V", "", "d", "n").url,
            "https://h.test.localhost:8443/p?q=1");
}

TEST(SignV3, RequestPathsAUserMayGive) {
  for (const char* good : {"/", "/a/../b", "/2023-03-30/functions", "/\xC3\xBC", "/a%20b", "/a@b:c"}) {
    EXPECT_TRUE(openapi::is_request_path(good)) << good;
  }
  for (const char* bad : {"", "a", "@evil.localhost:1/", "/a?b", "/a#b", "/a b", "/a\tb", "/a\nb", "/\x7F",
                          "/a\xC2\xA0"
                          "b",
                          "/a\xC2\x85"
                          "b",
                          "/a\xE2\x80\xA8", "/\xFF"}) {
    EXPECT_FALSE(openapi::is_request_path(bad)) << bad;
  }
}

TEST(SignV3, CanonicalValuesTrimmedSentValuesNot) {
  const SignedRequest padded = openapi::sign_v3(KEYS, "POST", "h", "/", {}, "  Act\t", "V", "", "d", "n");
  const SignedRequest plain = openapi::sign_v3(KEYS, "POST", "h", "/", {}, "Act", "V", "", "d", "n");
  EXPECT_EQ(header(padded, "x-acs-action"), "  Act\t");
  EXPECT_EQ(header(padded, "Authorization"), header(plain, "Authorization"));
  EXPECT_NE(openapi::canonical_request("POST", "h", "/", {}, "  Act\t", "V", "", "d", "n").find("\nx-acs-action:Act\n"),
            std::string::npos);
}

TEST(SignV3, DeterministicAndSensitiveToDateAndNonce) {
  auto sign = [](const char* date, const char* nonce) {
    return openapi::sign_v3(KEYS, "POST", "h", "/", {{"a", "1"}}, "A", "V", "{}", date, nonce);
  };
  const SignedRequest a = sign("2024-01-01T00:00:00Z", "n1");
  const SignedRequest b = sign("2024-01-01T00:00:00Z", "n1");
  EXPECT_EQ(a.url, b.url);
  EXPECT_EQ(a.method, b.method);
  EXPECT_EQ(a.headers, b.headers);
  EXPECT_EQ(a.body, b.body);
  EXPECT_NE(header(sign("2024-01-01T00:00:01Z", "n1"), "Authorization"), header(a, "Authorization"));
  EXPECT_NE(header(sign("2024-01-01T00:00:00Z", "n2"), "Authorization"), header(a, "Authorization"));
}

// A body signed by its digest alone gives the request of the body itself,
// minus the bytes, which the caller then sends.
TEST(SignV3, DigestSignsLikeTheBody) {
  for (const std::string& body : {std::string(), std::string("{}"), std::string(70000, 'z')}) {
    const SignedRequest whole = openapi::sign_v3(KEYS, "PUT", "h", "/f", {{"q", "1"}}, "A", "V", body, "d", "n");
    const SignedRequest digest =
        openapi::sign_v3(KEYS, "PUT", "h", "/f", {{"q", "1"}}, "A", "V",
                         openapi::BodyDigest{openapi::hex_sha256(body), body.size()}, "d", "n");
    EXPECT_EQ(digest.url, whole.url);
    EXPECT_EQ(digest.method, whole.method);
    EXPECT_EQ(digest.headers, whole.headers) << body.size();
    EXPECT_EQ(digest.body, "");
    EXPECT_EQ(whole.body, body);
  }
}

TEST(SignV3, SecretNeverAppearsInTheRequest) {
  const openapi::Credentials keys{"id", "s3cr3t-value"};
  const SignedRequest r = openapi::sign_v3(keys, "POST", "h", "/", {}, "A", "V", "{}", "d", "n");
  EXPECT_EQ(r.url.find("s3cr3t"), std::string::npos);
  for (const auto& [n, v] : r.headers) EXPECT_EQ(v.find("s3cr3t"), std::string::npos) << n;
}

TEST(UtcTimeText, EraMethodTable) {
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {951868800, "2000-03-01T00:00:00Z"},
      {1709251199, "2024-02-29T23:59:59Z"},
      {1698315752, "2023-10-26T10:22:32Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
      {253402300800, "10000-01-01T00:00:00Z"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(openapi::utc_time_text(seconds), text) << seconds;
}

TEST(UtcTimeText, NowHasTheTimeTextShape) {
  const std::string now = openapi::now_utc();
  ASSERT_EQ(now.size(), 20u);
  EXPECT_EQ(now[4], '-');
  EXPECT_EQ(now[10], 'T');
  EXPECT_EQ(now[19], 'Z');
}

}  // namespace
