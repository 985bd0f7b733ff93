// The HTTPS layer: trust, diagnostics and the exact requests it sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

#include "control_plane.hpp"
#include "harness.hpp"
#include "https/client.hpp"

namespace {

using harness::response;
using harness::route;
using harness::run_tool;
using namespace std::chrono_literals;

// The account key set in the environment; every run is checked with expect_no_secret so that this
// value never shows in the tool's standard output or error.
const std::string KEY = "sk-https-layer-7777";

using harness::messages_of;

// The answer is wrapped in a one-element list, so the mock server's GET /v1/models route has
// exactly one response to give.
nlohmann::ordered_json models_script(nlohmann::ordered_json answer) {
  return {{"routes", {route("GET", "/v1/models", {std::move(answer)})}}};
}

// The account is built on the mock server with KEY under the variable K and the /v1 base path; the
// messages below read it back as "key from env:K".
struct Fleet : harness::OneKeyAccount {
  explicit Fleet(const harness::MockServer& server) : OneKeyAccount(server, KEY, "/v1", "K") {}
};

// Each case must fail in the TLS handshake. The run exits 1 with nothing on standard output, the
// error is a transport failure, and the server records no request, so no header that carries the
// key goes out.
TEST(HttpsE2e, UntrustedServersAreRefused) {
  const auto ok = response(200, R"({"data":[{"id":"m"}]})");
  struct Case {
    const char* what;
    harness::Issuer issuer;
    std::vector<std::pair<std::string, std::string>> set;
    std::vector<std::string> unset;
    std::string exact_err;  // "" when only the transport prefix is fixed
  };
  const Case cases[] = {
      {"a root with the trusted name but another key", harness::Issuer::Impostor, {}, {}, ""},
      {"no CA file: only the built-in roots", harness::Issuer::TestCa, {}, {"VELMO_ALICLOUD_CA_FILE"}, ""},
      // OpenSSL's own default locations are never consulted.
      {"the system store variables are ignored",
       harness::Issuer::TestCa,
       {{"SSL_CERT_FILE", harness::test_ca().ca_pem}, {"SSL_CERT_DIR", harness::test_ca().dir}},
       {"VELMO_ALICLOUD_CA_FILE"},
       ""},
      {"an unreadable CA file is a failure, not a fallback",
       harness::Issuer::TestCa,
       {{"VELMO_ALICLOUD_CA_FILE", "/nonexistent/ca.pem"}},
       {},
       "velmo-alicloud: transport: cannot read the CA file /nonexistent/ca.pem: No such file or directory (os error "
       "2)\n"},
  };
  // A fresh server and account are made for each case, so the variables one case sets or unsets
  // never reach the next.
  for (const auto& c : cases) {
    harness::MockServer server(models_script(ok), {}, c.issuer);
    Fleet f(server);
    // Variables are set before others are unset. In the system store case this adds SSL_CERT_FILE
    // and SSL_CERT_DIR and drops VELMO_ALICLOUD_CA_FILE, leaving only the built-in roots.
    for (const auto& [name, value] : c.set) harness::set(f.env, name, value);
    for (const auto& name : c.unset) harness::unset(f.env, name);
    auto r = run_tool({"models", "--json"}, f.env);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    std::string err = messages_of(r.err);
    // When the exact wording is not fixed, only the transport prefix and a single line are
    // required. The verifier's own phrasing of the refusal is not pinned here.
    if (c.exact_err.empty()) {
      EXPECT_TRUE(err.starts_with("velmo-alicloud: transport: ")) << c.what << ": " << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
    } else {
      EXPECT_EQ(err, c.exact_err) << c.what;
    }
    EXPECT_TRUE(server.requests().empty()) << c.what;
    harness::expect_no_secret(r, {KEY});
  }
}

// A certificate from the trusted root for another name is refused: the
// name checked is the one in the URL.
TEST(HttpsE2e, ACertificateForAnotherNameIsRefused) {
  const auto ok = response(200, R"({"data":[{"id":"m"}]})");
  struct Case {
    std::string host;
    int status;
  };
  // The server's certificate names "localhost" and "named.localhost" only;
  // every *.localhost name reaches it.
  const Case cases[] = {{"named.localhost", 0}, {"localhost", 0}, {"other.localhost", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    // The server is given "named.localhost" as an extra name, and the cases reach that same server
    // under three names. Only the name in the URL changes from case to case.
    harness::MockServer server(models_script(ok), {"named.localhost"});
    Fleet f(server);
    // The base URL is overridden so that the host the tool connects to, and must verify, is the
    // case's host.
    harness::set(f.env, "VELMO_ALICLOUD_BASE_URL_INTL", server.base_url(c.host) + "/v1");
    auto r = run_tool({"models"}, f.env);
    EXPECT_EQ(r.status, c.status);
    const std::string err = messages_of(r.err);
    if (c.status == 0) {
      EXPECT_EQ(r.out, "m\n");
      // On success exactly one request arrives. On refusal, in the other branch, none does,
      // because the name check fails before any HTTP is sent.
      EXPECT_EQ(server.requests().size(), 1u);
    } else {
      EXPECT_EQ(r.out, "");
      EXPECT_NE(err.find("velmo-alicloud: transport: "), std::string::npos) << err;
      EXPECT_TRUE(server.requests().empty());
    }
    harness::expect_no_secret(r, {KEY});
  }
}

// The on-demand root lookup is what the handshake itself consults: with no CA
// file, the test root's issuer is looked up among the built-in roots, which
// hold nothing of that name.
TEST(HttpsE2e, BuiltInRootsAreLookedUpDuringTheHandshake) {
  // The CA file is unset, so the test root can be found only among the built-in roots. The lookup
  // finds nothing, and the run exits 1.
  harness::MockServer server(models_script(response(200, R"({"data":[]})")), {});
  Fleet f(server);
  harness::unset(f.env, "VELMO_ALICLOUD_CA_FILE");
  auto r = run_tool({"models"}, f.env);
  EXPECT_EQ(r.status, 1);
  auto at = r.err.find("[TRACE tls] built-in roots for issuer ");
  ASSERT_NE(at, std::string::npos) << r.err;
  // The trace line for the lookup must end in ": 0". For example, if the line's newline sits at
  // index n, then substr(n - 3, 4) is the last three characters plus the newline, which is ":
  // 0\n".
  EXPECT_EQ(r.err.substr(r.err.find('\n', at) - 3, 4), ": 0\n");
}

// The response carries a cookie and an API key header, so the trace checks can show those values
// redacted. Each level is then checked for which of the bracketed log line kinds appear.
TEST(HttpsE2e, DiagnosticsByLevel) {
  auto answer = response(200, R"({"data":[{"id":"m"}]})");
  answer["headers"].push_back({"Set-Cookie", "session=cookie-secret-1; Path=/"});
  answer["headers"].push_back({"X-Api-Key", "header-secret-2"});
  struct Case {
    const char* level;  // nullptr: unset
    bool debug_lines, trace_lines;
  };
  // Unset, warn and off give no curl lines, debug adds debug lines only, and the uppercase TRACE
  // turns on both kinds.
  const Case cases[] = {
      {nullptr, false, false}, {"warn", false, false}, {"off", false, false},
      {"debug", true, false},  {"TRACE", true, true},
  };
  for (const auto& c : cases) {
    harness::MockServer server(models_script(answer), {});
    Fleet f(server);
    if (c.level) {
      harness::set(f.env, "VELMO_ALICLOUD_LOG", c.level);
    } else {
      harness::unset(f.env, "VELMO_ALICLOUD_LOG");
    }
    auto r = run_tool({"models"}, f.env);
    const char* level = c.level ? c.level : "(unset)";
    EXPECT_EQ(r.status, 0) << level << r.err;
    EXPECT_EQ(r.out, "m\n");
    // The tool's own messages are identical at every level. Only the bracketed debug and trace
    // lines come and go.
    EXPECT_EQ(messages_of(r.err), "host intl (key from env:K)\n") << level;
    EXPECT_EQ(r.err.find("[DEBUG curl] ") != std::string::npos, c.debug_lines) << level;
    EXPECT_EQ(r.err.find("[TRACE curl] ") != std::string::npos, c.trace_lines) << level;
    if (c.trace_lines) {
      // At trace level, headers that carry secrets are shown only as "[redacted]". The body is
      // given as a byte count: {"data":[{"id":"m"}]} is 21 characters, hence "body, 21 bytes".
      for (const char* line : {"[TRACE curl] > GET /v1/models HTTP/1.1\n", "[TRACE curl] > Authorization: [redacted]\n",
                               "[TRACE curl] < HTTP/1.1 200 OK\n", "[TRACE curl] < Set-Cookie: [redacted]\n",
                               "[TRACE curl] < X-Api-Key: [redacted]\n", "[TRACE curl] < body, 21 bytes\n"}) {
        EXPECT_NE(r.err.find(line), std::string::npos) << line << r.err;
      }
    }
    harness::expect_no_secret(r, {KEY, "cookie-secret-1", "header-secret-2"});
  }
}

TEST(HttpsE2e, RedirectsAreNotFollowed) {
  // The 302 answer points at a route that would answer 200. Because only one request is recorded,
  // the tool never asked for that target.
  harness::MockServer server(
      {{"routes",
        {route("GET", "/v1/models", {{{"status", 302}, {"body", ""}, {"redirect_to", "/elsewhere/models"}}}),
         route("GET", "/elsewhere/models", {response(200, R"({"data":[{"id":"m"}]})")})}}},
      {});
  Fleet f(server);
  auto r = run_tool({"models", "--json"}, f.env);
  EXPECT_EQ(r.status, 1);
  // The redirect is reported, not taken for an answer.
  EXPECT_EQ(messages_of(r.err), "velmo-alicloud: HTTP 302: \n");
  EXPECT_EQ(server.requests().size(), 1u);
  harness::expect_no_secret(r, {KEY});
}

// A key log file would hold every session's traffic secrets: whether the
// variable comes from the caller or from the secrets environment file, the
// tool drops it before libcurl can read it.
TEST(HttpsE2e, TlsKeyLogFileIsNeverWritten) {
  // The same check runs twice, once with SSLKEYLOGFILE in the caller's environment and once with
  // it in the secrets environment file named by secrets.json.
  for (bool from_env_file : {false, true}) {
    harness::MockServer server(models_script(response(200, R"({"data":[{"id":"m"}]})")), {});
    Fleet f(server);
    const std::string keys = f.home.file("keys.log");
    if (from_env_file) {
      std::string env_file = f.home.write(".velmo/secrets.env", "SSLKEYLOGFILE=" + keys + "\n");
      f.home.write(".velmo/config/secrets.json", nlohmann::json{{"env_file", env_file}}.dump());
    } else {
      harness::set(f.env, "SSLKEYLOGFILE", keys);
    }
    auto r = run_tool({"models"}, f.env);
    EXPECT_EQ(r.status, 0) << from_env_file << r.err;
    EXPECT_EQ(r.out, "m\n");
    // access() failing with F_OK means the key log file does not exist after a successful request.
    EXPECT_NE(::access(keys.c_str(), F_OK), 0) << (from_env_file ? "env file" : "environment");
    harness::expect_no_secret(r, {KEY});
  }
}

// A control-plane endpoint that accepts the request and then says nothing
// ends in a transport failure once the stall window passes.
TEST(HttpsE2e, StalledControlPlaneIsATransportFailure) {
  // The STS route accepts GetCallerIdentity and then hangs without answering.
  control_plane::Cloud cloud(
      {control_plane::action_route("GetCallerIdentity", {{{"hang", true}}}, "sts.test.localhost")},
      {"sts.test.localhost"});
  harness::set(cloud.env, "VELMO_ALICLOUD_STALL_SECONDS", "1");
  auto started = std::chrono::steady_clock::now();
  auto r = cloud.run({"call", "sts", "GetCallerIdentity"});
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The wording is libcurl's low-speed failure: with a one-second window, the transfer is dropped
  // once less than 1 byte per second arrives over 1 second.
  EXPECT_EQ(messages_of(r.err),
            "velmo-alicloud: transport: Operation too slow. Less than 1 bytes/sec transferred the last 1 seconds\n");
  // The ten-second bound shows the one-second window, and not some longer timeout, ended the call.
  EXPECT_LT(took, 10s);
  // One request is recorded, so the stall came after the request had reached the server.
  EXPECT_EQ(cloud.requests().size(), 1u);
  control_plane::expect_no_secret(r);
}

TEST(HttpsE2e, StallWindowMustBeWholeSeconds) {
  // Each value breaks the rule in its own way. 0 and 3601 lie outside 1 to 3600, -5 is negative,
  // 1.5 and 60s are not whole numbers, and 99999 is too large. Each is rejected before any request
  // is made.
  for (const char* value : {"0", "-5", "1.5", "3601", "60s", "99999"}) {
    control_plane::Cloud cloud({control_plane::sts_route()}, {"sts.test.localhost"});
    harness::set(cloud.env, "VELMO_ALICLOUD_STALL_SECONDS", value);
    auto r = cloud.run({"call", "sts", "GetCallerIdentity"});
    EXPECT_EQ(r.status, 1) << value;
    EXPECT_EQ(messages_of(r.err),
              "velmo-alicloud: transport: VELMO_ALICLOUD_STALL_SECONDS must be a whole number of seconds from 1 to "
              "3600\n")
        << value;
    EXPECT_TRUE(cloud.requests().empty()) << value;
    control_plane::expect_no_secret(r);
  }
}

// A libcurl that cannot be loaded, or one built on another TLS library, fails
// the requests that need it; everything else goes on.
struct BrokenLibcurl {
  harness::TempDir dir;
  enum class Kind { NotALibrary, GnuTls } kind;
  // NotALibrary puts an empty libcurl.so.4 in a temporary directory, so a loader searching
  // LD_LIBRARY_PATH finds it first and fails with "file too short". GnuTls instead links the
  // system's GnuTLS build of libcurl under that name.
  explicit BrokenLibcurl(Kind k) : kind(k) {
    if (kind == Kind::NotALibrary) {
      dir.write("libcurl.so.4", "");
    } else {
      dir.symlink(GNUTLS_BUILD, "libcurl.so.4");
    }
  }
  // The system path of the GnuTLS build of libcurl. LibcurlOnAnotherTlsLibraryIsRefused skips when
  // this file is not readable.
  static constexpr const char* GNUTLS_BUILD = "/usr/lib/x86_64-linux-gnu/libcurl-gnutls.so.4";
};

TEST(HttpsE2e, LibcurlThatCannotBeLoadedFailsTheRequest) {
  harness::MockServer server(models_script(response(200, R"({"data":[{"id":"m"}]})")), {});
  Fleet f(server);
  BrokenLibcurl broken(BrokenLibcurl::Kind::NotALibrary);
  harness::set(f.env, "LD_LIBRARY_PATH", broken.dir.path);
  // The loader's reason quotes the temporary directory's path, so it is built here from
  // broken.dir.path.
  const std::string reason = "transport: cannot load libcurl: " + broken.dir.path + "/libcurl.so.4: file too short";

  // The loader's message quotes a path from LD_LIBRARY_PATH, which the
  // harness's audit would take for a secret of the environment; the key is
  // checked by name below instead.
  auto run = [&](const std::vector<std::string>& args) { return harness::run_program(VELMO_BINARY, args, f.env); };
  auto models = run({"models"});
  EXPECT_EQ(models.status, 1);
  EXPECT_EQ(models.out, "");
  // The host line still prints, and the load failure follows it as a transport error.
  EXPECT_EQ(messages_of(models.err), "host intl (key from env:K)\nvelmo-alicloud: " + reason + "\n");

  // status does not need libcurl to succeed. It exits 0 and shows the load failure within its
  // output instead.
  auto status = run({"status"});
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_NE(status.out.find("host    intl "), std::string::npos) << status.out;
  EXPECT_NE(status.out.find(reason), std::string::npos) << status.out;
  EXPECT_TRUE(server.requests().empty());
  harness::expect_no_secret(models, {KEY});
  harness::expect_no_secret(status, {KEY});
}

// A libcrypto that cannot be loaded fails the commands that sign or hash,
// with the loader's reason; the others go on, and status prints its rows.
TEST(HttpsE2e, LibcryptoThatCannotBeLoadedFailsTheCommandThatNeedsIt) {
  control_plane::Cloud cloud({control_plane::sts_route()}, {"sts.test.localhost"});
  harness::TempDir broken;
  // An empty libcrypto.so.3 found first through LD_LIBRARY_PATH makes that library fail to load
  // with "file too short".
  broken.write("libcrypto.so.3", "");
  harness::set(cloud.env, "LD_LIBRARY_PATH", broken.path);
  // One account binds key K to the intl host only. status must still print its rows, including "no
  // key bound" for the token-plan host.
  cloud.home.write(".velmo/config/alicloud-accounts.json",
                   R"({"accounts":[{"name":"solo","keys":[{"host":"intl","env":"K"}]}]})");
  harness::set(cloud.env, "K", KEY);
  auto run = [&](const std::vector<std::string>& args) { return harness::run_program(VELMO_BINARY, args, cloud.env); };
  auto call = run({"call", "sts", "GetCallerIdentity"});
  EXPECT_EQ(call.status, 1);
  EXPECT_EQ(call.out, "");
  // This failure carries no "transport:" prefix: the loader's reason is printed directly after the
  // tool name.
  EXPECT_EQ(messages_of(call.err),
            "velmo-alicloud: cannot load libcrypto: " + broken.path + "/libcrypto.so.3: file too short\n");
  auto status = run({"status"});
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_TRUE(status.out.starts_with("account solo\nhost    token-plan-ap-southeast-1    no key bound\n"))
      << status.out;
  // accounts --example needs neither library and succeeds.
  auto example = run({"accounts", "--example"});
  EXPECT_EQ(example.status, 0);
  EXPECT_TRUE(cloud.requests().empty());
  // Each of the three runs is checked for both the account key and the control plane's secret.
  for (const auto* r : {&call, &status, &example}) harness::expect_no_secret(*r, {KEY, control_plane::AK_SECRET});
}

TEST(HttpsE2e, LibcurlOnAnotherTlsLibraryIsRefused) {
  if (::access(BrokenLibcurl::GNUTLS_BUILD, R_OK) != 0) GTEST_SKIP() << "no GnuTLS build of libcurl here";
  harness::MockServer server(models_script(response(200, R"({"data":[{"id":"m"}]})")), {});
  Fleet f(server);
  BrokenLibcurl broken(BrokenLibcurl::Kind::GnuTls);
  harness::set(f.env, "LD_LIBRARY_PATH", broken.dir.path);
  auto r = run_tool({"models"}, f.env);
  EXPECT_EQ(r.status, 1);
  std::string err = messages_of(r.err);
  // The message names the library, states that it uses GnuTLS, and ends by requiring OpenSSL 3.
  // The version text between these parts is not pinned.
  const std::string head = "host intl (key from env:K)\nvelmo-alicloud: transport: libcurl ";
  EXPECT_TRUE(err.starts_with(head)) << err;
  EXPECT_TRUE(err.ends_with(" for TLS, not OpenSSL 3\n")) << err;
  EXPECT_NE(err.find(" uses GnuTLS/"), std::string::npos) << err;
  EXPECT_TRUE(server.requests().empty());
  harness::expect_no_secret(r, {KEY});
}

// The client called directly, for what the commands cannot reach.
struct InProcess : harness::TrustingTestCa {};

// POST and PUT always send Content-Length, even when the body is empty, and any method sends it
// when the body is non-empty. An empty GET or DELETE sends none. Content-Type appears only when
// the caller gives it, and no request carries Expect or Transfer-Encoding.
TEST_F(InProcess, MethodsHeadersAndBodies) {
  struct Case {
    std::string method;
    std::string body;
    https::Headers headers;
    std::optional<std::string> content_length, content_type;
  };
  const Case cases[] = {
      {"GET", "", {{"X-One", "1"}}, std::nullopt, std::nullopt},
      {"DELETE", "", {}, std::nullopt, std::nullopt},
      {"POST", "", {}, "0", std::nullopt},
      {"PUT", "", {}, "0", std::nullopt},
      {"POST", "{\"a\":1}", {{"Content-Type", "application/json"}}, "7", "application/json"},
      {"PUT", "raw bytes", {}, "9", std::nullopt},
      {"DELETE", "x=1", {{"content-type", "text/plain"}}, "3", "text/plain"},
      {"GET", "q", {}, "1", std::nullopt},
  };
  for (const auto& c : cases) {
    // The route with an empty method and path answers every method and target these cases send.
    harness::MockServer server({{"routes", {route("", "", {response(200, "{}")})}}}, {"api.test.localhost"});
    https::Request request;
    request.method = c.method;
    // The %2F in the query must reach the server undecoded, because the target is compared byte
    // for byte.
    request.url = server.base_url("api.test.localhost") + "/p/q?x=%2F";
    request.headers = c.headers;
    request.body = c.body;
    request.connect_timeout = 10s;
    request.deadline = 30s;
    auto got = https::send(request);
    ASSERT_TRUE(got) << c.method << ": " << got.error();
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body, "{}");
    EXPECT_FALSE(got->body_error);
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u) << c.method;
    EXPECT_EQ(reqs[0].method, c.method);
    EXPECT_EQ(reqs[0].target, "/p/q?x=%2F");
    EXPECT_EQ(reqs[0].body, c.body) << c.method;
    EXPECT_EQ(reqs[0].header("Content-Length"), c.content_length) << c.method << " " << c.body;
    EXPECT_EQ(reqs[0].header("Content-Type"), c.content_type) << c.method << " " << c.body;
    EXPECT_FALSE(reqs[0].header("Expect")) << c.method;
    EXPECT_FALSE(reqs[0].header("Transfer-Encoding")) << c.method;
  }
}

