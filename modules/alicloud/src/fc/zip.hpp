#pragma once
// Whether a file handed to --zip is a zip archive, told from its first bytes
// alone: a wrong file (a tarball, a binary, a directory listing piped in) is
// refused before any credential is read or any byte is sent.
#include <cstddef>
#include <string_view>

namespace fc {

// How many leading bytes the test needs.
inline constexpr std::size_t ZIP_SIGNATURE_SIZE = 4;

// True when `head` begins with a local file header ("PK\3\4"), as every
// archive with an entry does, or with the end-of-central-directory record
// ("PK\5\6"), which is all an empty archive holds.
bool starts_like_zip(std::string_view head);

}  // namespace fc
