// Files the tool reads whole are bounded and never block: a FIFO, a device
// behind a symlink or an oversized file ends in its message at once, with
// the exit status of the file's reader, never a hang or a crash.
#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>

#include "control_plane.hpp"
#include "harness.hpp"

namespace {

using control_plane::messages;
using harness::run_tool;

const std::string ACCOUNTS = ".velmo/config/alicloud-accounts.json";
const std::string ALIYUN = ".aliyun/config.json";
const std::string SECRETS_CONFIG = ".velmo/config/secrets.json";

std::string mkfifo_in(const harness::TempDir& dir, const std::string& relpath) {
  std::string path = dir.file(relpath);
  EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
  return path;
}

// Valid JSON of at least `size` bytes (trailing white space).
std::string padded(const std::string& json, std::size_t size) {
  return json + std::string(size > json.size() ? size - json.size() : 0, ' ');
}

struct Timed {
  harness::Run run;
  std::chrono::milliseconds took;
};

// run_program, not run_tool: the harness's own audit reads the aliyun
// configuration plainly, and would block on the FIFOs placed there.
Timed timed_run(const std::vector<std::string>& args, const harness::Env& env) {
  auto start = std::chrono::steady_clock::now();
  auto r = harness::run_program(VELMO_BINARY, args, env);
  return {r, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)};
}

