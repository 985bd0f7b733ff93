#include "sys/io.hpp"

#include <cerrno>
#include <unistd.h>

namespace sys {

namespace {
void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a closed pipe: nothing more can be said
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}
}  // namespace

void out(std::string_view text) { write_all(STDOUT_FILENO, text); }
void err(std::string_view text) { write_all(STDERR_FILENO, text); }
bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace sys
