#pragma once
// Whole-file reads, each bounded by a cap that its caller documents. A file
// is opened without blocking (a FIFO with no writer cannot hang us) and must
// be a regular file unless the caller says otherwise, so /dev/zero behind a
// symlink ends in a message instead of exhausting memory. Errors are the
// operating system's description, or "not a regular file" / "larger than N".
#include <cstddef>
#include <optional>
#include <string>

#include "core/util/expected.hpp"

namespace util::fs {

inline constexpr std::size_t KiB = 1024;
inline constexpr std::size_t MiB = 1024 * KiB;

// The caps of the files the tool reads whole (the README lists them).
inline constexpr std::size_t ACCOUNTS_CAP = 16 * MiB;        // accounts file
inline constexpr std::size_t SECRETS_CONFIG_CAP = 1 * MiB;   // secrets configuration
inline constexpr std::size_t ENV_FILE_CAP = 1 * MiB;         // secrets environment file
inline constexpr std::size_t ALIYUN_CONFIG_CAP = 1 * MiB;    // ~/.aliyun/config.json
inline constexpr std::size_t PEM_CAP = 1 * MiB;              // CA file, certificate and key
inline constexpr std::size_t PIPED_ARCHIVE_CAP = 512 * MiB;  // an archive that is not a regular file

enum class Kinds {
  Regular,  // anything else is refused before a byte is read
  Any,      // pipes and devices too (read blocking, up to the cap)
};

Expected<std::string, std::string> read_file(const std::string& path, std::size_t cap, Kinds kinds = Kinds::Regular);

// Reads the file and checks that it is UTF-8 text.
Expected<std::string, std::string> read_text_file(const std::string& path, std::size_t cap);

// As read_text_file, but a path that does not exist (and only that) is
// nothing rather than an error.
Expected<std::optional<std::string>, std::string> read_text_file_if_exists(const std::string& path, std::size_t cap);

// Reads an already open descriptor to its end, blocking, refusing more than
// `cap` bytes. The descriptor stays open.
Expected<std::string, std::string> read_descriptor(int fd, std::size_t cap);

// "1 MiB", "512 KiB", "100 bytes": how caps appear in messages.
std::string size_text(std::size_t bytes);

bool is_directory(const std::string& path);

// Joins one component with "/" (no separator is doubled; an empty base gives
// the component alone, relative).
std::string join(const std::string& base, const std::string& component);

}  // namespace util::fs
