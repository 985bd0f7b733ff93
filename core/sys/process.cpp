#include "core/sys/process.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/util/os_error.hpp"

extern char** environ;

namespace sys {

namespace {

struct Fd {
  int fd = -1;
  Fd() = default;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

struct SpawnAttributes {
  posix_spawnattr_t attributes;
  bool ready = false;
  SpawnAttributes() { ready = posix_spawnattr_init(&attributes) == 0; }
  ~SpawnAttributes() {
    if (ready) posix_spawnattr_destroy(&attributes);
  }
};

// Each child leads a process group of its own, so that it ends whole: what
// it started goes with it. Being out of our group, it no longer hears the
// terminal's Ctrl-C, so a signal that ends us is passed on to the groups
// still running first, as the terminal would have sent it to them. At most
// this many run at once (secrets lookups, accounts).
std::array<std::atomic<pid_t>, 64> running_groups;

void end_groups_then_die(int signal) {
  for (auto& group : running_groups) {
    const pid_t id = group.load();
    if (id > 0) ::kill(-id, signal);
  }
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  ::sigaction(signal, &plain, nullptr);
  // Delivered, with its default action, once this handler returns.
  ::raise(signal);
}

void forward_ending_signals() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      struct sigaction old {};
      // A signal the caller ignores (nohup) stays ignored.
      if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
      struct sigaction ending {};
      ending.sa_handler = end_groups_then_die;
      sigemptyset(&ending.sa_mask);
      ::sigaction(signal, &ending, nullptr);
    }
  });
}

// The group's slot while it runs; none when every slot is taken.
struct GroupSlot {
  std::atomic<pid_t>* slot = nullptr;
  explicit GroupSlot(pid_t group) {
    for (auto& candidate : running_groups) {
      pid_t free = 0;
      if (candidate.compare_exchange_strong(free, group)) {
        slot = &candidate;
        return;
      }
    }
  }
  GroupSlot(const GroupSlot&) = delete;
  GroupSlot& operator=(const GroupSlot&) = delete;
  ~GroupSlot() {
    if (slot) slot->store(0);
  }
};

struct FileActions {
  posix_spawn_file_actions_t actions;
  bool ready = false;
  FileActions() { ready = posix_spawn_file_actions_init(&actions) == 0; }
  ~FileActions() {
    if (ready) posix_spawn_file_actions_destroy(&actions);
  }
};

enum class Drained { Data, Empty, Closed };

// Reads one chunk of what is available on `fd` into `sink`, never more than
// one byte past `cap` (enough to know the cap was passed).
Drained drain_once(int fd, std::string& sink, std::size_t cap) {
  char buf[65536];
  std::size_t room = sink.size() > cap ? 1 : cap + 1 - sink.size();
  for (;;) {
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, room));
    if (n > 0) {
      sink.append(buf, static_cast<std::size_t>(n));
      return Drained::Data;
    }
    if (n == 0) return Drained::Closed;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return Drained::Empty;
    return Drained::Closed;
  }
}

struct Stream {
  int fd;
  std::string& sink;
  std::size_t cap;
  bool open = true;
};

void decode_status(int status, ProcessOutcome& outcome) {
  if (WIFSIGNALED(status)) {
    outcome.end = ProcessOutcome::End::Signaled;
    outcome.code = WTERMSIG(status);
  } else {
    outcome.end = ProcessOutcome::End::Exited;
    outcome.code = WEXITSTATUS(status);
  }
}

// Blocks until `pid` ends; the status, or -1 with errno set.
int reap(pid_t pid, int& status) {
  for (;;) {
    pid_t w = ::waitpid(pid, &status, 0);
    if (w == pid) return 0;
    if (w < 0 && errno == EINTR) continue;
    return -1;
  }
}

}  // namespace

