#include "fc/pack.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>
#include <zlib.h>

#include "core/text/text.hpp"
#include "core/util/fs.hpp"
#include "core/util/os_error.hpp"
#include "fc/ignore.hpp"
#include "fc/zip_records.hpp"

namespace fc {

namespace {

// Read from a file and handed to zlib this much at a time.
constexpr std::size_t CHUNK = 128 * 1024;
// Written to the temporary file this much at a time.
constexpr std::size_t FLUSH_AT = 512 * 1024;
constexpr std::size_t FCIGNORE_CAP = util::fs::MiB;

struct Descriptor {
  int fd = -1;
  explicit Descriptor(int f = -1) : fd(f) {}
  Descriptor(Descriptor&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Descriptor& operator=(Descriptor&&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

using Outcome = Expected<void, std::string>;

// An unnamed file written through a buffer. Bytes already written may be
// written again in place (a local header, once its sizes are known) or
// dropped from a point on (deflated data that did not shrink).
struct Spool {
  Descriptor file;
  std::string failure_prefix;  // "writing the archive in {temp_dir}: "
  std::string buffer;
  std::uint64_t flushed = 0;  // the file offset where `buffer` begins

  std::uint64_t position() const { return flushed + buffer.size(); }

  Outcome pwrite_all(const char* data, std::size_t size, std::uint64_t at) {
    while (size > 0) {
      const ssize_t n = ::pwrite(file.fd, data, size, static_cast<off_t>(at));
      if (n < 0) {
        if (errno == EINTR) continue;
        return unexpected(failure_prefix + util::os_error(errno));
      }
      data += n, size -= static_cast<std::size_t>(n), at += static_cast<std::uint64_t>(n);
    }
    return {};
  }
  Outcome flush() {
    TRY(pwrite_all(buffer.data(), buffer.size(), flushed));
    flushed += buffer.size();
    buffer.clear();
    return {};
  }
  Outcome write(std::string_view bytes) {
    buffer.append(bytes);
    if (buffer.size() >= FLUSH_AT) return flush();
    return {};
  }
  Outcome rewrite(std::uint64_t at, std::string_view bytes) {
    const std::uint64_t end = at + bytes.size();
    if (at < flushed) {
      const std::size_t before = static_cast<std::size_t>(std::min(end, flushed) - at);
      TRY(pwrite_all(bytes.data(), before, at));
      bytes.remove_prefix(before), at += before;
    }
    if (!bytes.empty()) std::memcpy(buffer.data() + (at - flushed), bytes.data(), bytes.size());
    return {};
  }
  // Later writes go from `at` on; what lay past it is overwritten or cut
  // off at the end.
  void drop_from(std::uint64_t at) {
    if (at >= flushed) {
      buffer.resize(static_cast<std::size_t>(at - flushed));
    } else {
      buffer.clear();
      flushed = at;
    }
  }
};

Expected<Spool, std::string> unnamed_file(const std::string& temp_dir) {
  Spool spool{Descriptor(::open(temp_dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)),
              "writing the archive in " + text::terminal_safe(temp_dir) + ": ",
              {},
              0};
  if (spool.file.fd < 0) return unexpected(spool.failure_prefix + util::os_error(errno));
  spool.buffer.reserve(FLUSH_AT + CHUNK);
  return spool;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

struct Deflater {
  z_stream z{};
  bool ready = false;
  Deflater() { ready = deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
  ~Deflater() {
    if (ready) deflateEnd(&z);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
};

// Whether a link at `relative` to `target` lands inside the folder once
// unpacked elsewhere: a relative target whose ".." never climb above the
// folder, counted from the link's own directory.
bool stays_inside(std::string_view relative, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  auto depth = static_cast<std::size_t>(std::count(relative.begin(), relative.end(), '/'));
  while (!target.empty()) {
    const std::size_t slash = target.find('/');
    const std::string_view part = target.substr(0, slash);
    target = slash == std::string_view::npos ? std::string_view() : target.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part != "..") {
      ++depth;
    } else if (depth-- == 0) {
      return false;
    }
  }
  return true;
}

struct Packer {
  const std::string& folder;
  IgnoreRules rules;
  Spool& out;
  Spool& directory;
  PackFault::Kind& fault;
  Deflater deflater;
  std::string input = std::string(CHUNK, '\0');
  std::string output = std::string(CHUNK, '\0');
  std::uint64_t entries = 0;
  bool bootstrap_at_root = false;
  BootstrapState bootstrap = BootstrapState::Missing;

  std::string shown(const std::string& relative) const {
    return text::terminal_safe(relative.empty() ? folder : util::fs::join(folder, relative));
  }
  Unexpected<std::string> reading(const std::string& relative, int err) const {
    return unexpected("reading " + shown(relative) + ": " + util::os_error(err));
  }
  Unexpected<std::string> changed(const std::string& relative) const {
    return unexpected("reading " + shown(relative) + ": the file changed while it was read");
  }

  // Every entry passes here before any of its records is written.
  Outcome fits(const ZipEntry& entry, const std::string& relative) const {
    if (auto why = unfit_field(entry)) {
      return unexpected(shown(relative) + ": " + *why + " \xE2\x80\x94 leave it out with .fcignore");
    }
    return {};
  }

  Outcome add(ZipEntry& entry, const std::string& relative, std::string_view data) {
    TRY(fits(entry, relative));
    entry.offset = out.position();
    entry.crc = static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
    entry.size = entry.compressed_size = data.size();
    TRY(out.write(local_header(entry)));
    TRY(out.write(data));
    ++entries;
    return directory.write(central_header(entry));
  }

  // One pass over the open file from its start: its bytes deflated into the
  // archive, or copied as they are. Sets the checksum and both sizes.
  Outcome copy(int fd, const std::string& relative, ZipEntry& entry, ZipMethod method) {
    z_stream& z = deflater.z;
    if (method == ZipMethod::Deflated && deflateReset(&z) != Z_OK) return unexpected(std::string("zlib failed"));
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    const std::uint64_t data_at = out.position();
    for (;;) {
      const ssize_t n = ::pread(fd, input.data(), input.size(), static_cast<off_t>(size));
      if (n < 0) {
        if (errno == EINTR) continue;
        return reading(relative, errno);
      }
      const auto got = static_cast<std::size_t>(n);
      crc = static_cast<std::uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(input.data()), got));
      size += got;
      if (method == ZipMethod::Stored) {
        TRY(out.write(std::string_view(input.data(), got)));
      } else {
        z.next_in = reinterpret_cast<Bytef*>(input.data());
        z.avail_in = static_cast<uInt>(got);
        const int flush = got == 0 ? Z_FINISH : Z_NO_FLUSH;
        int status = Z_OK;
        do {
          z.next_out = reinterpret_cast<Bytef*>(output.data());
          z.avail_out = static_cast<uInt>(output.size());
          status = deflate(&z, flush);
          if (status == Z_STREAM_ERROR) return unexpected(std::string("zlib failed"));
          TRY(out.write(std::string_view(output.data(), output.size() - z.avail_out)));
        } while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
      }
      if (got == 0) break;
    }
    entry.method = method;
    entry.crc = crc;
    entry.size = size;
    entry.compressed_size = out.position() - data_at;
    return {};
  }

  Outcome add_file(int parent, const std::string& name, const std::string& relative, const struct stat& listed) {
    Descriptor file(::openat(parent, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.fd < 0) return reading(relative, errno);
    struct stat before {};
    if (::fstat(file.fd, &before) != 0) return reading(relative, errno);
    if (!S_ISREG(before.st_mode) || before.st_ino != listed.st_ino || before.st_dev != listed.st_dev) {
      return changed(relative);
    }
    ZipEntry entry{relative, static_cast<std::uint32_t>(before.st_mode), ZipMethod::Deflated, 0,
                   0,        static_cast<std::uint64_t>(before.st_size), out.position()};
    TRY(fits(entry, relative));
    TRY(out.write(local_header(entry)));
    const std::uint64_t data_at = out.position();
    TRY(copy(file.fd, relative, entry, ZipMethod::Deflated));
    if (entry.size != static_cast<std::uint64_t>(before.st_size)) return changed(relative);
    if (entry.compressed_size >= entry.size) {
      // Deflating did not pay: the bytes go in as they are, read again
      // (they must be the same bytes).
      const std::uint32_t crc = entry.crc;
      out.drop_from(data_at);
      TRY(copy(file.fd, relative, entry, ZipMethod::Stored));
      if (entry.crc != crc || entry.size != static_cast<std::uint64_t>(before.st_size)) return changed(relative);
    }
    struct stat after {};
    if (::fstat(file.fd, &after) != 0) return reading(relative, errno);
    if (!same_file(before, after)) return changed(relative);
    TRY(out.rewrite(entry.offset, local_header(entry)));
    ++entries;
    return directory.write(central_header(entry));
  }

  Outcome add_link(int parent, const std::string& name, const std::string& relative, const struct stat& listed) {
    std::string target(static_cast<std::size_t>(listed.st_size) + 1, '\0');
    const ssize_t n = ::readlinkat(parent, name.c_str(), target.data(), target.size());
    if (n < 0) return reading(relative, errno);
    // A link that grew between the listing and the reading.
    if (static_cast<std::size_t>(n) == target.size()) return changed(relative);
    target.resize(static_cast<std::size_t>(n));
    if (!stays_inside(relative, target)) {
      fault = PackFault::Kind::Usage;
      return unexpected(shown(relative) + " is a symbolic link to " + text::terminal_safe(target) + ", which " +
                        (target.starts_with('/') ? "is an absolute path" : "leads out of the folder") +
                        " \xE2\x80\x94 it would dangle in the function: copy the file into the folder, or point "
                        "the link inside it");
    }
    ZipEntry entry{relative, static_cast<std::uint32_t>(listed.st_mode)};
    return add(entry, relative, target);
  }

  struct Item {
    std::string key;  // the name, with "/" after a directory's: the order
    std::string name;
    struct stat st;
  };

  Expected<std::vector<Item>, std::string> list(int fd, const std::string& prefix) {
    Descriptor copy(::dup(fd));
    if (copy.fd < 0) return reading(prefix, errno);
    DIR* dir = ::fdopendir(copy.fd);
    if (dir == nullptr) return reading(prefix, errno);
    copy.release();
    std::vector<Item> items;
    int err = 0;
    for (;;) {
      errno = 0;
      const dirent* e = ::readdir(dir);
      if (e == nullptr) {
        err = errno;
        break;
      }
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      Item item{name, name, {}};
      if (::fstatat(fd, name.c_str(), &item.st, AT_SYMLINK_NOFOLLOW) != 0) {
        err = errno;
        ::closedir(dir);
        return reading(prefix + name, err);
      }
      const bool is_dir = S_ISDIR(item.st.st_mode);
      if (is_ignored(rules, prefix + name, is_dir ? EntryKind::Directory : EntryKind::File)) continue;
      if (is_dir) item.key += '/';
      items.push_back(std::move(item));
    }
    ::closedir(dir);
    if (err != 0) return reading(prefix, err);
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
    return items;
  }

  // The owner's execute bit, of the file a link leads to for a link (one
  // that leads nowhere is not this check's to report).
  static bool executable(int fd, const Item& item) {
    struct stat st = item.st;
    if (S_ISLNK(st.st_mode) && ::fstatat(fd, item.name.c_str(), &st, 0) != 0) return true;
    return (st.st_mode & S_IXUSR) != 0;
  }

  // Depth first, each directory's entries sorted by their names with "/"
  // after a directory's: that visits the whole tree in byte order of the
  // paths, as everything under "a/" sorts right after "a/" itself.
  Outcome walk(int fd, const std::string& prefix) {
    TRY_ASSIGN(auto items, list(fd, prefix));
    for (const auto& item : items) {
      const std::string relative = prefix + item.name;
      const mode_t type = item.st.st_mode & S_IFMT;
      if (type == S_IFDIR) {
        ZipEntry entry{relative + "/", static_cast<std::uint32_t>(item.st.st_mode)};
        TRY(add(entry, relative, ""));
        Descriptor sub(::openat(fd, item.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub.fd < 0) return reading(relative, errno);
        TRY(walk(sub.fd, relative + "/"));
      } else if (type == S_IFREG) {
        TRY(add_file(fd, item.name, relative, item.st));
      } else if (type == S_IFLNK) {
        TRY(add_link(fd, item.name, relative, item.st));
      } else {
        return unexpected(shown(relative) +
                          ": not a regular file, directory or symbolic link \xE2\x80\x94 leave it out with .fcignore");
      }
      if (prefix.empty() && item.name == "bootstrap" && type != S_IFDIR) {
        bootstrap_at_root = true;
        bootstrap = executable(fd, item) ? BootstrapState::Executable : BootstrapState::NotExecutable;
      }
    }
    return {};
  }
};

Expected<PackedFolder, std::string> pack(const std::string& folder, const std::string& temp_dir,
                                         PackFault::Kind& fault) {
  Descriptor root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.fd < 0) return unexpected("reading " + text::terminal_safe(folder) + ": " + util::os_error(errno));
  IgnoreRules rules;
  auto ignore_text = util::fs::read_text_file_if_exists(util::fs::join(folder, ".fcignore"), FCIGNORE_CAP);
  if (!ignore_text) {
    return unexpected("reading " + text::terminal_safe(util::fs::join(folder, ".fcignore")) + ": " +
                      ignore_text.error());
  }
  if (*ignore_text) rules = parse_ignore(**ignore_text);

  TRY_ASSIGN(auto out, unnamed_file(temp_dir));
  TRY_ASSIGN(auto directory, unnamed_file(temp_dir));
  Packer packer{folder, std::move(rules), out, directory, fault};
  if (!packer.deflater.ready) return unexpected(std::string("zlib failed to start"));
  TRY(packer.walk(root.fd, ""));

  // The spooled directory goes after the entries, then the end records.
  TRY(directory.flush());
  const std::uint64_t directory_at = out.position();
  const std::uint64_t directory_size = directory.position();
  for (std::uint64_t at = 0; at < directory_size;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, directory_size - at));
    const ssize_t n = ::pread(directory.file.fd, packer.input.data(), want, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return unexpected(out.failure_prefix + (n < 0 ? util::os_error(errno) : "the directory spool shrank"));
    TRY(out.write(std::string_view(packer.input.data(), static_cast<std::size_t>(n))));
    at += static_cast<std::uint64_t>(n);
  }
  TRY(out.write(end_records(packer.entries, directory_at, directory_size)));
  TRY(out.flush());
  if (::ftruncate(out.file.fd, static_cast<off_t>(out.position())) != 0) {
    return unexpected(out.failure_prefix + util::os_error(errno));
  }
  struct stat st {};
  if (::fstat(out.file.fd, &st) != 0) return unexpected(out.failure_prefix + util::os_error(errno));

  PackedFolder packed;
  packed.archive.path = "the archive built from " + text::terminal_safe(folder);
  packed.archive.fd = out.file.release();
  packed.archive.size = static_cast<std::uint64_t>(st.st_size);
  packed.archive.device = static_cast<std::uint64_t>(st.st_dev);
  packed.archive.inode = static_cast<std::uint64_t>(st.st_ino);
  packed.archive.mtime_seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  packed.archive.mtime_nanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  packed.entries = packer.entries;
  packed.bootstrap_at_root = packer.bootstrap_at_root;
  packed.bootstrap = packer.bootstrap;
  return packed;
}

}  // namespace

Expected<PackedFolder, PackFault> pack_folder(const std::string& folder, const std::string& temp_dir) {
  PackFault::Kind kind = PackFault::Kind::Failure;
  auto packed = pack(folder, temp_dir, kind);
  if (!packed) return unexpected(PackFault{kind, std::move(packed).error()});
  return std::move(packed).value();
}

}  // namespace fc
