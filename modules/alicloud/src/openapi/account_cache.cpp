#include "openapi/account_cache.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/json/json.hpp"
#include "core/logging/log.hpp"
#include "core/sys/env.hpp"
#include "core/text/text.hpp"
#include "core/util/fs.hpp"
#include "core/util/os_error.hpp"
#include "openapi/endpoints.hpp"

namespace openapi::account_cache {

namespace {

constexpr std::string_view MEMBER = "account_ids";
// The file holds ids only: a few KiB at MAX_ENTRIES.
constexpr std::size_t FILE_CAP = 64 * util::fs::KiB;
constexpr std::size_t MAX_KEY_ID_LENGTH = 128;

// AccessKey ids are letters and digits (temporary ones add "STS."); nothing
// else is taken as one, so the file's names are always plain ASCII.
bool is_key_id(std::string_view id) {
  if (id.empty() || id.size() > MAX_KEY_ID_LENGTH) return false;
  for (char c : id) {
    const bool plain =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

void note(const std::string& message) { logging::log(logging::Level::Debug, "account-cache", message); }

std::string shown(const std::string& path) { return text::terminal_safe(path); }

std::optional<std::string> cache_folder() { return folder_of(sys::env_raw("XDG_CACHE_HOME"), sys::env_raw("HOME")); }

// The file's text when it can be trusted: a regular file (not a link) of
// this user's that no one else may write. Another user's file could name a
// wrong account and so send every request to another account's host.
std::optional<std::string> read_trusted(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) note("not reading " + shown(path) + ": " + util::os_error(errno));
    return std::nullopt;
  }
  struct stat st {};
  std::optional<std::string> text;
  if (::fstat(fd, &st) != 0) {
    note("not reading " + shown(path) + ": " + util::os_error(errno));
  } else if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    note("not reading " + shown(path) + ": not a regular file of this user's that only this user may write");
  } else if (auto read = util::fs::read_descriptor(fd, FILE_CAP)) {
    text = std::move(*read);
  } else {
    note("not reading " + shown(path) + ": " + read.error());
  }
  ::close(fd);
  return text;
}

// Creates the folder and any missing parent, each private to the user, as
// the cache folder's convention asks.
bool make_folder(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      note("cannot create " + shown(part) + ": " + util::os_error(errno));
      return false;
    }
    if (slash == std::string::npos) return true;
  }
}

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A temporary file beside the cache, renamed over it once complete.
bool replace_file(const std::string& folder, const std::string& path, const std::string& text) {
  std::string temp = folder + "/." + std::string(FILE_NAME) + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    note("cannot write in " + shown(folder) + ": " + util::os_error(errno));
    return false;
  }
  const bool written = ::fchmod(fd, 0600) == 0 && write_all(fd, text) && ::fsync(fd) == 0;
  const int err = errno;
  if (::close(fd) != 0 || !written || ::rename(temp.c_str(), path.c_str()) != 0) {
    note("cannot write " + shown(path) + ": " + util::os_error(written ? errno : err));
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> folder_of(const std::optional<std::string>& xdg_cache_home,
                                     const std::optional<std::string>& home) {
  // A relative or empty value is to be ignored, as the base-directory
  // convention says; a relative HOME would put the cache wherever the
  // command happens to run.
  if (xdg_cache_home && xdg_cache_home->starts_with('/')) return util::fs::join(*xdg_cache_home, "velmo");
  if (home && home->starts_with('/')) return util::fs::join(util::fs::join(*home, ".cache"), "velmo");
  return std::nullopt;
}

bool rememberable(const Credentials& credentials) {
  const std::string& id = credentials.access_key_id;
  return !credentials.security_token && is_key_id(id) && !id.starts_with("STS.");
}

std::optional<std::string> find_in(std::string_view text, std::string_view key_id) {
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto ids = parsed->find(std::string(MEMBER));
  if (ids == parsed->end() || !ids->is_object()) return std::nullopt;
  auto it = ids->find(std::string(key_id));
  if (it == ids->end() || !it->is_string()) return std::nullopt;
  std::string id = it->get<std::string>();
  if (!is_account_id(id)) return std::nullopt;
  return id;
}

std::string text_with(const std::optional<std::string>& text, const std::string& key_id,
                      const std::string& account_id) {
  json::Value ids = json::Value::object();
  if (text) {
    auto parsed = json::parse(*text);
    if (parsed && parsed->is_object()) {
      auto old = parsed->find(std::string(MEMBER));
      if (old != parsed->end() && old->is_object()) {
        for (auto it = old->begin(); it != old->end(); ++it) {
          if (it.key() == key_id || !is_key_id(it.key()) || !it->is_string()) continue;
          if (is_account_id(it->get_ref<const std::string&>())) ids[it.key()] = *it;
        }
      }
    }
  }
  while (ids.size() >= MAX_ENTRIES) ids.erase(ids.begin());
  ids[key_id] = account_id;
  json::Value file = json::Value::object();
  file[std::string(MEMBER)] = std::move(ids);
  return json::pretty(file) + "\n";
}

std::optional<std::string> recall(const Credentials& credentials) {
  if (!rememberable(credentials)) return std::nullopt;
  const auto folder = cache_folder();
  if (!folder) return std::nullopt;
  const std::string path = util::fs::join(*folder, std::string(FILE_NAME));
  const auto text = read_trusted(path);
  if (!text) return std::nullopt;
  auto id = find_in(*text, credentials.access_key_id);
  if (id) note("account id " + *id + " from " + shown(path));
  return id;
}

void remember(const Credentials& credentials, const std::string& account_id) {
  if (!rememberable(credentials) || !is_account_id(account_id)) return;
  const auto folder = cache_folder();
  if (!folder || !make_folder(*folder)) return;
  const std::string path = util::fs::join(*folder, std::string(FILE_NAME));
  // Commands run at once (every account of --all-accounts) each add their
  // own key: the lock keeps one from writing over another's entry.
  const int lock = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock < 0) {
    note("cannot open " + shown(*folder) + ": " + util::os_error(errno));
    return;
  }
  while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {}
  if (replace_file(*folder, path, text_with(read_trusted(path), credentials.access_key_id, account_id))) {
    note("account id " + account_id + " remembered in " + shown(path));
  }
  ::close(lock);
}

}  // namespace openapi::account_cache
