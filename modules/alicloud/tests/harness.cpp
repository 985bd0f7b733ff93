#include "harness.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace harness {
namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kChildLimit = std::chrono::seconds(60);
constexpr auto kServerStartLimit = std::chrono::seconds(10);

std::string system_path() {
  const char* p = std::getenv("PATH");
  return p != nullptr && *p != '\0' ? p : "/usr/local/bin:/usr/bin:/bin";
}

// Writing to a child that already exited must fail with EPIPE, not kill the
// test process.
void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

std::string describe(const std::vector<std::string>& argv) {
  std::string s;
  for (const auto& a : argv) {
    if (!s.empty()) s += ' ';
    s += a;
  }
  return s;
}

int decode_status(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return -1;
}

// Spawn attributes shared by every child: default dispositions for all
// signals (our SIGPIPE ignore must not leak into the child) and no mask.
struct SpawnAttr {
  posix_spawnattr_t attr;
  SpawnAttr() {
    posix_spawnattr_init(&attr);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attr, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

struct CStrings {
  std::vector<std::string> storage;
  std::vector<char*> ptrs;
  explicit CStrings(std::vector<std::string> s) : storage(std::move(s)) {
    for (auto& x : storage) ptrs.push_back(x.data());
    ptrs.push_back(nullptr);
  }
};

// Where the tool's account-id cache goes when a test names none: a folder
// that cannot be made, so no two runs share a remembered account id and every
// run looks it up as it did before there was a cache.
constexpr const char* NO_CACHE_HOME = "/dev/null/velmo-test-no-cache";

CStrings env_block(const Env& env, bool runs_tool = false) {
  std::vector<std::string> out;
  bool has_path = false, has_cache = false;
  for (const auto& [k, v] : env) {
    out.push_back(k + "=" + v);
    has_path = has_path || k == "PATH";
    has_cache = has_cache || k == "XDG_CACHE_HOME";
  }
  if (!has_path) out.push_back("PATH=" + system_path());
  if (runs_tool && !has_cache) out.push_back(std::string("XDG_CACHE_HOME=") + NO_CACHE_HOME);
  return CStrings(std::move(out));
}

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

void remove_tree(const std::string& path) {
  // Restore permissions top-down so a tree a test made unreadable can go.
  std::error_code ec;
  auto st = stdfs::symlink_status(path, ec);
  if (ec) return;
  if (stdfs::is_directory(st)) {
    ::chmod(path.c_str(), 0700);
    stdfs::directory_iterator it(path, ec), end;
    while (!ec && it != end) {
      remove_tree(it->path().string());
      it.increment(ec);
    }
  }
  stdfs::remove_all(path, ec);
}

std::string parent_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

// --- processes -----------------------------------------------------------

void serve_hosts(Env& env, const HostUrls& hosts) {
  for (const auto& [host, url] : hosts) {
    std::string variable = "VELMO_ALICLOUD_BASE_URL_";
    for (char c : host) variable += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    set(env, variable, url);
  }
}

AccountsHome::AccountsHome(const std::string& accounts, const HostUrls& hosts, const Env& variables) {
  home.write(".velmo/config/alicloud-accounts.json", accounts);
  env = base_env(home);
  serve_hosts(env, hosts);
  for (const auto& [name, value] : variables) set(env, name, value);
}

Run run_tool_with_address_limit(const std::vector<std::string>& args, const Env& env, long limit_kib) {
#if defined(VELMO_ADDRESS_SANITIZER)
  (void)limit_kib;
  return run_tool(args, env);
#else
  std::vector<std::string> words = {"-c", "ulimit -v " + std::to_string(limit_kib) + " && exec \"$0\" \"$@\"",
                                    VELMO_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  return run_program("/bin/sh", words, env);
#endif
}

Run run_tool_on_terminal(const std::vector<std::string>& args, const Env& env) {
  // Both ends are read as they fill: a terminal's buffer is a few KiB, and a
  // tool blocked writing to it would never close its standard output. The
  // terminal's end fails to read (EIO) once the tool is gone.
  const std::string runner =
      "import os, pty, select, subprocess, sys, tty\n"
      "master, slave = pty.openpty()\n"
      "tty.setraw(slave)\n"
      "p = subprocess.Popen(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=slave)\n"
      "os.close(slave)\n"
      "out, err, reading = b'', b'', [p.stdout.fileno(), master]\n"
      "while reading:\n"
      "    for fd in select.select(reading, [], [])[0]:\n"
      "        try:\n"
      "            data = os.read(fd, 65536)\n"
      "        except OSError:\n"
      "            data = b''\n"
      "        if not data:\n"
      "            reading.remove(fd)\n"
      "        elif fd == master:\n"
      "            err += data\n"
      "        else:\n"
      "            out += data\n"
      "status = p.wait()\n"
      "sys.stdout.buffer.write(out)\n"
      "sys.stderr.buffer.write(err)\n"
      "sys.exit(status)\n";
  std::vector<std::string> all = {"-c", runner, VELMO_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  return run_program(VELMO_PYTHON, all, env);
}

Run run_program(const std::string& binary, const std::vector<std::string>& args, const Env& env,
                std::optional<std::string> stdin_text) {
  ignore_sigpipe();
  Run run;
  std::vector<std::string> argv{binary};
  argv.insert(argv.end(), args.begin(), args.end());

  int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0 ||
      (stdin_text && pipe2(in_pipe, O_CLOEXEC) != 0)) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_text) {
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

  SpawnAttr attr;
  CStrings cargv(argv);
  // The tool itself, or a wrapper (time, a shell, setpriv) that starts it.
  const bool runs_tool = binary == VELMO_BINARY || std::find(args.begin(), args.end(), VELMO_BINARY) != args.end();
  CStrings cenv = env_block(env, runs_tool);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, binary.c_str(), &actions, &attr.attr, cargv.ptrs.data(), cenv.ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (in_pipe[0] >= 0) close(in_pipe[0]);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << binary << ": " << std::strerror(rc);
    close(out_pipe[0]);
    close(err_pipe[0]);
    if (in_pipe[1] >= 0) close(in_pipe[1]);
    return run;
  }

  int in_fd = in_pipe[1];
  std::string_view pending;
  if (stdin_text) {
    pending = *stdin_text;
    set_nonblocking(in_fd);
    if (pending.empty()) {
      close(in_fd);
      in_fd = -1;
    }
  }
  int fds[2] = {out_pipe[0], err_pipe[0]};
  std::string* sinks[2] = {&run.out, &run.err};
  const auto deadline = Clock::now() + kChildLimit;
  bool timed_out = false;
  char buf[65536];
  while (fds[0] >= 0 || fds[1] >= 0 || in_fd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd p[3];
    int n = 0;
    for (int fd : fds) p[n++] = pollfd{fd, POLLIN, 0};  // negative fds are skipped by poll
    p[n++] = pollfd{in_fd, POLLOUT, 0};
    int ready = poll(p, n, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "poll: " << std::strerror(errno);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i] < 0 || p[i].revents == 0) continue;
      ssize_t got = read(fds[i], buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        close(fds[i]);
        fds[i] = -1;
      }
    }
    if (in_fd >= 0 && p[2].revents != 0) {
      ssize_t put = write(in_fd, pending.data(), pending.size());
      if (put > 0) pending.remove_prefix(static_cast<size_t>(put));
      if (pending.empty() || (put < 0 && errno != EAGAIN && errno != EINTR)) {
        close(in_fd);  // done, or the child stopped reading
        in_fd = -1;
      }
    }
  }
  for (int fd : fds)
    if (fd >= 0) close(fd);
  if (in_fd >= 0) close(in_fd);

