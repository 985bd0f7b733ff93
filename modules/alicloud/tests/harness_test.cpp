// Checks of the test harness itself: the mock server's signature checker and
// recording, certificate trust, and child process handling. The requests are
// made with libcurl directly so these checks do not depend on the tool.
#include "harness.hpp"

#include <algorithm>
#include <csignal>
#include <cstring>

#include <curl/curl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "lazy/curl.hpp"

namespace {

using harness::MockServer;
using harness::Recorded;
using json = nlohmann::ordered_json;

struct Fetched {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
};

struct FetchOptions {
  std::string method = "GET";
  std::vector<std::string> headers;
  std::optional<std::string> body;
  bool chunked = false;
  std::string ca_file = harness::test_ca().ca_pem;
  long timeout_ms = 20000;
};

size_t collect(char* data, size_t size, size_t n, void* sink) {
  static_cast<std::string*>(sink)->append(data, size * n);
  return size * n;
}

struct Upload {
  std::string_view left;
};

size_t feed(char* dest, size_t size, size_t n, void* src) {
  auto* up = static_cast<Upload*>(src);
  size_t take = std::min(size * n, up->left.size());
  std::memcpy(dest, up->left.data(), take);
  up->left.remove_prefix(take);
  return take;
}

Fetched fetch(const std::string& url, const FetchOptions& o = {}) {
  Fetched f;
  // libcurl is loaded on demand; each test may be the first in its process.
  if (auto ready = lazy::curl_ready(); !ready) {
    ADD_FAILURE() << ready.error();
    return f;
  }
  CURL* c = curl_easy_init();
  curl_slist* hs = nullptr;
  for (const auto& h : o.headers) hs = curl_slist_append(hs, h.c_str());
  if (o.chunked) hs = curl_slist_append(hs, "Transfer-Encoding: chunked");
  Upload up{o.body ? std::string_view(*o.body) : std::string_view()};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CAINFO, o.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, hs);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &f.body);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, o.timeout_ms);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  if (o.body) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    if (o.chunked) {
      curl_easy_setopt(c, CURLOPT_READFUNCTION, feed);
      curl_easy_setopt(c, CURLOPT_READDATA, &up);
    } else {
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, o.body->data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(o.body->size()));
    }
  }
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, o.method.c_str());
  f.code = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &f.status);
  curl_slist_free_all(hs);
  curl_easy_cleanup(c);
  return f;
}

std::vector<std::pair<std::string, std::string>> without_curl_defaults(const Recorded& r) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& h : r.headers) {
    if (h.first == "Host" || h.first == "Accept" || h.first == "Content-Length" || h.first == "Expect") continue;
    out.push_back(h);
  }
  return out;
}

TEST(HarnessMock, SignatureCheckerKnownAnswer) {
  auto r = harness::run_program(VELMO_PYTHON, {VELMO_MOCK_SERVER, "--self-test"}, {});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "self-test: ok\n");
}

