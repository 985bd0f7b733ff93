#include "core/util/fs.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/util/os_error.hpp"
#include "core/util/utf8.hpp"

namespace util::fs {

namespace {

struct Descriptor {
  int fd = -1;
  explicit Descriptor(int f) : fd(f) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::string too_large(std::size_t cap) { return "larger than " + size_text(cap); }

// Reads until end of file, or until one byte past the cap shows that the
// file is too large (a file that grows while it is read stops there too).
Expected<std::string, std::string> read_bounded(int fd, std::size_t cap, std::size_t expected_size) {
  std::string data;
  if (expected_size > 0) data.reserve(std::min(expected_size, cap) + 1);
  char buf[65536];
  for (;;) {
    std::size_t room = cap + 1 - data.size();
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, room));
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(util::os_error(errno));
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
    if (data.size() > cap) return unexpected(too_large(cap));
  }
  return data;
}

// Opens without blocking and checks the kind before anything is read; a
// missing file keeps its errno for read_text_file_if_exists.
struct Opened {
  int err = 0;
  std::string message;
};

Expected<std::string, Opened> open_and_read(const std::string& path, std::size_t cap, Kinds kinds) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.fd < 0) {
    int err = errno;
    return unexpected(Opened{err, util::os_error(err)});
  }
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) {
    int err = errno;
    return unexpected(Opened{err, util::os_error(err)});
  }
  if (S_ISDIR(st.st_mode)) return unexpected(Opened{EISDIR, util::os_error(EISDIR)});
  std::size_t expected_size = 0;
  if (S_ISREG(st.st_mode)) {
    if (static_cast<std::uint64_t>(st.st_size) > cap) return unexpected(Opened{0, too_large(cap)});
    expected_size = static_cast<std::size_t>(st.st_size);
  } else if (kinds == Kinds::Regular) {
    return unexpected(Opened{0, std::string("not a regular file")});
  }
  // The open must not wait; the reads may. A pipe the caller asked for is
  // then read like any other, and a file system that honours O_NONBLOCK on
  // regular files cannot answer EAGAIN half-way.
  int flags = ::fcntl(file.fd, F_GETFL);
  if (flags < 0 || ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    int err = errno;
    return unexpected(Opened{err, util::os_error(err)});
  }
  auto data = read_bounded(file.fd, cap, expected_size);
  if (!data) return unexpected(Opened{0, std::move(data).error()});
  return std::move(data).value();
}

}  // namespace

std::string size_text(std::size_t bytes) {
  if (bytes >= MiB && bytes % MiB == 0) return std::to_string(bytes / MiB) + " MiB";
  if (bytes >= KiB && bytes % KiB == 0) return std::to_string(bytes / KiB) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

Expected<std::string, std::string> read_file(const std::string& path, std::size_t cap, Kinds kinds) {
  auto data = open_and_read(path, cap, kinds);
  if (!data) return unexpected(std::move(data.error().message));
  return std::move(data).value();
}

Expected<std::string, std::string> read_text_file(const std::string& path, std::size_t cap) {
  auto bytes = read_file(path, cap);
  if (!bytes) return bytes;
  if (!util::utf8::is_valid(*bytes)) return unexpected(std::string("stream did not contain valid UTF-8"));
  return bytes;
}

Expected<std::optional<std::string>, std::string> read_text_file_if_exists(const std::string& path, std::size_t cap) {
  auto bytes = open_and_read(path, cap, Kinds::Regular);
  if (!bytes) {
    if (bytes.error().err == ENOENT) return std::optional<std::string>();
    return unexpected(std::move(bytes.error().message));
  }
  if (!util::utf8::is_valid(*bytes)) return unexpected(std::string("stream did not contain valid UTF-8"));
  return std::optional<std::string>(std::move(bytes).value());
}

Expected<std::string, std::string> read_descriptor(int fd, std::size_t cap) { return read_bounded(fd, cap, 0); }

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string join(const std::string& base, const std::string& component) {
  if (base.empty()) return component;
  if (base.back() == '/') return base + component;
  return base + "/" + component;
}

}  // namespace util::fs
