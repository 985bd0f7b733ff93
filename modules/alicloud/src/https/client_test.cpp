#include "https/client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "harness.hpp"

namespace {

using harness::response;
using harness::route;

struct Client : harness::TrustingTestCa {};

// Hands out `bytes` a few at a time, as a slow producer would.
https::BodySource trickle(const std::string& bytes, std::size_t* calls = nullptr) {
  auto at = std::make_shared<std::size_t>(0);
  return {bytes.size(), [&bytes, at, calls](char* buffer, std::size_t max) -> Expected<std::size_t, std::string> {
            if (calls) ++*calls;
            std::size_t n = std::min({max, bytes.size() - *at, std::size_t(7)});
            std::memcpy(buffer, bytes.data() + *at, n);
            *at += n;
            return n;
          }};
}

// A body produced while sending goes out as the same bytes as one handed
// over whole: method, head lines, length and body.
TEST_F(Client, StreamedBodyIsSentLikeAWholeOne) {
  std::string large(100 * 1024 + 1, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i % 251);
  struct Case {
    std::string method;
    std::string body;
  };
  const Case cases[] = {
      {"POST", "{\"a\":1}"}, {"PUT", large}, {"GET", "q"}, {"DELETE", "x=1"}, {"POST", ""}, {"PUT", ""},
  };
  for (const auto& c : cases) {
    harness::MockServer server({{"routes", {route("", "", {response(200, "{}")})}}}, {"api.test.localhost"});
    https::Request request;
    request.method = c.method;
    request.url = server.base_url("api.test.localhost") + "/p";
    request.headers = {{"Content-Type", "application/json"}, {"x-acs-action", "A"}};
    request.body = c.body;
    auto whole = https::send(request);
    ASSERT_TRUE(whole) << whole.error();

    std::size_t calls = 0;
    request.body = {};
    request.body_source = trickle(c.body, &calls);
    request.progress = true;  // standard error is no terminal here: nothing shown
    ::testing::internal::CaptureStderr();
    auto streamed = https::send(request);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(streamed) << streamed.error();
    EXPECT_EQ(streamed->status, 200);
    EXPECT_EQ(streamed->body, "{}");
    EXPECT_EQ(calls == 0, c.body.empty()) << c.method;  // an empty body is not asked for

    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u) << c.method;
    EXPECT_EQ(reqs[1].method, c.method);
    EXPECT_EQ(reqs[1].raw_headers, reqs[0].raw_headers) << c.method << " " << c.body.size();
    EXPECT_TRUE(reqs[1].body == c.body) << c.method << " " << c.body.size();
    EXPECT_FALSE(reqs[1].header("Transfer-Encoding"));
    EXPECT_FALSE(reqs[1].header("Expect"));
  }
}

// A producer that fails, or runs dry before the announced length, ends the
// request as a failure naming the problem, whatever the server then says.
TEST_F(Client, StreamedBodyFailures) {
  const std::string bytes = "0123456789";
  struct Case {
    std::string name;
    std::function<Expected<std::size_t, std::string>(std::size_t given, char* buffer, std::size_t max)> read;
    std::string error;
  };
  const Case cases[] = {
      {"fails at once",
       [](std::size_t, char*, std::size_t) -> Expected<std::size_t, std::string> {
         return unexpected(std::string("reading app.zip: Input/output error (os error 5)"));
       },
       "reading app.zip: Input/output error (os error 5)"},
      {"fails midway",
       [&](std::size_t given, char* buffer, std::size_t) -> Expected<std::size_t, std::string> {
         if (given >= 4) return unexpected(std::string("reading app.zip: the file\nchanged"));
         std::memcpy(buffer, bytes.data() + given, 4);
         return std::size_t(4);
       },
       "reading app.zip: the file changed"},
      {"runs dry",
       [&](std::size_t given, char* buffer, std::size_t) -> Expected<std::size_t, std::string> {
         if (given >= 5) return std::size_t(0);
         std::memcpy(buffer, bytes.data(), 5);
         return std::size_t(5);
       },
       "the request body ended after 5 of 10 bytes"},
      {"gives too much",
       [&](std::size_t, char*, std::size_t max) -> Expected<std::size_t, std::string> { return max + 1; },
       "the request body gave more than its 10 bytes"},
  };
  for (const auto& c : cases) {
    harness::MockServer server({{"routes", {route("", "", {response(200, "{}")})}}}, {"api.test.localhost"});
    https::Request request;
    request.method = "PUT";
    request.url = server.base_url("api.test.localhost") + "/p";
    auto given = std::make_shared<std::size_t>(0);
    request.body_source = https::BodySource{
        bytes.size(), [&c, given](char* buffer, std::size_t max) -> Expected<std::size_t, std::string> {
          auto n = c.read(*given, buffer, max);
          if (n) *given += std::min(*n, max);
          return n;
        }};
    auto got = https::send(request);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error(), c.error) << c.name;
    for (const auto& r : server.requests()) EXPECT_NE(r.body, bytes) << c.name;
  }
}