  if (timed_out) {
    kill(pid, SIGKILL);
    ADD_FAILURE() << "killed after " << kChildLimit.count() << " s: " << describe(argv);
  }
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {}
  run.status = decode_status(wstatus);
  return run;
}

namespace {

// Only regular files: a test may put a FIFO or a device where a
// configuration file belongs, and the audit must not block on it.
std::string read_file_quietly(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  if (f) s << f.rdbuf();
  return s.str();
}

// What a run of the tool must never show: every value the test placed in its
// environment (keys, --env-from values) and every AccessKey secret of the
// aliyun CLI configuration in its HOME. Paths and the tool's own settings
// are shown by design and are left out.
std::vector<std::string> secrets_of(const Env& env) {
  std::vector<std::string> secrets;
  std::string home;
  for (const auto& [name, value] : env) {
    if (name == "HOME") home = value;
    bool shown_by_design = name == "PATH" || name == "HOME" || name.rfind("VELMO_", 0) == 0 || name == "SPDLOG_LEVEL" ||
                           name.rfind("SSL_CERT_", 0) == 0 || name == "ALIBABA_CLOUD_PROFILE" ||
                           name == "ALIBABA_CLOUD_REGION_ID" || name == "TMPDIR" || name == "XDG_CACHE_HOME";
    if (!shown_by_design && value.size() >= 6) secrets.push_back(value);
  }
  if (!home.empty()) {
    auto config = nlohmann::json::parse(read_file_quietly(home + "/.aliyun/config.json"), nullptr, false);
    if (config.is_object() && config.contains("profiles") && config["profiles"].is_array()) {
      for (const auto& p : config["profiles"]) {
        // Long-lived and temporary secrets alike: none may ever be shown.
        for (const char* member :
             {"access_key_secret", "sts_token", "oauth_access_token", "oauth_refresh_token", "access_token"}) {
          if (!p.is_object() || !p.contains(member) || !p[member].is_string()) continue;
          std::string secret = p[member].get<std::string>();
          if (secret.find_first_not_of(" \t") != std::string::npos && secret.size() >= 6) secrets.push_back(secret);
        }
      }
    }
  }
  return secrets;
}

}  // namespace