TEST_F(InProcess, CallerHeadersGoOutInOrderAndUnchanged) {
  harness::MockServer server({{"routes", {route("", "", {response(200, "")})}}}, {"sts.test.localhost"});
  https::Request request;
  request.method = "POST";
  request.url = server.base_url("sts.test.localhost") + "/";
  // The caller supplies Host, mixed-case names, a value with spaces, an empty value and an
  // authorization header.
  request.headers = {{"host", "sts.test.localhost"},
                     {"x-acs-action", "GetCallerIdentity"},
                     {"X-Mixed-Case", "  spaced value "},
                     {"x-empty", ""},
                     {"authorization", "ACS3-HMAC-SHA256 Credential=abc"}};
  auto got = https::send(request);
  ASSERT_TRUE(got) << got.error();
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  std::vector<std::string> names;
  for (const auto& [name, value] : reqs[0].headers) {
    // Only the caller's x- and authorization headers are collected, so headers libcurl adds do not
    // disturb the order check.
    if (name.starts_with("x-") || name.starts_with("X-") || name == "authorization") names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"x-acs-action", "X-Mixed-Case", "x-empty", "authorization"}));
  // libcurl writes the caller's host value in its own Host line, first.
  EXPECT_EQ(reqs[0].header_values("Host"), std::vector<std::string>{"sts.test.localhost"});
  // A header with an empty value still goes out, with an empty value.
  EXPECT_EQ(reqs[0].header("x-empty"), "");
  EXPECT_EQ(reqs[0].header("authorization"), "ACS3-HMAC-SHA256 Credential=abc");
}

