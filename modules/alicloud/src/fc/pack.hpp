#pragma once
// A folder packed into a zip archive for deployment (`--code DIR`). The
// same tree always gives the same bytes: entries in byte order of their
// names, relative to the folder (a directory's name ends in "/", so it
// comes right before what it holds); regular files, directories, and
// symbolic links stored as links, never followed; the Unix mode kept;
// fixed timestamps; each file deflated (zlib, level 6), or stored when
// deflating does not make it smaller. `.fcignore` at the folder's root
// leaves paths out (see fc/ignore.hpp); a directory named `.git` is always
// left out.
//
// The archive is written into an unnamed temporary file (O_TMPFILE, never
// linked into the file system, gone when closed) and handed on as an
// opened archive, so the streamed upload reads it like any --zip file.
// Memory stays at a few buffers and one directory's listing at a time:
// the central directory is spooled to a second unnamed file.
#include <cstdint>
#include <string>

#include "core/sys/archive.hpp"
#include "core/util/expected.hpp"
#include "fc/zip.hpp"

namespace fc {

struct PackedFolder {
  sys::Archive archive;
  std::uint64_t entries = 0;
  bool bootstrap_at_root = false;  // a file or link named "bootstrap" at the root
  // Whether its owner may execute it (through the link, for a link).
  BootstrapState bootstrap = BootstrapState::Missing;
};

struct PackFault {
  // Usage: what the folder holds cannot work in the function, and the
  // user changes the folder (a symbolic link that leaves it).
  enum class Kind { Failure, Usage };
  Kind kind = Kind::Failure;
  std::string message;
};

// `folder` as the user wrote it (messages name paths under it);
// `temp_dir` is where the unnamed files are made. Failures name the path:
// "reading {path}: {why}", "reading {path}: the file changed while it was
// read", "{path}: not a regular file, directory or symbolic link — …",
// "{path}: its name in the archive is N bytes long, … — …", or "writing
// the archive in {temp_dir}: {why}". A symbolic link whose target is
// absolute or leads out of the folder (".." taken against the link's own
// directory, without following other links) would dangle where the
// archive is unpacked: a usage fault naming the link and its target.
Expected<PackedFolder, PackFault> pack_folder(const std::string& folder, const std::string& temp_dir);

}  // namespace fc