// Every run of the tool is audited: no secret of its environment or its
// aliyun CLI configuration on stdout or stderr, and no Authorization value
// unless redacted, whatever the test itself goes on to check.
Run run_tool(const std::vector<std::string>& args, const Env& env, std::optional<std::string> stdin_text) {
  Run r = run_program(VELMO_BINARY, args, env, std::move(stdin_text));
  expect_no_secret(r, secrets_of(env));
  return r;
}

void set(Env& env, const std::string& name, const std::string& value) {
  bool done = false;
  for (auto it = env.begin(); it != env.end();) {
    if (it->first != name) {
      ++it;
    } else if (!done) {
      it->second = value;
      done = true;
      ++it;
    } else {
      it = env.erase(it);
    }
  }
  if (!done) env.emplace_back(name, value);
}

void unset(Env& env, const std::string& name) {
  std::erase_if(env, [&](const auto& kv) { return kv.first == name; });
}

// --- files ---------------------------------------------------------------

TempDir::TempDir() {
  std::string tmpl = "/tmp/velmo-test-XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
  }
  path = tmpl;
}

TempDir::~TempDir() {
  if (path.rfind("/tmp/velmo-test-", 0) == 0) remove_tree(path);
}

std::string TempDir::file(const std::string& relpath) const { return path + "/" + relpath; }

