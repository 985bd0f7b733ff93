#include "core/sys/io.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>

#include <vector>

#include "core/text/text.hpp"

namespace sys {

namespace {

// The errno of the first failed write to standard output; 0 while none has.
int stdout_errno = 0;
bool stdout_closed = false;

// Key lookups may run on worker threads while the main thread writes.
std::mutex& output_lock() {
  static std::mutex lock;
  return lock;
}

std::vector<std::string>& secrets() {
  static std::vector<std::string> kept;
  return kept;
}
// What a piece left that could still begin a secret, per stream.
std::string& held(int fd) {
  static std::string out_held;
  static std::string err_held;
  return fd == STDOUT_FILENO ? out_held : err_held;
}

int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

void guard_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is `fd` itself: those below are open by now.
    const int held = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (held != fd && held >= 0) ::close(held);
    if (fd == STDOUT_FILENO) stdout_closed = true;
  }
}

void keep_secret(std::string_view secret) {
  std::lock_guard guard(output_lock());
  if (secret.empty()) return;
  for (const auto& kept : secrets()) {
    if (kept == secret) return;
  }
  secrets().emplace_back(secret);
}

namespace {

void write_out(std::string_view text) {
  if (stdout_errno != 0 || text.empty()) return;
  if (stdout_closed) {
    stdout_errno = EBADF;
    return;
  }
  stdout_errno = write_all(STDOUT_FILENO, text);
}

// Standard error has nowhere to report its own failure.
void write_err(std::string_view text) {
  if (!text.empty()) (void)write_all(STDERR_FILENO, text);
}

void write_to(int fd, std::string_view text) { fd == STDOUT_FILENO ? write_out(text) : write_err(text); }

// What pieces hold back stays back: a diagnostic record written between two
// pieces of a stream must not let a secret they share through.
void whole(int fd, std::string_view text) {
  std::lock_guard guard(output_lock());
  // A large answer printed whole is copied only when it holds a secret.
  if (!text::holds_secret(text, secrets())) return write_to(fd, text);
  write_to(fd, text::redacted(std::string(text), secrets()));
}

void piece(int fd, std::string_view text) {
  std::lock_guard guard(output_lock());
  if (secrets().empty() && held(fd).empty()) return write_to(fd, text);
  write_to(fd, text::redacted_piece(held(fd), text, secrets()));
}

}  // namespace

void out(std::string_view text) { whole(STDOUT_FILENO, text); }
void err(std::string_view text) { whole(STDERR_FILENO, text); }
void out_piece(std::string_view text) { piece(STDOUT_FILENO, text); }
void err_piece(std::string_view text) { piece(STDERR_FILENO, text); }

void end_pieces() {
  std::lock_guard guard(output_lock());
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) write_to(fd, text::redacted_rest(held(fd), secrets()));
}

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

std::optional<std::string> stdout_fault() {
  if (stdout_errno == 0) return std::nullopt;
  return std::string("writing standard output: ") + std::strerror(stdout_errno);
}

}  // namespace sys
