/*
 * Opens an input file and reads byte ranges from it, refusing a read once the file differs from
 * what was opened. open_input_file keeps a regular file on disk and records its size, device,
 * inode and modification time. Any other file is read into memory through its descriptor, up to
 * util::fs::PIPED_ARCHIVE_CAP. read_input_file_at then copies from that memory, or preads from the
 * descriptor and compares a fresh fstat with the recorded values. Each InputFile owns its
 * descriptor and closes it when destroyed.
 */
#include "core/sys/input_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/util/fs.hpp"
#include "core/util/os_error.hpp"

namespace sys {

// The source's descriptor becomes -1, so only this object closes it.
InputFile::InputFile(InputFile&& other) noexcept
    : path(std::move(other.path)),
      fd(std::exchange(other.fd, -1)),
      size(other.size),
      device(other.device),
      inode(other.inode),
      mtime_seconds(other.mtime_seconds),
      mtime_nanoseconds(other.mtime_nanoseconds),
      bytes(std::move(other.bytes)) {}

InputFile::~InputFile() {
  if (fd >= 0) ::close(fd);
}

Expected<InputFile, std::string> open_input_file(const std::string& path) {
  InputFile file;
  file.path = path;
  // Every failure here reads "reading {path}: <system error>"; the descriptor opened so far is
  // closed when `file` is destroyed on that path.
  auto fail = [&](int err) { return unexpected("reading " + path + ": " + util::os_error(err)); };
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) return fail(errno);
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return fail(errno);
  // A directory can be opened read-only, so it is refused here with EISDIR instead of failing at a
  // later read.
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  // For a regular file only its size and identity are kept; its bytes are read later, where they
  // lie.
  if (S_ISREG(st.st_mode)) {
    file.size = static_cast<std::uint64_t>(st.st_size);
    file.device = static_cast<std::uint64_t>(st.st_dev);
    file.inode = static_cast<std::uint64_t>(st.st_ino);
    file.mtime_seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    file.mtime_nanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    return file;
  }
  // A non-regular file such as a pipe can be read only once, so it is held in memory and its size
  // is the length actually read.
  auto bytes = util::fs::read_descriptor(file.fd, util::fs::PIPED_ARCHIVE_CAP);
  if (!bytes) return unexpected("reading " + path + ": " + bytes.error());
  file.size = bytes->size();
  file.bytes = std::move(*bytes);
  return file;
}

Expected<void, std::string> read_input_file_at(const InputFile& file, std::uint64_t offset, char* buffer,
                                               std::size_t count) {
  const std::string changed = "reading " + file.path + ": the file changed while it was read";
  // Checked as count > size - offset so the sum cannot overflow. With size 300, offset 295 and
  // count 6, 6 > 5 fails; offset 300 with count 0 passes.
  if (offset > file.size || count > file.size - offset) return unexpected(changed);
  // Bytes held in memory cannot change, so they get no fstat check.
  if (file.bytes) {
    std::memcpy(buffer, file.bytes->data() + offset, count);
    return {};
  }
  std::size_t got = 0;
  while (got < count) {
    ssize_t n = ::pread(file.fd, buffer + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected("reading " + file.path + ": " + util::os_error(errno));
    }
    // pread returning 0 before `count` bytes arrive means the file is now shorter than recorded.
    if (n == 0) return unexpected(changed);
    got += static_cast<std::size_t>(n);
  }
  // Looked at after reading: a write that the bytes above may have seen has
  // already moved the modification time.
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return unexpected("reading " + file.path + ": " + util::os_error(errno));
  // A difference in size, device, inode or modification time counts as a change, even when the
  // bytes just read happen to match.
  const bool same = static_cast<std::uint64_t>(st.st_size) == file.size &&
                    static_cast<std::uint64_t>(st.st_dev) == file.device &&
                    static_cast<std::uint64_t>(st.st_ino) == file.inode &&
                    static_cast<std::int64_t>(st.st_mtim.tv_sec) == file.mtime_seconds &&
                    static_cast<std::int64_t>(st.st_mtim.tv_nsec) == file.mtime_nanoseconds;
  if (!same) return unexpected(changed);
  return {};
}

}  // namespace sys