std::string TempDir::write(const std::string& relpath, std::string_view bytes) const {
  std::string full = file(relpath);
  std::error_code ec;
  stdfs::create_directories(parent_of(full), ec);
  std::ofstream f(full, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.close();
  if (!f) ADD_FAILURE() << "cannot write " << full;
  return full;
}

std::string TempDir::mkdir(const std::string& relpath) const {
  std::string full = file(relpath);
  std::error_code ec;
  stdfs::create_directories(full, ec);
  if (ec) ADD_FAILURE() << "cannot create " << full << ": " << ec.message();
  return full;
}

std::string TempDir::symlink(const std::string& target, const std::string& relpath) const {
  std::string full = file(relpath);
  std::error_code ec;
  stdfs::create_directories(parent_of(full), ec);
  if (::symlink(target.c_str(), full.c_str()) != 0) {
    ADD_FAILURE() << "symlink " << full << ": " << std::strerror(errno);
  }
  return full;
}

std::string TempDir::chmod(const std::string& relpath, unsigned mode) const {
  std::string full = file(relpath);
  if (::chmod(full.c_str(), static_cast<mode_t>(mode)) != 0) {
    ADD_FAILURE() << "chmod " << full << ": " << std::strerror(errno);
  }
  return full;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// --- certificates --------------------------------------------------------

namespace {

constexpr const char* kCaSubject = "/O=velmo tests/CN=velmo throwaway root";

constexpr const char* kOpensslConfig = R"([req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[v3_ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[v3_server]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
)";

bool openssl(const std::vector<std::string>& args) {
  Run r = run_program(VELMO_OPENSSL, args, {{"PATH", system_path()}});
  if (r.status != 0) {
    ADD_FAILURE() << "openssl " << describe(args) << " failed (" << r.status << "): " << r.err;
    return false;
  }
  return true;
}

// Owns the directory for the whole test process.
struct CaStore {
  TempDir dir;
  TestCa ca;
  std::string config;

  explicit CaStore(const std::string& name) {
    config = dir.write("openssl.cnf", kOpensslConfig);
    ca.dir = dir.path;
    ca.ca_pem = dir.file(name + ".pem");
    ca.ca_key = dir.file(name + ".key");
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", ca.ca_key,
             "-out", ca.ca_pem, "-subj", kCaSubject, "-days", "3", "-config", config, "-extensions", "v3_ca"});
  }
};

CaStore& trusted_store() {
  static CaStore store("test-root");
  return store;
}

CaStore& impostor_store() {
  static CaStore store("impostor-root");
  return store;
}

ServerCert issue_with(CaStore& store, const std::vector<std::string>& dns_names) {
  static std::atomic<int> counter{0};
  int n = ++counter;
  ServerCert cert;
  cert.cert_pem = store.dir.file("server-" + std::to_string(n) + ".pem");
  cert.key_pem = store.dir.file("server-" + std::to_string(n) + ".key");
  std::string san = "subjectAltName=DNS:localhost";
  for (const auto& name : dns_names) {
    if (name != "localhost") san += ",DNS:" + name;
  }
  san += ",IP:127.0.0.1";
  openssl({"req",
           "-x509",
           "-newkey",
           "ec",
           "-pkeyopt",
           "ec_paramgen_curve:P-256",
           "-nodes",
           "-keyout",
           cert.key_pem,
           "-out",
           cert.cert_pem,
           "-subj",
           "/CN=velmo mock server",
           "-days",
           "2",
           "-config",
           store.config,
           "-extensions",
           "v3_server",
           "-CA",
           store.ca.ca_pem,
           "-CAkey",
           store.ca.ca_key,
           "-addext",
           san});
  return cert;
}

}  // namespace

const TestCa& test_ca() { return trusted_store().ca; }
const TestCa& impostor_ca() { return impostor_store().ca; }

ServerCert issue_server_cert(const std::vector<std::string>& dns_names) {
  return issue_with(trusted_store(), dns_names);
}

ServerCert issue_impostor_server_cert(const std::vector<std::string>& dns_names) {
  return issue_with(impostor_store(), dns_names);
}

// --- mock server ---------------------------------------------------------

