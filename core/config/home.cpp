/*
 * Resolves the configuration home from the VELMO_HOME and HOME environment variables.
 * home_base_live reads both and passes them to the pure home_base decision, which uses HOME only
 * when its .velmo directory exists. home_base_for_init skips that check, so it can name a
 * directory that does not exist yet.
 */
#include "core/config/home.hpp"

#include <cstdlib>

#include "core/util/fs.hpp"

namespace config::home {

namespace {
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}
}  // namespace

std::optional<std::string> home_base(const std::optional<std::string>& override_dir,
                                     const std::optional<std::string>& home, bool dot_dir_exists) {
  // A VELMO_HOME that is set but empty counts as unset, so the .velmo lookup under HOME still
  // applies.
  if (override_dir && !override_dir->empty()) return override_dir;
  if (dot_dir_exists && home) return util::fs::join(*home, ".velmo");
  return std::nullopt;
}

std::optional<std::string> home_base_live() {
  auto home = env("HOME");
  bool dot_dir_exists = home && util::fs::is_directory(util::fs::join(*home, ".velmo"));
  return home_base(env("VELMO_HOME"), home, dot_dir_exists);
}

std::optional<std::string> home_base_for_init() {
  auto override_dir = env("VELMO_HOME");
  if (override_dir && !override_dir->empty()) return override_dir;
  if (auto home = env("HOME")) return util::fs::join(*home, ".velmo");
  return std::nullopt;
}

}  // namespace config::home
