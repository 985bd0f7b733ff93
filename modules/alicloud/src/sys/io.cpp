#include "sys/io.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace sys {

namespace {

// The errno of the first failed write to standard output; 0 while none has.
int stdout_errno = 0;
bool stdout_closed = false;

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

void out(std::string_view text) {
  if (stdout_errno != 0 || text.empty()) return;
  if (stdout_closed) {
    stdout_errno = EBADF;
    return;
  }
  stdout_errno = write_all(STDOUT_FILENO, text);
}

// Standard error has nowhere to report its own failure.
void err(std::string_view text) { (void)write_all(STDERR_FILENO, text); }

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

std::optional<std::string> stdout_fault() {
  if (stdout_errno == 0) return std::nullopt;
  return std::string("writing standard output: ") + std::strerror(stdout_errno);
}

}  // namespace sys
