#include "logs/signing.hpp"

#include <gtest/gtest.h>

#include "logs/get_logs.hpp"

namespace {

// Fixed vectors computed once with the provider's log-service gateway code
// (its default signature: "LOG" with x-log-signaturemethod hmac-sha256), for
// this request: GET /logstores/fc-logs at 1700000000, the parameters below.
const openapi::QueryPairs QUERY = {
    {"type", "log"},      {"from", "1700000000"},
    {"to", "1700003600"}, {"query", "__topic__: \"FCLogs:web\" and requestId: \"1-6553f1a0-abc\""},
    {"line", "100"},      {"offset", "0"},
    {"reverse", "true"}};
constexpr const char* DATE = "Tue, 14 Nov 2023 22:13:20 GMT";
constexpr const char* KEY_ID = "LTAI5tLogVectorKeyId";
constexpr const char* SECRET = "log-vector-s3cret";
constexpr const char* TOKEN = "STS.vector-security-token";
constexpr const char* PATH = "/logstores/fc-logs";

std::string header(const openapi::SignedRequest& r, const std::string& name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return "<absent>";
}

struct Vector {
  const char* label;
  bool with_token;
  const char* authorization;
};

class LogSignature : public ::testing::TestWithParam<Vector> {};

TEST_P(LogSignature, MatchesTheGatewayVector) {
  const Vector& v = GetParam();
  openapi::Credentials keys{KEY_ID, SECRET, std::nullopt};
  if (v.with_token) keys.security_token = TOKEN;
  const auto request = logs::sign_get(keys, "fc-logs-proj.ap-southeast-1.log.aliyuncs.com", PATH, QUERY, DATE);
  EXPECT_EQ(header(request, "Authorization"), v.authorization);
  EXPECT_EQ(header(request, "Date"), DATE);
  EXPECT_EQ(header(request, "x-log-apiversion"), "0.6.0");
  EXPECT_EQ(header(request, "x-log-signaturemethod"), "hmac-sha256");
  EXPECT_EQ(header(request, "x-log-bodyrawsize"), "0");
  EXPECT_EQ(header(request, "x-acs-security-token"), v.with_token ? TOKEN : "<absent>");
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.url,
            "https://fc-logs-proj.ap-southeast-1.log.aliyuncs.com/logstores/fc-logs?type=log&from=1700000000&to="
            "1700003600&query=__topic__%3A%20%22FCLogs%3Aweb%22%20and%20requestId%3A%20%221-6553f1a0-abc%22&line="
            "100&offset=0&reverse=true");
  // The secret and the token are what an answer must never quote back.
  EXPECT_EQ(request.carried_secrets.front(), SECRET);
  EXPECT_EQ(request.carried_secrets.size(), v.with_token ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, LogSignature,
    ::testing::Values(
        Vector{"LongLivedKey", false, "LOG LTAI5tLogVectorKeyId:i2DR7Efc/sGkYRqUyIFW10Qw5WlmTc0xreAp7GEG9eo="},
        Vector{"TemporaryKey", true, "LOG LTAI5tLogVectorKeyId:f6ocMeRRc60OtNearC5GLAz6fWa36jGQJOWnxWtRJ5c="}),
    [](const auto& tested) { return std::string(tested.param.label); });

TEST(LogSignature, StringToSignIsTheGatewaysText) {
  // The gateway's text for the temporary key: headers sorted by name, the
  // parameters sorted and not encoded.
  const logs::HeaderPairs headers = {{"x-log-signaturemethod", "hmac-sha256"},
                                     {"x-log-apiversion", "0.6.0"},
                                     {"x-acs-security-token", TOKEN},
                                     {"x-log-bodyrawsize", "0"},
                                     {"host", "left-out"}};
  EXPECT_EQ(logs::string_to_sign("GET", DATE, headers, PATH, QUERY),
            "GET\n\n\nTue, 14 Nov 2023 22:13:20 GMT\nx-acs-security-token:STS.vector-security-token\n"
            "x-log-apiversion:0.6.0\nx-log-bodyrawsize:0\nx-log-signaturemethod:hmac-sha256\n"
            "/logstores/fc-logs?from=1700000000&line=100&offset=0&query=__topic__: \"FCLogs:web\" and requestId: "
            "\"1-6553f1a0-abc\"&reverse=true&to=1700003600&type=log");
}

TEST(LogSignature, HttpDate) {
  EXPECT_EQ(logs::http_date(1700000000), DATE);
  EXPECT_EQ(logs::http_date(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(logs::http_date(1709251199), "Thu, 29 Feb 2024 23:59:59 GMT");
}

TEST(LogSignature, PageParametersAskNewestFirst) {
  const logs::PageAsk ask{"q", {1700000000, 1700003600}, 40, 100};
  const openapi::QueryPairs want = {{"type", "log"}, {"from", "1700000000"}, {"to", "1700003600"}, {"query", "q"},
                                    {"line", "40"},  {"offset", "100"},      {"reverse", "true"}};
  EXPECT_EQ(logs::page_parameters(ask), want);
}

}  // namespace