TEST(HarnessMock, RecordsRequestExactly) {
  MockServer server({{"routes", {harness::route("POST", "/v1/echo", {harness::response(201, "{\"ok\":true}")})}}}, {});
  std::string body("a\0b\xff\xfe\r\n{}", 9);
  auto f = fetch(server.base_url() + "/v1/echo?b=2&a=%20x+y&&z",
                 {.method = "POST",
                  .headers = {"X-First: one", "x-second:  two  words \t", "Content-Type: application/octet-stream"},
                  .body = body});
  ASSERT_EQ(f.code, CURLE_OK) << curl_easy_strerror(f.code);
  EXPECT_EQ(f.status, 201);
  EXPECT_EQ(f.body, "{\"ok\":true}");

  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  const Recorded& r = reqs[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/v1/echo?b=2&a=%20x+y&&z");
  EXPECT_EQ(r.path, "/v1/echo");
  EXPECT_EQ(r.query, "b=2&a=%20x+y&&z");
  EXPECT_EQ(r.body, body);
  EXPECT_EQ(without_curl_defaults(r),
            (std::vector<std::pair<std::string, std::string>>{
                {"X-First", "one"}, {"x-second", "two  words"}, {"Content-Type", "application/octet-stream"}}));
  EXPECT_NE(std::find(r.raw_headers.begin(), r.raw_headers.end(), "x-second:  two  words \t"), r.raw_headers.end());
  EXPECT_EQ(r.raw_headers.size(), r.headers.size());
  EXPECT_EQ(r.header("x-first"), "one");
  EXPECT_EQ(r.header("X-SECOND"), "two  words");
  EXPECT_EQ(r.header("Content-Length"), "9");
  EXPECT_EQ(r.header("Authorization"), std::nullopt);
  EXPECT_FALSE(r.acs3_ok.has_value());
}

TEST(HarnessMock, ChunkedAndLargeBodies) {
  json big = harness::response(200, "0123456789", "text/plain");
  big["repeat_body"] = 200000;
  MockServer server({{"routes", {harness::route("", "", {big})}}}, {});
  std::string body(3 * 1024 * 1024 + 7, 'q');
  auto f = fetch(server.base_url() + "/up", {.method = "PUT", .body = body, .chunked = true});
  ASSERT_EQ(f.code, CURLE_OK) << curl_easy_strerror(f.code);
  EXPECT_EQ(f.body.size(), 2000000u);
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "PUT");
  EXPECT_EQ(reqs[0].header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(reqs[0].body, body);
}

TEST(HarnessMock, RoutesAnswerInOrderAndRepeatTheLast) {
  json sts_route = harness::route("POST", "/", {harness::response(200, "sts")});
  sts_route["host"] = "sts.test.localhost";
  json action_route = harness::route("", "", {harness::response(200, "first"), harness::response(500, "later")});
  action_route["action"] = "GetTrigger";
  json prefix_route = harness::route("GET", "", {harness::response(200, "prefixed")});
  prefix_route["path_prefix"] = "/2023-03-30/";
  MockServer server({{"routes", {sts_route, action_route, prefix_route}}}, {"sts.test.localhost"});

  struct Case {
    std::string host, method, path, action;
    long status;
    std::string body;
  } cases[] = {
      {"sts.test.localhost", "POST", "/", "", 200, "sts"},
      {"localhost", "POST", "/", "", 404, "no route"},
      {"localhost", "GET", "/x", "GetTrigger", 200, "first"},
      {"localhost", "GET", "/x", "GetTrigger", 500, "later"},
      {"localhost", "GET", "/x", "GetTrigger", 500, "later"},
      {"localhost", "GET", "/2023-03-30/functions", "", 200, "prefixed"},
      {"localhost", "PUT", "/2023-03-30/functions", "", 404, "no route"},
  };
  for (const auto& c : cases) {
    FetchOptions o{.method = c.method};
    if (!c.action.empty()) o.headers.push_back("x-acs-action: " + c.action);
    auto f = fetch(server.base_url(c.host) + c.path, o);
    ASSERT_EQ(f.code, CURLE_OK) << c.host << c.path << ": " << curl_easy_strerror(f.code);
    EXPECT_EQ(f.status, c.status) << c.host << " " << c.method << " " << c.path;
    EXPECT_EQ(f.body, c.body) << c.host << " " << c.method << " " << c.path;
  }
  EXPECT_EQ(server.requests().size(), std::size(cases));
}

TEST(HarnessMock, ChecksAcs3Signatures) {
  json script = {{"routes", {harness::route("POST", "/", {harness::response(200, "{}")})}},
                 {"acs3", {{"access_key_id", "YourAccessKeyId"}, {"access_key_secret", "YourAccessKeySecret"}}}};
  MockServer server(script, {});
  const std::string signature = "06563a9e1b43f5dfe96b81484da74bceab24a1d853912eee15083a6f0f3283c0";
  auto signed_headers = [&](const std::string& sig) {
    return std::vector<std::string>{
        "host: ecs.cn-shanghai.aliyuncs.com",
        "x-acs-action: RunInstances",
        "x-acs-content-sha256: e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
        "x-acs-date: 2023-10-26T10:22:32Z",
        "x-acs-signature-nonce: 3156853299f313e23d1673dc12e1703d",
        "x-acs-version: 2014-05-26",
        "Authorization: ACS3-HMAC-SHA256 Credential=YourAccessKeyId,SignedHeaders=host;x-acs-action;"
        "x-acs-content-sha256;x-acs-date;x-acs-signature-nonce;x-acs-version,Signature=" +
            sig};
  };
  const std::string query = "/?ImageId=win2019_1809_x64_dtc_zh-cn_40G_alibase_20230811.vhd&RegionId=cn-shanghai";
  // Query order on the wire does not matter; the canonical form sorts.
  const std::string reordered = "/?RegionId=cn-shanghai&ImageId=win2019_1809_x64_dtc_zh-cn_40G_alibase_20230811.vhd";
  auto base = server.base_url();
  ASSERT_EQ(fetch(base + query, {.method = "POST", .headers = signed_headers(signature)}).code, CURLE_OK);
  ASSERT_EQ(fetch(base + reordered, {.method = "POST", .headers = signed_headers(signature)}).code, CURLE_OK);
  ASSERT_EQ(fetch(base + query + "&x=1", {.method = "POST", .headers = signed_headers(signature)}).code, CURLE_OK);
  ASSERT_EQ(fetch(base + query, {.method = "POST", .headers = signed_headers(signature), .body = "x"}).code, CURLE_OK);
  ASSERT_EQ(fetch(base + query, {.method = "POST"}).code, CURLE_OK);

  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 5u);
  EXPECT_EQ(reqs[0].acs3_ok, true) << reqs[0].acs3_reason;
  EXPECT_EQ(reqs[0].acs3_expected, signature);
  EXPECT_EQ(reqs[1].acs3_ok, true) << reqs[1].acs3_reason;
  EXPECT_EQ(reqs[2].acs3_ok, false);
  EXPECT_EQ(reqs[2].acs3_reason, "signature mismatch");
  EXPECT_EQ(reqs[2].acs3_got, signature);
  EXPECT_EQ(reqs[3].acs3_ok, false);
  EXPECT_NE(reqs[3].acs3_reason.find("x-acs-content-sha256"), std::string::npos) << reqs[3].acs3_reason;
  EXPECT_EQ(reqs[4].acs3_ok, false);
  EXPECT_EQ(reqs[4].acs3_reason, "no Authorization header");
}

