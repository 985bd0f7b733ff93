#pragma once
// Whether a file handed to --zip is a zip archive, and a whole one: a wrong
// file (a tarball, a binary, a directory listing piped in) or a cut one (a
// download that stopped early) is refused before any credential is read or
// any byte is sent.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/util/expected.hpp"

namespace fc {

// How many leading bytes the first test needs.
inline constexpr std::size_t ZIP_SIGNATURE_SIZE = 4;

// True when `head` begins with a local file header ("PK\3\4"), as every
// archive with an entry does, or with the end-of-central-directory record
// ("PK\5\6"), which is all an empty archive holds.
bool starts_like_zip(std::string_view head);

// Exactly `count` bytes of the archive from `offset`, or the reason they
// could not be read.
using ReadAt = std::function<Expected<void, std::string>(std::uint64_t offset, char* buffer, std::size_t count)>;

// What the start command "./bootstrap" finds in an archive. An archive
// made on Unix records each entry's mode ("version made by" 3, the mode in
// the high half of the external attributes); one made elsewhere does not,
// and then only the function itself can tell.
enum class BootstrapState { Missing, Executable, NotExecutable, ModeNotRecorded };

// What the central directory says, read without decompressing anything.
struct ZipDirectory {
  std::uint64_t entries = 0;
  // An entry named exactly "bootstrap": a file or link at the archive's
  // root ("bootstrap/" would be a directory, "app/bootstrap" is not at the
  // root).
  bool bootstrap_at_root = false;
  // Whether the owner may execute that entry; the last of that name counts,
  // as it is the one an unzip leaves.
  BootstrapState bootstrap = BootstrapState::Missing;
};

// Where the code comes from, for the messages below.
enum class CodeSource { Folder, Archive };

// The usage fault of a bootstrap the owner may not execute. `shown` is the
// folder or the archive as given, made terminal-safe.
std::string bootstrap_not_executable(CodeSource source, std::string_view shown);

// The warning for an archive that does not record whether its bootstrap
// is executable.
std::string bootstrap_mode_not_recorded(std::string_view shown);

struct ZipFault {
  enum class Kind { Incomplete, Unreadable };
  Kind kind = Kind::Incomplete;
  std::string message;  // for Unreadable: the reader's own text
};

// Finds the end-of-central-directory record (and the zip64 one it points
// to, when there is one) within the last 64 KiB of an archive of `size`
// bytes and walks the directory it describes. Incomplete: no such record,
// an archive split over several disks, or a directory that runs past the
// end records or holds fewer entries than they announce. Memory stays at a
// few buffers of at most 256 KiB whatever the directory's size.
Expected<ZipDirectory, ZipFault> read_zip_directory(std::uint64_t size, const ReadAt& read);

}  // namespace fc