TEST_F(InProcess, LargeBodyArrivesWholeWithoutProgressOffATerminal) {
  harness::MockServer server({{"routes", {route("", "", {response(200, "{}")})}}}, {});
  // The body is 9 × 1024 × 1024 + 7 = 9437191 bytes. Its bytes cycle through a to z, so a dropped
  // or repeated chunk would shift the pattern.
  std::string body(9 * 1024 * 1024 + 7, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  https::Request request;
  request.method = "PUT";
  request.url = server.base_url() + "/upload";
  request.headers = {{"Content-Type", "application/zip"}};
  request.body = body;
  // Progress is requested, but the empty stderr capture shows nothing is drawn when standard error
  // is not a terminal.
  request.progress = true;
  ::testing::internal::CaptureStderr();
  auto got = https::send(request);
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(err, "");  // standard error is not a terminal here
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("Content-Length"), std::to_string(body.size()));
  EXPECT_FALSE(reqs[0].header("Expect"));
  // EXPECT_TRUE on == is used, so that a failure does not print 9 MiB of body.
  EXPECT_TRUE(reqs[0].body == body);
}

TEST_F(InProcess, RefusedBeforeConnecting) {
  harness::MockServer server({{"routes", {route("", "", {response(200, "")})}}}, {});
  struct Case {
    std::string method;
    https::Headers headers;
    std::string url;
    std::string error;
  };
  // A lowercase "get" is refused like PATCH, and so is a CR LF in a value or a colon in a name.
  // Each error is compared exactly.
  const Case cases[] = {
      {"get", {}, server.base_url() + "/", "unsupported method get"},
      {"PATCH", {}, server.base_url() + "/", "unsupported method PATCH"},
      {"GET",
       {{"Authorization", "Bearer sk-a\r\nX-Injected: 1"}},
       server.base_url() + "/",
       "line break in the value of request header Authorization"},
      {"GET", {{"Bad:Name", "v"}}, server.base_url() + "/", "invalid request header name"},
  };
  for (const auto& c : cases) {
    https::Request request;
    request.method = c.method;
    request.url = c.url;
    request.headers = c.headers;
    auto got = https::send(request);
    ASSERT_FALSE(got) << c.error;
    EXPECT_EQ(got.error(), c.error);
  }
  // Plain HTTP is never spoken: a key must not travel in clear text.
  https::Request plain;
  plain.method = "GET";
  plain.url = "http://localhost:" + std::to_string(server.port) + "/";
  auto got = https::send(plain);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().find('\n'), std::string::npos) << got.error();
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(InProcess, BodyCutShortKeepsTheHead) {
  // The server promises a 10-byte body and closes after 4 bytes.
  harness::MockServer server(
      {{"routes", {route("", "", {{{"status", 503}, {"body", "0123456789"}, {"close_after_body_bytes", 4}}})}}}, {});
  https::Request request;
  request.method = "GET";
  request.url = server.base_url() + "/";
  auto got = https::send(request);
  // A body cut short is not a failure of send. The status and the 4 bytes received are kept, and
  // the cause goes to body_error as one line.
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->status, 503);
  EXPECT_EQ(got->body, "0123");
  ASSERT_TRUE(got->body_error);
  EXPECT_EQ(got->body_error->find('\n'), std::string::npos);
}

TEST_F(InProcess, DeadlineBeforeTheHeadIsATransportFailure) {
  // The server never sends a head, so the one-second deadline ends the call as an error mentioning
  // "timed out".
  harness::MockServer server({{"routes", {route("", "", {{{"hang", true}}})}}}, {});
  https::Request request;
  request.method = "GET";
  request.url = server.base_url() + "/";
  request.deadline = 1s;
  auto got = https::send(request);
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().find("timed out"), std::string::npos) << got.error();
}

}  // namespace