TEST(HarnessMock, BrokenAnswers) {
  json cut = harness::response(200, std::string(1000, 'x'));
  cut["close_after_body_bytes"] = 10;
  json hang = harness::response(200, "never");
  hang["hang"] = true;
  json redirect = harness::response(302, "");
  redirect["redirect_to"] = "https://localhost/elsewhere";
  json slow = harness::response(200, "late");
  slow["delay_seconds"] = 5;
  MockServer server({{"routes",
                      {harness::route("GET", "/cut", {cut}), harness::route("GET", "/hang", {hang}),
                       harness::route("GET", "/moved", {redirect}), harness::route("GET", "/slow", {slow})}}},
                    {});
  auto f = fetch(server.base_url() + "/cut");
  EXPECT_EQ(f.code, CURLE_PARTIAL_FILE) << curl_easy_strerror(f.code);
  EXPECT_EQ(f.body, std::string(10, 'x'));

  f = fetch(server.base_url() + "/hang", {.timeout_ms = 500});
  EXPECT_EQ(f.code, CURLE_OPERATION_TIMEDOUT) << curl_easy_strerror(f.code);

  f = fetch(server.base_url() + "/moved");
  EXPECT_EQ(f.code, CURLE_OK);
  EXPECT_EQ(f.status, 302);

  f = fetch(server.base_url() + "/slow", {.timeout_ms = 300});
  EXPECT_EQ(f.code, CURLE_OPERATION_TIMEDOUT) << curl_easy_strerror(f.code);

  // The hanging request was recorded before the server stopped answering.
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[1].path, "/hang");
}

