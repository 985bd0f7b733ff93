#pragma once
// End-to-end test support: run the built tool with an exact environment,
// throwaway certificate authorities made with the openssl CLI, and a scripted
// loopback HTTPS server (mock_server.py) that records what it received.
//
// Typical use:
//   harness::TempDir home;
//   harness::MockServer server(script, {"sts.test.localhost"});
//   auto env = harness::base_env(home);
//   harness::set(env, "SOME_KEY", "sk-...");
//   auto r = harness::run_tool({"models"}, env);
//   EXPECT_EQ(r.status, 0);
//   auto reqs = server.requests();
//   harness::expect_no_secret(r, {"sk-..."});
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/types.h>

// An address-sanitized build: GCC says so with __SANITIZE_ADDRESS__, clang
// only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define VELMO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMO_ADDRESS_SANITIZER 1
#endif
#endif

namespace harness {

using Env = std::vector<std::pair<std::string, std::string>>;

struct Run {
  int status = -1;  // exit code, or 128 + signal number
  std::string out;
  std::string err;
};

// Runs the built tool (VELMO_BINARY) with exactly `env` (plus PATH from the
// test process when `env` has none, and, for the tool, an XDG_CACHE_HOME that
// cannot be made when `env` has none: set one to test the account-id cache)
// and no shell. Stdin is the given text, or
// empty. A child still running after 60 seconds is killed and the test fails.
Run run_tool(const std::vector<std::string>& args, const Env& env, std::optional<std::string> stdin_text = {});
// The same for any program.
Run run_program(const std::string& binary, const std::vector<std::string>& args, const Env& env,
                std::optional<std::string> stdin_text = {});

// Runs the built tool with standard error on a pseudo-terminal (raw, so no
// line feed becomes CR LF) and standard output on a pipe; `err` is what the
// terminal received.
Run run_tool_on_terminal(const std::vector<std::string>& args, const Env& env);

// Runs the built tool under an address-space limit of `limit_kib` (ulimit -v),
// so an answer it kept taking would end it by bad_alloc. Under the address
// sanitizer, whose shadow memory alone reserves terabytes of address space, the
// tool runs without the limit: the caps are still checked by what it prints.
Run run_tool_with_address_limit(const std::vector<std::string>& args, const Env& env, long limit_kib);

// Replaces the first variable named `name` (dropping later duplicates) or adds it.
void set(Env& env, const std::string& name, const std::string& value);
void unset(Env& env, const std::string& name);

// A fresh directory under /tmp, removed with everything inside at destruction
// (permissions are restored first so chmod'ed test trees go too).
struct TempDir {
  std::string path;

  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Each takes a path relative to `path`, creates missing parent directories
  // and returns the full path.
  std::string write(const std::string& relpath, std::string_view bytes) const;
  std::string mkdir(const std::string& relpath) const;
  std::string symlink(const std::string& target, const std::string& relpath) const;
  std::string chmod(const std::string& relpath, unsigned mode) const;
  std::string file(const std::string& relpath) const;  // full path only
};

struct TestCa {
  std::string dir;
  std::string ca_pem;  // the root certificate, for VELMO_ALICLOUD_CA_FILE
  std::string ca_key;
};

struct ServerCert {
  std::string cert_pem;
  std::string key_pem;
};

// The throwaway root the tests trust; made once per test process.
const TestCa& test_ca();
// A second root with exactly the same subject name but another key; never trusted.
const TestCa& impostor_ca();

// A server certificate for exactly `dns_names` plus "localhost" and IP
// 127.0.0.1. Wildcards are not supported: pass each exact host name.
ServerCert issue_server_cert(const std::vector<std::string>& dns_names);
ServerCert issue_impostor_server_cert(const std::vector<std::string>& dns_names);

enum class Issuer { TestCa, Impostor };

// One request as the mock server read it.
struct Recorded {
  std::string method;
  std::string target;  // raw request target: path and query as received
  std::string path;
  std::string query;                                         // raw text after "?", or ""
  std::vector<std::pair<std::string, std::string>> headers;  // arrival order, names as sent
  // The header lines exactly as sent ("Name: value"), for checking blanks
  // that `headers` (values trimmed of spaces and tabs) drops.
  std::vector<std::string> raw_headers;
  std::string body;             // exact bytes
  std::optional<bool> acs3_ok;  // set when the script has an "acs3" block
  std::string acs3_reason;
  std::string acs3_expected;
  std::string acs3_got;
  // The mock's number for the TCP connection the request came on: 1 for the
  // first it accepted, then 2, ... Requests sharing a number shared a connection.
  int connection = 0;