MockServer::MockServer(const nlohmann::ordered_json& script, const std::vector<std::string>& dns_names, Issuer issuer) {
  ServerCert cert = issuer == Issuer::TestCa ? issue_server_cert(dns_names) : issue_impostor_server_cert(dns_names);
  std::string script_path = dir.write("script.json", script.dump(2));
  log_path = dir.write("requests.jsonl", "");
  stderr_path = dir.file("server.stderr");
  std::string port_file = dir.file("port");

  std::vector<std::string> argv{VELMO_PYTHON,  VELMO_MOCK_SERVER, "--cert",        cert.cert_pem, "--key",
                                cert.key_pem,  "--script",        script_path,     "--log",       log_path,
                                "--port-file", port_file,         "--max-seconds", "300"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, stderr_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  SpawnAttr attr;
  CStrings cargv(argv);
  CStrings cenv = env_block({{"PATH", system_path()}, {"PYTHONDONTWRITEBYTECODE", "1"}});
  int rc = posix_spawn(&pid, VELMO_PYTHON, &actions, &attr.attr, cargv.ptrs.data(), cenv.ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid = -1;
    ADD_FAILURE() << "cannot start the mock server: " << std::strerror(rc);
    return;
  }

  const auto deadline = Clock::now() + kServerStartLimit;
  while (Clock::now() < deadline) {
    std::ifstream f(port_file);
    if (f && (f >> port) && port > 0) return;
    int wstatus = 0;
    if (waitpid(pid, &wstatus, WNOHANG) == pid) {
      pid = -1;
      ADD_FAILURE() << "mock server exited (" << decode_status(wstatus) << ") before listening: " << diagnostics();
      port = 0;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  port = 0;
  ADD_FAILURE() << "mock server did not start within " << kServerStartLimit.count() << " s: " << diagnostics();
}

MockServer::~MockServer() {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  int wstatus = 0;
  while (Clock::now() < deadline) {
    if (waitpid(pid, &wstatus, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &wstatus, 0);
}

std::string MockServer::base_url(const std::string& host) const {
  return "https://" + host + ":" + std::to_string(port);
}

std::string MockServer::diagnostics() const {
  std::ifstream f(stderr_path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<Recorded> MockServer::requests() const {
  std::vector<Recorded> out;
  std::istringstream lines(read_file(log_path));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
      ADD_FAILURE() << "unreadable log line: " << line;
      continue;
    }
    Recorded r;
    r.method = j.value("method", "");
    r.target = j.value("target", "");
    r.path = j.value("path", "");
    r.query = j.value("query", "");
    if (j.contains("headers") && j["headers"].is_array()) {
      for (const auto& h : j["headers"]) {
        if (h.is_array() && h.size() == 2 && h[0].is_string() && h[1].is_string()) {
          r.headers.emplace_back(h[0].get<std::string>(), h[1].get<std::string>());
        }
      }
    }
    if (j.contains("raw_headers") && j["raw_headers"].is_array()) {
      for (const auto& h : j["raw_headers"]) {
        if (h.is_string()) r.raw_headers.push_back(h.get<std::string>());
      }
    }
    r.body = b64decode(j.value("body_b64", ""));
    r.connection = j.value("connection", 0);
    if (j.contains("acs3") && j["acs3"].is_object()) {
      const auto& a = j["acs3"];
      r.acs3_ok = a.value("ok", false);
      r.acs3_reason = a.value("reason", "");
      r.acs3_expected = a.value("expected", "");
      r.acs3_got = a.value("got", "");
    }
    out.push_back(std::move(r));
  }
  return out;
}

namespace {
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}
}  // namespace

std::optional<std::string> Recorded::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) return v;
  }
  return std::nullopt;
}

std::vector<std::string> Recorded::header_values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) out.push_back(v);
  }
  return out;
}

nlohmann::ordered_json response(int status, const std::string& body, const std::string& content_type) {
  nlohmann::ordered_json r;
  r["status"] = status;
  r["headers"] = nlohmann::ordered_json::array({nlohmann::ordered_json::array({"Content-Type", content_type})});
  r["body"] = body;
  return r;
}

nlohmann::ordered_json route(const std::string& method, const std::string& path,
                             std::vector<nlohmann::ordered_json> responses) {
  nlohmann::ordered_json r;
  r["method"] = method.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(method);
  r["path"] = path.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(path);
  r["responses"] = nlohmann::ordered_json::array();
  for (auto& x : responses) r["responses"].push_back(std::move(x));
  return r;
}

// --- environment and checks ----------------------------------------------