TEST(BoundedReadsE2e, ConfigurationFilesThatAreNotRegularFiles) {
  const std::string e = "velmo-alicloud: ";
  struct Case {
    const char* what;
    std::string file;  // under HOME
    enum { Fifo, DevZero, Oversized } kind;
    std::size_t size;  // for Oversized
    std::vector<std::string> args;
    int status;
    std::string err;  // with {path} for the file's full path
  };
  const std::string accounts_json = R"({"accounts":[]})";
  const std::string aliyun_json = control_plane::aliyun_config();
  const Case cases[] = {
      // The secrets configuration is read silently before any command: even
      // --help must neither hang on a FIFO nor fill memory from /dev/zero.
      {"secrets configuration FIFO", SECRETS_CONFIG, Case::Fifo, 0, {"--help"}, 0, ""},
      {"secrets configuration /dev/zero", SECRETS_CONFIG, Case::DevZero, 0, {"--help"}, 0, ""},
      {"accounts FIFO", ACCOUNTS, Case::Fifo, 0, {"accounts"}, 1, e + "reading {path}: not a regular file\n"},
      {"accounts /dev/zero", ACCOUNTS, Case::DevZero, 0, {"accounts"}, 1, e + "reading {path}: not a regular file\n"},
      {"accounts past 16 MiB",
       ACCOUNTS,
       Case::Oversized,
       (16u << 20) + 1,
       {"accounts"},
       1,
       e + "reading {path}: larger than 16 MiB\n"},
      {"aliyun configuration FIFO",
       ALIYUN,
       Case::Fifo,
       0,
       {"call", "sts", "GetCallerIdentity"},
       1,
       e + "reading {path}: not a regular file\n"},
      {"aliyun configuration /dev/zero",
       ALIYUN,
       Case::DevZero,
       0,
       {"fc", "list"},
       1,
       e + "reading {path}: not a regular file\n"},
      {"aliyun configuration past 1 MiB",
       ALIYUN,
       Case::Oversized,
       (1u << 20) + 1,
       {"call", "sts", "GetCallerIdentity"},
       1,
       e + "reading {path}: larger than 1 MiB\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    harness::TempDir home;
    home.write(".velmo/config/.keep", "");
    home.write(".aliyun/.keep", "");
    std::string path = home.file(c.file);
    if (c.kind == Case::Fifo) mkfifo_in(home, c.file);
    if (c.kind == Case::DevZero) home.symlink("/dev/zero", c.file);
    if (c.kind == Case::Oversized) home.write(c.file, padded(c.file == ALIYUN ? aliyun_json : accounts_json, c.size));
    auto env = harness::base_env(home);
    auto t = timed_run(c.args, env);
    EXPECT_EQ(t.run.status, c.status);
    std::string want = c.err;
    if (auto at = want.find("{path}"); at != std::string::npos) want.replace(at, 6, path);
    EXPECT_EQ(messages(t.run.err), want);
    if (c.status == 0) {
      EXPECT_EQ(t.run.out.rfind("velmo alicloud", 0), 0u) << t.run.out.substr(0, 200);
    }
    EXPECT_LT(t.took, std::chrono::seconds(1));
    control_plane::expect_no_secret(t.run);
  }
}

TEST(BoundedReadsE2e, TheSecretsEnvironmentFileIsBounded) {
  // An accounts file binds the key to a variable that only the environment
  // file sets: the report shows whether the file was applied.
  harness::TempDir home;
  home.write(ACCOUNTS, R"({"accounts":[{"name":"a","keys":[{"host":"intl","env":"FROM_FILE"}]}]})");
  home.write(SECRETS_CONFIG, R"({"env_file":"~/secrets.env"})");
  const std::string line = "FROM_FILE=sk-from-env-file\n";
  struct Case {
    const char* what;
    enum { Padded, Fifo, DevZero } kind;
    std::size_t size;
    bool applied;
  };
  for (const Case& c :
       {Case{"exactly 1 MiB", Case::Padded, 1u << 20, true}, Case{"one byte more", Case::Padded, (1u << 20) + 1, false},
        Case{"a FIFO", Case::Fifo, 0, false}, Case{"/dev/zero", Case::DevZero, 0, false}}) {
    SCOPED_TRACE(c.what);
    ::unlink(home.file("secrets.env").c_str());
    if (c.kind == Case::Padded) home.write("secrets.env", line + std::string(c.size - line.size(), '#'));
    if (c.kind == Case::Fifo) mkfifo_in(home, "secrets.env");
    if (c.kind == Case::DevZero) home.symlink("/dev/zero", "secrets.env");
    auto t = timed_run({"accounts"}, harness::base_env(home));
    EXPECT_EQ(t.run.status, 0) << t.run.err;
    EXPECT_EQ(t.run.err, "");
    const bool present = t.run.out.find("present (from env:FROM_FILE, 16 chars)") != std::string::npos;
    EXPECT_EQ(present, c.applied) << t.run.out;
    EXPECT_LT(t.took, std::chrono::seconds(1));
    harness::expect_no_secret(t.run, {"sk-from-env-file"});
  }
}

TEST(BoundedReadsE2e, PemFilesAndArchives) {
  harness::TempDir work;
  const std::string big_pem = work.write("big.pem", std::string((1u << 20) + 1, 'A'));
  const std::string small = work.write("small.pem", "-----BEGIN CERTIFICATE-----\n");
  const std::string e = "velmo-alicloud: ";
  struct Case {
    std::vector<std::string> args;
    std::string ca_file;  // empty: the test root
    std::string err;
  };
  const Case cases[] = {
      {{"cdn", "cert", "example.com", "--cert", "/dev/zero", "--key", small},
       "",
       e + "reading /dev/zero: not a regular file\n"},
      {{"cdn", "cert", "example.com", "--cert", small, "--key", big_pem},
       "",
       e + "reading " + big_pem + ": larger than 1 MiB\n"},
      {{"call", "sts", "GetCallerIdentity"},
       "/dev/zero",
       e + "transport: cannot read the CA file /dev/zero: not a regular file\n"},
      {{"call", "sts", "GetCallerIdentity"},
       big_pem,
       e + "transport: cannot read the CA file " + big_pem + ": larger than 1 MiB\n"},
      // An archive may be a pipe (read whole, then); a device that never
      // ends is read no further than the archive cap.
      {{"fc", "create", "web", "--zip", "/dev/zero"}, "", e + "reading /dev/zero: larger than 512 MiB\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    harness::TempDir home;
    home.write(ALIYUN, control_plane::aliyun_config());
    auto env = harness::base_env(home);
    harness::set(env, "VELMO_ALICLOUD_API_DOMAIN", "test.localhost:9");
    if (!c.ca_file.empty()) harness::set(env, "VELMO_ALICLOUD_CA_FILE", c.ca_file);
    auto r = run_tool(c.args, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(messages(r.err), c.err);
    control_plane::expect_no_secret(r);
  }
}

}  // namespace