  // Case-insensitive name; the first such header.
  std::optional<std::string> header(std::string_view name) const;
  // Every value of the header, in arrival order.
  std::vector<std::string> header_values(std::string_view name) const;
};

// A running mock_server.py with its own certificate, stopped at destruction.
// Script format: see mock_server.py (routes, responses, acs3).
struct MockServer {
  int port = 0;
  pid_t pid = -1;
  TempDir dir;
  std::string log_path;
  std::string stderr_path;

  MockServer(const nlohmann::ordered_json& script, const std::vector<std::string>& dns_names,
             Issuer issuer = Issuer::TestCa);
  ~MockServer();
  MockServer(const MockServer&) = delete;
  MockServer& operator=(const MockServer&) = delete;

  // "https://host:port"
  std::string base_url(const std::string& host = "localhost") const;
  // Every request logged so far, in the order the server finished reading them.
  std::vector<Recorded> requests() const;
  // The server's own diagnostics (refused handshakes, broken requests).
  std::string diagnostics() const;
};

// Script building blocks.
// {"status": status, "headers": [["Content-Type", content_type]], "body": body}
nlohmann::ordered_json response(int status, const std::string& body,
                                const std::string& content_type = "application/json");
// {"method": method|null, "path": path|null, "responses": [...]} (empty text = null)
nlohmann::ordered_json route(const std::string& method, const std::string& path,
                             std::vector<nlohmann::ordered_json> responses);

// HOME, VELMO_ALICLOUD_CA_FILE (the test root), VELMO_ALICLOUD_LOG=trace, PATH.
Env base_env(const TempDir& home);

// gtest EXPECTs that no secret appears in stdout or stderr, and that every
// "Authorization: " shown there is followed by "[redacted]".
void expect_no_secret(const Run& r, const std::vector<std::string>& secrets);

// Each named model-service host ("intl", "token-plan-ap-southeast-1") is
// reached at its URL (a mock's address and path) instead of its own address.
using HostUrls = std::vector<std::pair<std::string, std::string>>;
void serve_hosts(Env& env, const HostUrls& hosts);

// A HOME whose accounts file holds `accounts`, and the environment for it:
// the hosts of `hosts` reached at their URLs, the variables of `variables`
// (the keys, mostly) set.
struct AccountsHome {
  TempDir home;
  Env env;
  explicit AccountsHome(const std::string& accounts, const HostUrls& hosts = {}, const Env& variables = {});
};

// A temporary HOME whose accounts file holds one account, "solo", with one
// binding: host intl, key in the environment variable `variable` (set to
// `key`), the intl base URL pointed at `server` + `base_path`.
struct OneKeyAccount {
  TempDir home;
  Env env;
  OneKeyAccount(const MockServer& server, const std::string& key, const std::string& base_path = "/v1",
                const std::string& variable = "INTL_KEY");
};

// For tests that call the HTTPS client in this process: the test root is
// trusted (VELMO_ALICLOUD_CA_FILE) for the test's duration.
struct TrustingTestCa : ::testing::Test {
  std::optional<std::string> saved;
  void SetUp() override;
  void TearDown() override;
};

// Standard error without the diagnostic records of the HTTPS layer
// ("[LEVEL target] …" lines): what a user sees at the default level.
std::string messages_of(const std::string& err);

// Whole file; empty when it cannot be read (the test then fails).
std::string read_file(const std::string& path);
std::string b64decode(std::string_view text);
std::string b64encode(std::string_view bytes);

// Whether process `pid` (read from the file a test's script wrote it to) has
// ended: gone, or a zombie no one has reaped yet. A process that was sent a
// signal ends a little later, so this waits for it, up to a bound that only
// catches a process that does not end at all; it is killed then.
bool process_ended(const std::string& pid_file);

}  // namespace harness
