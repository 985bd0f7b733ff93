#include "fc/zip.hpp"

#include <algorithm>
#include <vector>

namespace fc {

namespace {

using namespace std::string_view_literals;

constexpr std::size_t EOCD_SIZE = 22;
constexpr std::size_t MAX_COMMENT = 0xFFFF;
constexpr std::size_t ZIP64_LOCATOR_SIZE = 20;
constexpr std::size_t ZIP64_EOCD_SIZE = 56;
constexpr std::size_t CENTRAL_HEADER_SIZE = 46;
// Directory bytes read at once; one entry is at most 46 + 3 × 65535 bytes.
constexpr std::size_t WINDOW = 64 * 1024;
constexpr std::uint64_t MADE_ON_UNIX = 3;
constexpr std::uint64_t OWNER_EXECUTE = 0100;

std::uint64_t le(const char* p, std::size_t bytes) {
  std::uint64_t v = 0;
  for (std::size_t i = bytes; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

Unexpected<ZipFault> incomplete() { return unexpected(ZipFault{ZipFault::Kind::Incomplete, ""}); }
Unexpected<ZipFault> unreadable(std::string message) {
  return unexpected(ZipFault{ZipFault::Kind::Unreadable, std::move(message)});
}

struct EndRecord {
  std::uint64_t disk = 0, directory_disk = 0, entries_here = 0, entries = 0;
  std::uint64_t directory_size = 0, directory_offset = 0;
  std::uint64_t limit = 0;  // where the end records begin: the directory ends at or before it
};

Expected<EndRecord, ZipFault> find_end(std::uint64_t size, const ReadAt& read) {
  if (size < EOCD_SIZE) return incomplete();
  const std::size_t tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(size, EOCD_SIZE + MAX_COMMENT));
  const std::uint64_t tail_at = size - tail_size;
  std::string tail(tail_size, '\0');
  if (auto r = read(tail_at, tail.data(), tail.size()); !r) return unreadable(std::move(r).error());
  // The record is the last one whose comment fits in what follows it.
  std::size_t at = tail_size - EOCD_SIZE + 1;
  while (at-- > 0) {
    if (std::string_view(tail).substr(at, 4) != "PK\x05\x06"sv) continue;
    if (at + EOCD_SIZE + le(&tail[at + 20], 2) <= tail_size) break;
  }
  if (at == static_cast<std::size_t>(-1)) return incomplete();
  const char* e = &tail[at];
  EndRecord end{le(e + 4, 2), le(e + 6, 2), le(e + 8, 2), le(e + 10, 2), le(e + 12, 4), le(e + 16, 4), tail_at + at};

  if (end.limit < ZIP64_LOCATOR_SIZE) return end;
  char locator[ZIP64_LOCATOR_SIZE];
  if (auto r = read(end.limit - ZIP64_LOCATOR_SIZE, locator, sizeof locator); !r) {
    return unreadable(std::move(r).error());
  }
  if (std::string_view(locator, 4) != "PK\x06\x07"sv) return end;
  const std::uint64_t record_at = le(locator + 8, 8);
  if (le(locator + 4, 4) != 0 || le(locator + 16, 4) != 1) return incomplete();  // another disk
  const std::uint64_t locator_at = end.limit - ZIP64_LOCATOR_SIZE;
  if (record_at > locator_at || locator_at - record_at < ZIP64_EOCD_SIZE) return incomplete();
  char z[ZIP64_EOCD_SIZE];
  if (auto r = read(record_at, z, sizeof z); !r) return unreadable(std::move(r).error());
  if (std::string_view(z, 4) != "PK\x06\x06"sv) return incomplete();
  return EndRecord{le(z + 16, 4), le(z + 20, 4), le(z + 24, 8), le(z + 32, 8), le(z + 40, 8), le(z + 48, 8), record_at};
}

}  // namespace

bool starts_like_zip(std::string_view head) {
  return head.starts_with("PK\x03\x04"sv) || head.starts_with("PK\x05\x06"sv);
}

Expected<ZipDirectory, ZipFault> read_zip_directory(std::uint64_t size, const ReadAt& read) {
  auto found = find_end(size, read);
  if (!found) return unexpected(std::move(found).error());
  const EndRecord& end = *found;
  if (end.disk != 0 || end.directory_disk != 0 || end.entries_here != end.entries) return incomplete();
  if (end.directory_offset > end.limit || end.directory_size > end.limit - end.directory_offset) return incomplete();
  const std::uint64_t directory_end = end.directory_offset + end.directory_size;

  ZipDirectory directory;
  std::string window;
  std::uint64_t window_at = 0;
  // The bytes [at, at + count) of the directory, loaded a window at a time;
  // null when they would run past its end.
  auto bytes = [&](std::uint64_t at, std::size_t count) -> Expected<const char*, ZipFault> {
    if (at > directory_end || count > directory_end - at) return incomplete();
    if (at < window_at || at + count > window_at + window.size()) {
      window_at = at;
      window.resize(static_cast<std::size_t>(std::min<std::uint64_t>(std::max(count, WINDOW), directory_end - at)));
      if (auto r = read(window_at, window.data(), window.size()); !r) return unreadable(std::move(r).error());
    }
    return window.data() + (at - window_at);
  };
  std::uint64_t at = end.directory_offset;
  for (std::uint64_t i = 0; i < end.entries; ++i) {
    auto header = bytes(at, CENTRAL_HEADER_SIZE);
    if (!header) return unexpected(std::move(header).error());
    const char* h = *header;
    if (std::string_view(h, 4) != "PK\x01\x02"sv) return incomplete();
    const std::size_t name_size = static_cast<std::size_t>(le(h + 28, 2));
    const std::size_t rest = name_size + static_cast<std::size_t>(le(h + 30, 2) + le(h + 32, 2));
    auto tail = bytes(at + CENTRAL_HEADER_SIZE, rest);
    if (!tail) return unexpected(std::move(tail).error());
    if (std::string_view(*tail, name_size) == "bootstrap"sv) {
      directory.bootstrap_at_root = true;
      const std::uint64_t mode = le(h + 38, 4) >> 16;
      if (le(h + 5, 1) != MADE_ON_UNIX || mode == 0) {
        directory.bootstrap = BootstrapState::ModeNotRecorded;
      } else {
        directory.bootstrap = mode & OWNER_EXECUTE ? BootstrapState::Executable : BootstrapState::NotExecutable;
      }
    }
    at += CENTRAL_HEADER_SIZE + rest;
    ++directory.entries;
  }
  return directory;
}

std::string bootstrap_not_executable(CodeSource source, std::string_view shown) {
  const std::string dash = " \xE2\x80\x94 ";
  if (source == CodeSource::Folder) {
    const std::string file = std::string(shown) + (shown.ends_with('/') ? "" : "/") + "bootstrap";
    return file + " is not executable" + dash + "the function starts ./bootstrap: run chmod +x " + file;
  }
  return "--zip " + std::string(shown) + " holds a bootstrap that is not executable" + dash +
         "the function starts ./bootstrap: run chmod +x bootstrap and build the archive again";
}

std::string bootstrap_mode_not_recorded(std::string_view shown) {
  return "--zip " + std::string(shown) + " does not record whether its bootstrap is executable" +
         " \xE2\x80\x94 the function starts ./bootstrap and fails if it is not; zip -r on Linux or macOS "
         "records it, or deploy the folder with --code DIR";
}

}  // namespace fc
