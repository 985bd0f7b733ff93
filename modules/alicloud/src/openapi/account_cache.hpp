#pragma once
// The account id of each long-lived AccessKey id, remembered in the user's
// cache folder so that a Function Compute command need not ask STS again:
// a key belongs to one account for its whole life. Only ids are kept, never
// a secret. The cache only saves a request, so every fault of it (missing,
// unreadable, malformed, not the user's own, unwritable) is passed over
// silently and the lookup is made as before.
#include <optional>
#include <string>
#include <string_view>

#include "openapi/profiles.hpp"

namespace openapi::account_cache {

// The file under the cache folder.
inline constexpr std::string_view FILE_NAME = "alicloud-account-ids.json";
// Oldest entries go first past this many keys.
inline constexpr std::size_t MAX_ENTRIES = 256;

// The folder: "$XDG_CACHE_HOME/velmo" when that is an absolute path, else
// "$HOME/.cache/velmo" when HOME is; nothing otherwise.
std::optional<std::string> folder_of(const std::optional<std::string>& xdg_cache_home,
                                     const std::optional<std::string>& home);

// Whether an account id may be remembered for these credentials: a plain
// AccessKey id. Temporary credentials (a security token, an "STS." id) live
// for minutes and are never written down.
bool rememberable(const Credentials& credentials);

// The account id the file's text holds for `key_id`, when it holds one that
// is all digits.
std::optional<std::string> find_in(std::string_view text, std::string_view key_id);

// The file's text with `key_id` naming `account_id`: the entries of `text`
// kept when it reads as the cache (else none), the oldest dropped beyond
// MAX_ENTRIES.
std::string text_with(const std::optional<std::string>& text, const std::string& key_id, const std::string& account_id);

// The remembered account id of the credentials' key, read from the folder
// the environment names.
std::optional<std::string> recall(const Credentials& credentials);

// Remembers the account id of the credentials' key (nothing for temporary
// credentials), replacing the file whole: a reader sees the old file or the
// new, never a part.
void remember(const Credentials& credentials, const std::string& account_id);

}  // namespace openapi::account_cache
