#include "sys/process.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace sys {

namespace {

std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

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

struct FileActions {
  posix_spawn_file_actions_t actions;
  bool ready = false;
  FileActions() { ready = posix_spawn_file_actions_init(&actions) == 0; }
  ~FileActions() {
    if (ready) posix_spawn_file_actions_destroy(&actions);
  }
};

// Reads whatever is available on `fd` into `sink`; false at end of stream.
bool drain_once(int fd, std::string& sink) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      sink.append(buf, static_cast<std::size_t>(n));
      return true;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return true;
    return false;
  }
}

}  // namespace

Expected<ProcessOutcome, std::string> run_process(const std::string& program, const std::vector<std::string>& argv) {
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return unexpected(os_error(errno));
  Fd out_read, out_write;
  out_read.fd = out_pipe[0];
  out_write.fd = out_pipe[1];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return unexpected(os_error(errno));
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
  if (rc != 0) return unexpected(os_error(rc));

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  rc = posix_spawn(&pid, program.c_str(), &fa.actions, nullptr, args.data(), environ);
  if (rc != 0) return unexpected(os_error(rc));
  out_write.reset();
  err_write.reset();

  ProcessOutcome outcome;
  // Both streams are drained together: a child that fills one pipe while we
  // wait on the other would otherwise block forever.
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    pollfd fds[2];
    nfds_t count = 0;
    if (out_open) fds[count++] = {out_read.fd, POLLIN, 0};
    if (err_open) fds[count++] = {err_read.fd, POLLIN, 0};
    int ready = ::poll(fds, count, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      bool is_out = fds[i].fd == out_read.fd;
      bool open = drain_once(fds[i].fd, is_out ? outcome.out : outcome.err);
      if (!open) (is_out ? out_open : err_open) = false;
    }
  }
  out_read.reset();
  err_read.reset();

  int status = 0;
  for (;;) {
    pid_t w = ::waitpid(pid, &status, 0);
    if (w == pid) break;
    if (w < 0 && errno == EINTR) continue;
    return unexpected(os_error(errno));
  }
  if (WIFSIGNALED(status)) {
    outcome.end = ProcessOutcome::End::Signaled;
    outcome.code = WTERMSIG(status);
  } else {
    outcome.end = ProcessOutcome::End::Exited;
    outcome.code = WEXITSTATUS(status);
  }
  return outcome;
}

}  // namespace sys