Expected<ProcessOutcome, std::string> run_process(const std::string& program, const std::vector<std::string>& argv,
                                                  OutputCaps caps,
                                                  std::optional<std::chrono::milliseconds> time_limit) {
  const auto end_by = std::chrono::steady_clock::now() + time_limit.value_or(std::chrono::milliseconds(0));
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return unexpected(util::os_error(errno));
  Fd out_read, out_write;
  out_read.fd = out_pipe[0];
  out_write.fd = out_pipe[1];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return unexpected(util::os_error(errno));
  Fd err_read, err_write;
  err_read.fd = err_pipe[0];
  err_write.fd = err_pipe[1];

  FileActions fa;
  if (!fa.ready) return unexpected(std::string("cannot prepare the child's files"));
  // dup2 onto 0/1/2 clears close-on-exec there; every other descriptor of
  // ours is close-on-exec, so the child holds no write end but its own.
  int rc = posix_spawn_file_actions_addopen(&fa.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&fa.actions, out_write.fd, STDOUT_FILENO);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&fa.actions, err_write.fd, STDERR_FILENO);
  if (rc != 0) return unexpected(util::os_error(rc));

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  SpawnAttributes sa;
  if (!sa.ready) return unexpected(std::string("cannot prepare the child's attributes"));
  rc = posix_spawnattr_setflags(&sa.attributes, POSIX_SPAWN_SETPGROUP);
  if (rc == 0) rc = posix_spawnattr_setpgroup(&sa.attributes, 0);
  if (rc != 0) return unexpected(util::os_error(rc));
  forward_ending_signals();

  pid_t pid = 0;
  rc = posix_spawn(&pid, program.c_str(), &fa.actions, &sa.attributes, args.data(), environ);
  if (rc != 0) return unexpected(util::os_error(rc));
  const GroupSlot group(pid);
  out_write.reset();
  err_write.reset();
  // The whole group, while the child is not yet reaped: until then its id
  // cannot name another process or group.
  auto end_group = [pid] { ::kill(-pid, SIGKILL); };

  ProcessOutcome outcome;
  Stream streams[2] = {{out_read.fd, outcome.out, caps.out}, {err_read.fd, outcome.err, caps.err}};
  for (auto& s : streams) {
    int flags = ::fcntl(s.fd, F_GETFL);
    if (flags >= 0) ::fcntl(s.fd, F_SETFL, flags | O_NONBLOCK);
  }
  // The child's end is watched through a descriptor that poll() understands;
  // where the kernel has none, a short poll timeout lets waitpid look.
  Fd child;
  child.fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));

  auto over_cap = [&] {
    for (auto& s : streams) {
      if (s.sink.size() > s.cap) return true;
    }
    return false;
  };
  auto give_up = [&](ProcessOutcome::End why) -> Expected<ProcessOutcome, std::string> {
    end_group();
    ::kill(pid, SIGKILL);
    int killed = 0;
    if (reap(pid, killed) != 0) return unexpected(util::os_error(errno));
    outcome.end = why;
    outcome.code = 0;
    return outcome;
  };

  // Both streams are drained together while the child runs: a child that
  // fills one pipe while we wait on the other would otherwise block forever.
  int status = 0;
  bool ended = false;
  while (!ended) {
    pollfd fds[3];
    nfds_t count = 0;
    for (auto& s : streams) {
      if (s.open) fds[count++] = {s.fd, POLLIN, 0};
    }
    if (child.fd >= 0) fds[count++] = {child.fd, POLLIN, 0};
    int wait_ms = child.fd >= 0 ? -1 : 20;
    if (time_limit) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end_by - std::chrono::steady_clock::now());
      if (left.count() <= 0) return give_up(ProcessOutcome::End::TimedOut);
      const int left_ms = static_cast<int>(std::min<long long>(left.count() + 1, 1000 * 1000));
      wait_ms = wait_ms < 0 ? left_ms : std::min(wait_ms, left_ms);
    }
    int ready = ::poll(fds, count, wait_ms);
    if (ready < 0 && errno != EINTR) {
      int err = errno;
      end_group();
      ::kill(pid, SIGKILL);
      reap(pid, status);
      return unexpected(util::os_error(err));
    }
    for (auto& s : streams) {
      if (s.open && drain_once(s.fd, s.sink, s.cap) == Drained::Closed) s.open = false;
    }
    if (over_cap()) return give_up(ProcessOutcome::End::TooMuchOutput);
    // Looked at, not reaped: the group is ended first, while the id is ours.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
      ended = info.si_pid == pid;
    } else if (errno != EINTR) {
      return unexpected(util::os_error(errno));
    }
  }
  // A process the child left behind ends with it, and is not waited for.
  end_group();
  if (reap(pid, status) != 0) return unexpected(util::os_error(errno));
  // What the child wrote before it ended is still in the pipes.
  for (auto& s : streams) {
    while (s.open && s.sink.size() <= s.cap) {
      if (drain_once(s.fd, s.sink, s.cap) != Drained::Data) break;
    }
  }
  if (over_cap()) {
    outcome.end = ProcessOutcome::End::TooMuchOutput;
    outcome.code = 0;
    return outcome;
  }
  decode_status(status, outcome);
  return outcome;
}

}  // namespace sys