Env base_env(const TempDir& home) {
  return {{"HOME", home.path},
          {"VELMO_ALICLOUD_CA_FILE", test_ca().ca_pem},
          {"VELMO_ALICLOUD_LOG", "trace"},
          {"PATH", system_path()}};
}

void expect_no_secret(const Run& r, const std::vector<std::string>& secrets) {
  for (const auto& secret : secrets) {
    if (secret.empty()) continue;
    EXPECT_EQ(r.out.find(secret), std::string::npos) << "secret " << secret << " on stdout";
    EXPECT_EQ(r.err.find(secret), std::string::npos) << "secret " << secret << " on stderr";
  }
  static constexpr std::string_view kName = "authorization:";
  for (const std::string* text : {&r.out, &r.err}) {
    std::string lower = *text;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (size_t at = lower.find(kName); at != std::string::npos; at = lower.find(kName, at + 1)) {
      size_t v = at + kName.size();
      while (v < text->size() && ((*text)[v] == ' ' || (*text)[v] == '\t')) ++v;
      std::string_view rest(*text);
      rest.remove_prefix(v);
      bool ok = rest.empty() || rest.front() == '\n' || rest.front() == '\r' || rest.starts_with("[redacted]");
      EXPECT_TRUE(ok) << "unredacted Authorization header in " << (text == &r.out ? "stdout" : "stderr") << ": "
                      << text->substr(at, std::min<size_t>(80, text->size() - at));
    }
  }
}

// --- base64 --------------------------------------------------------------

namespace {
constexpr std::string_view kB64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string b64encode(std::string_view bytes) {
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += kB64[v & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += rest == 2 ? kB64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string b64decode(std::string_view text) {
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (char c : text) {
    auto pos = kB64.find(c);
    if (pos == std::string_view::npos) continue;  // padding and line breaks
    acc = (acc << 6) | static_cast<unsigned>(pos);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

std::string messages_of(const std::string& err) {
  std::string kept;
  std::size_t pos = 0;
  while (pos < err.size()) {
    std::size_t nl = err.find('\n', pos);
    std::size_t end = nl == std::string::npos ? err.size() : nl + 1;
    std::string_view line(err.data() + pos, end - pos);
    bool record = false;
    for (std::string_view level : {"[ERROR ", "[WARN ", "[INFO ", "[DEBUG ", "[TRACE "}) {
      record = record || line.starts_with(level);
    }
    if (!record) kept.append(line);
    pos = end;
  }
  return kept;
}

void TrustingTestCa::SetUp() {
  if (const char* v = std::getenv("VELMO_ALICLOUD_CA_FILE")) saved = v;
  ::setenv("VELMO_ALICLOUD_CA_FILE", test_ca().ca_pem.c_str(), 1);
}

void TrustingTestCa::TearDown() {
  if (saved) {
    ::setenv("VELMO_ALICLOUD_CA_FILE", saved->c_str(), 1);
  } else {
    ::unsetenv("VELMO_ALICLOUD_CA_FILE");
  }
}

OneKeyAccount::OneKeyAccount(const MockServer& server, const std::string& key, const std::string& base_path,
                             const std::string& variable) {
  home.write(".velmo/config/alicloud-accounts.json",
             R"({"accounts":[{"name":"solo","keys":[{"host":"intl","env":")" + variable + R"("}]}]})");
  env = base_env(home);
  serve_hosts(env, {{"intl", server.base_url() + base_path}});
  set(env, variable, key);
}

bool process_ended(const std::string& pid_file) {
  std::string text = read_file(pid_file);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    ADD_FAILURE() << "no pid in " << pid_file;
    return false;
  }
  const pid_t pid = static_cast<pid_t>(std::stol(text));
  auto ended = [&] {
    std::ifstream stat("/proc/" + text + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    // "pid (name) S …": the state follows the last ")".
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && (line[close + 2] == 'Z' || line[close + 2] == 'X');
  };
  for (int i = 0; i < 1000; ++i) {
    if (ended()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  return false;
}

}  // namespace harness
