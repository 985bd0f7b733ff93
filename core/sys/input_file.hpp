#pragma once
// A file opened to be sent, such as a deployment's archive. A regular file
// is read where it lies, twice, and must not change in between; anything
// else (a pipe) is read into memory at once.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/util/expected.hpp"

namespace sys {

struct InputFile {
  std::string path;
  int fd = -1;
  std::uint64_t size = 0;
  // What the file looked like when opened; any later difference means the
  // bytes sent might not be the bytes signed.
  std::uint64_t device = 0, inode = 0;
  std::int64_t mtime_seconds = 0, mtime_nanoseconds = 0;
  std::optional<std::string> bytes;

  InputFile() = default;
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  ~InputFile();
};

// Errors read "reading {path}: ...".
Expected<InputFile, std::string> open_input_file(const std::string& path);

// Exactly `count` bytes from `offset`; errors read "reading {path}: ...".
Expected<void, std::string> read_input_file_at(const InputFile& file, std::uint64_t offset, char* buffer,
                                               std::size_t count);

}  // namespace sys