TEST(Limits, EveryRequestHasAConnectLimitAndAnEnd) {
  using namespace std::chrono_literals;
  using ms = std::chrono::milliseconds;
  struct Case {
    std::string what;
    std::optional<ms> connect, deadline;
    bool streamed;
    ms want_connect;
    std::optional<ms> want_overall;
    std::optional<std::chrono::seconds> want_stall;
    std::optional<ms> want_after_upload;
  };
  const Case cases[] = {
      {"a small request", {}, {}, false, 10s, 120s, 60s, std::nullopt},
      {"a streamed upload: the overall limit from its last byte", {}, {}, true, 10s, std::nullopt, 60s, 120s},
      {"the caller's own limits", 3s, 15s, false, 3s, 15s, std::nullopt, std::nullopt},
      {"a caller's deadline past the stall window", {}, 120s, false, 10s, 120s, std::nullopt, std::nullopt},
      {"a streamed upload with a deadline of its caller", {}, 7s, true, 10s, 7s, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    https::Request request;
    request.connect_timeout = c.connect;
    request.deadline = c.deadline;
    if (c.streamed) request.body_source = https::BodySource{1, nullptr};
    auto limits = https::limits_for(request);
    EXPECT_EQ(limits.connect, c.want_connect) << c.what;
    EXPECT_EQ(limits.overall, c.want_overall) << c.what;
    EXPECT_EQ(limits.stall, c.want_stall) << c.what;
    EXPECT_EQ(limits.after_upload, c.want_after_upload) << c.what;
  }
}

// What the caller wrote is what goes out: the signature covers the path as
// given, so dot segments and doubled slashes must not be folded.
TEST_F(Client, PathsAreSentAsGiven) {
  for (const std::string path : {"/a/../b", "/a/./b/", "/../x", "//x//y", "/a/%2e%2e/b?q=/../"}) {
    harness::MockServer server({{"routes", {route("", "", {response(200, "{}")})}}}, {});
    https::Request request;
    request.method = "GET";
    request.url = server.base_url() + path;
    auto got = https::send(request);
    ASSERT_TRUE(got) << path << ": " << got.error();
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u) << path;
    EXPECT_EQ(reqs[0].target, path);
  }
}

// An option libcurl refuses fails the request, naming the option, before
// anything is sent.
TEST_F(Client, RefusedOptionsNameThemselves) {
  harness::MockServer server({{"routes", {route("", "", {response(200, "{}")})}}}, {});
  struct Case {
    std::string what;
    std::string url;
    std::uint64_t streamed_size;  // 0: no body
    std::string error;
  };
  const Case cases[] = {
      {"a URL past libcurl's input limit", server.base_url() + "/" + std::string(8'000'000, 'a'), 0,
       "cannot set CURLOPT_URL: A libcurl function was given a bad argument"},
      {"a body length libcurl cannot hold", server.base_url() + "/", std::uint64_t(1) << 63,
       "cannot set CURLOPT_POSTFIELDSIZE_LARGE: A libcurl function was given a bad argument"},
  };
  for (const auto& c : cases) {
    https::Request request;
    request.method = "PUT";
    request.url = c.url;
    if (c.streamed_size) {
      request.body_source = https::BodySource{
          c.streamed_size, [](char*, std::size_t) -> Expected<std::size_t, std::string> { return std::size_t(0); }};
    }
    auto got = https::send(request);
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error(), c.error) << c.what;
  }
  EXPECT_TRUE(server.requests().empty());
}

// An upload has no overall limit, but a far end that stops reading still
// ends it.
TEST_F(Client, AStalledUploadEnds) {
  harness::MockServer server({{"routes", {route("", "", {{{"hang", true}}})}}}, {});
  ::setenv(https::STALL_VARIABLE, "1", 1);
  https::Request request;
  request.method = "PUT";
  request.url = server.base_url() + "/upload";
  const std::string body = "0123456789";
  request.body_source = trickle(body);
  auto started = std::chrono::steady_clock::now();
  auto got = https::send(request);
  auto took = std::chrono::steady_clock::now() - started;
  ::unsetenv(https::STALL_VARIABLE);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "Operation too slow. Less than 1 bytes/sec transferred the last 1 seconds");
  EXPECT_LT(took, std::chrono::seconds(10));
}

TEST(BodySource, WithoutReaderIsRefused) {
  https::Request request;
  request.method = "POST";
  request.url = "https://127.0.0.1:1/";
  request.body_source = https::BodySource{3, nullptr};
  auto got = https::send(request);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "a request body source without a reader");
}

}  // namespace
