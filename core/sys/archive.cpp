#include "core/sys/archive.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/util/fs.hpp"
#include "core/util/os_error.hpp"

namespace sys {

Archive::Archive(Archive&& other) noexcept
    : path(std::move(other.path)),
      fd(std::exchange(other.fd, -1)),
      size(other.size),
      device(other.device),
      inode(other.inode),
      mtime_seconds(other.mtime_seconds),
      mtime_nanoseconds(other.mtime_nanoseconds),
      bytes(std::move(other.bytes)) {}

Archive::~Archive() {
  if (fd >= 0) ::close(fd);
}

Expected<Archive, std::string> open_archive(const std::string& path) {
  Archive archive;
  archive.path = path;
  auto fail = [&](int err) { return unexpected("reading " + path + ": " + util::os_error(err)); };
  archive.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (archive.fd < 0) return fail(errno);
  struct stat st {};
  if (::fstat(archive.fd, &st) != 0) return fail(errno);
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  if (S_ISREG(st.st_mode)) {
    archive.size = static_cast<std::uint64_t>(st.st_size);
    archive.device = static_cast<std::uint64_t>(st.st_dev);
    archive.inode = static_cast<std::uint64_t>(st.st_ino);
    archive.mtime_seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    archive.mtime_nanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    return archive;
  }
  auto bytes = util::fs::read_descriptor(archive.fd, util::fs::PIPED_ARCHIVE_CAP);
  if (!bytes) return unexpected("reading " + path + ": " + bytes.error());
  archive.size = bytes->size();
  archive.bytes = std::move(*bytes);
  return archive;
}

Expected<void, std::string> read_archive_at(const Archive& archive, std::uint64_t offset, char* buffer,
                                            std::size_t count) {
  const std::string changed = "reading " + archive.path + ": the file changed while it was read";
  if (offset > archive.size || count > archive.size - offset) return unexpected(changed);
  if (archive.bytes) {
    std::memcpy(buffer, archive.bytes->data() + offset, count);
    return {};
  }
  std::size_t got = 0;
  while (got < count) {
    ssize_t n = ::pread(archive.fd, buffer + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected("reading " + archive.path + ": " + util::os_error(errno));
    }
    if (n == 0) return unexpected(changed);
    got += static_cast<std::size_t>(n);
  }
  // Looked at after reading: a write that the bytes above may have seen has
  // already moved the modification time.
  struct stat st {};
  if (::fstat(archive.fd, &st) != 0) return unexpected("reading " + archive.path + ": " + util::os_error(errno));
  const bool same = static_cast<std::uint64_t>(st.st_size) == archive.size &&
                    static_cast<std::uint64_t>(st.st_dev) == archive.device &&
                    static_cast<std::uint64_t>(st.st_ino) == archive.inode &&
                    static_cast<std::int64_t>(st.st_mtim.tv_sec) == archive.mtime_seconds &&
                    static_cast<std::int64_t>(st.st_mtim.tv_nsec) == archive.mtime_nanoseconds;
  if (!same) return unexpected(changed);
  return {};
}

}  // namespace sys