TEST(HarnessTrust, ImpostorRootIsRefused) {
  MockServer impostor({{"routes", {harness::route("", "", {harness::response(200, "hi")})}}}, {},
                      harness::Issuer::Impostor);
  auto refused = fetch(impostor.base_url());
  EXPECT_EQ(refused.code, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(refused.code);
  EXPECT_TRUE(impostor.requests().empty());

  // The same server is fine for a client that trusts the impostor's root: the
  // refusal above is about trust alone.
  auto accepted = fetch(impostor.base_url(), {.ca_file = harness::impostor_ca().ca_pem});
  EXPECT_EQ(accepted.code, CURLE_OK) << curl_easy_strerror(accepted.code);
  EXPECT_EQ(accepted.body, "hi");
}

TEST(HarnessTrust, CertificateCoversExactNamesOnly) {
  MockServer server({{"routes", {harness::route("", "", {harness::response(200, "hi")})}}},
                    {"1234567890.ap-southeast-1.fc.test.localhost"});
  EXPECT_EQ(fetch(server.base_url("1234567890.ap-southeast-1.fc.test.localhost")).code, CURLE_OK);
  EXPECT_EQ(fetch(server.base_url("127.0.0.1")).code, CURLE_OK);
  EXPECT_EQ(fetch(server.base_url("other.fc.test.localhost")).code, CURLE_PEER_FAILED_VERIFICATION);
}

TEST(HarnessRun, ExactEnvironmentStatusAndStreams) {
  auto r = harness::run_program("/usr/bin/env", {}, {{"A", "1"}, {"PATH", "/bin"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "A=1\nPATH=/bin\n");
  EXPECT_EQ(r.err, "");

  r = harness::run_program("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}, {});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "out\n");
  EXPECT_EQ(r.err, "err\n");

  r = harness::run_program("/bin/sh", {"-c", "kill -TERM $$"}, {});
  EXPECT_EQ(r.status, 128 + SIGTERM);
}

TEST(HarnessRun, LargeStreamsBothWays) {
  std::string input(4 * 1024 * 1024, 'i');
  auto r =
      harness::run_program("/bin/sh", {"-c", "head -c 3000000 /dev/zero >&2; cat; head -c 5 /dev/zero >&2"}, {}, input);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, input);
  EXPECT_EQ(r.err.size(), 3000005u);

  // A child that ignores its input must not hang or kill the test.
  r = harness::run_program("/bin/sh", {"-c", "exit 0"}, {}, input);
  EXPECT_EQ(r.status, 0);
}

TEST(HarnessRun, EnvHelpers) {
  harness::Env env{{"A", "1"}, {"B", "2"}, {"A", "3"}};
  harness::set(env, "A", "x");
  harness::set(env, "C", "y");
  harness::unset(env, "B");
  EXPECT_EQ(env, (harness::Env{{"A", "x"}, {"C", "y"}}));
}

TEST(HarnessFiles, TempDirIsRemovedEvenWhenLocked) {
  std::string where;
  {
    harness::TempDir dir;
    where = dir.path;
    auto file = dir.write("a/b/c.txt", std::string("x\0y", 3));
    EXPECT_EQ(harness::read_file(file), std::string("x\0y", 3));
    dir.symlink("a/b/c.txt", "link");
    EXPECT_EQ(harness::read_file(dir.file("link")), std::string("x\0y", 3));
    dir.mkdir("locked/inner");
    dir.chmod("locked", 0);
  }
  struct stat st;
  EXPECT_NE(stat(where.c_str(), &st), 0);
}

TEST(HarnessChecks, SecretLeaksAreCaught) {
  harness::Run clean{0, "ok\n", "[TRACE https] Authorization: [redacted]\n"};
  harness::expect_no_secret(clean, {"sk-secret", ""});
  harness::Run leaked{0, "key sk-secret\n", ""};
  EXPECT_NONFATAL_FAILURE(harness::expect_no_secret(leaked, {"sk-secret"}), "on stdout");
  harness::Run header{1, "", "> authorization: Bearer abc\n"};
  EXPECT_NONFATAL_FAILURE(harness::expect_no_secret(header, {}), "unredacted Authorization");
}

TEST(HarnessChecks, Base64RoundTrip) {
  for (std::string s :
       {std::string(), std::string("f"), std::string("fo"), std::string("foo"), std::string("\0\xff\x10zz", 5)}) {
    EXPECT_EQ(harness::b64decode(harness::b64encode(s)), s);
  }
  EXPECT_EQ(harness::b64encode("foob"), "Zm9vYg==");
}

}  // namespace
