/*
 * Loads a KEY=VALUE secrets file into the process environment. config_path finds a JSON
 * configuration, parse reads its env_file member, parse_env_file splits the named file into pairs,
 * and apply_to_process_env sets only variables not already present. A missing file or malformed
 * input at any step yields nullopt or nothing, so the environment is simply left as it was.
 */
#include "core/config/secrets.hpp"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/config/home.hpp"
#include "core/util/fs.hpp"
#include "core/util/utf8.hpp"

namespace config::secrets {

std::optional<std::string> config_path() {
  const char* explicit_path = std::getenv("VELMO_SECRETS_CONFIG");
  // An explicit path wins even if no file is there; an empty value falls back to the home-based
  // default.
  if (explicit_path && *explicit_path) return std::string(explicit_path);
  if (auto base = home::home_base_for_init()) {
    return util::fs::join(util::fs::join(*base, "config"), "secrets.json");
  }
  return std::nullopt;
}

std::optional<std::string> env_file_path() {
  auto path = config_path();
  if (!path) return std::nullopt;
  auto text = util::fs::read_text_file(*path, util::fs::SECRETS_CONFIG_CAP);
  if (!text) return std::nullopt;
  return parse(*text);
}

std::optional<std::string> parse(std::string_view text) {
  // Parsing is done without exceptions: malformed text gives a discarded value, which the next
  // line rejects.
  auto root = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded() || !root.is_object()) return std::nullopt;
  auto it = root.find("env_file");
  if (it == root.end() || !it->is_string()) return std::nullopt;
  std::string_view value = util::utf8::trim(it->get_ref<const std::string&>());
  if (value.empty()) return std::nullopt;
  // Only a leading ~/ is expanded, and only while HOME is set; a bare ~ stays literal, and so does
  // ~/x when HOME is unset.
  if (value.substr(0, 2) == "~/") {
    if (const char* home = std::getenv("HOME")) {
      return util::fs::join(home, std::string(value.substr(2)));
    }
  }
  return std::string(value);
}

namespace {
bool valid_key(std::string_view key) {
  if (key.empty()) return false;
  for (unsigned char c : key) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}
}  // namespace

std::vector<std::pair<std::string, std::string>> parse_env_file(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // The last line need not end in a newline: npos leaves text empty, which ends the loop.
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    line = util::utf8::trim(line);
    if (line.empty() || line.front() == '#') continue;
    // Only lowercase export followed by a space is stripped; the rest is trimmed again, so extra
    // spaces after export are allowed.
    if (line.substr(0, 7) == "export ") line = util::utf8::trim(line.substr(7));
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = util::utf8::trim(line.substr(0, eq));
    if (!valid_key(key)) continue;
    // The value is everything after the first =, unquoted and unexpanded. A repeated key yields
    // two pairs, and apply keeps the first because the second finds the variable already set.
    pairs.emplace_back(std::string(key), std::string(line.substr(eq + 1)));
  }
  return pairs;
}

void apply_to_process_env() {
  auto env_file = env_file_path();
  if (!env_file) return;
  auto text = util::fs::read_text_file(*env_file, util::fs::ENV_FILE_CAP);
  if (!text) return;
  for (const auto& [key, value] : parse_env_file(*text)) {
    if (std::getenv(key.c_str())) continue;
    // A value with a NUL cannot live in the environment; it is skipped
    // rather than cut short, and never reported.
    if (value.find('\0') != std::string::npos) continue;
    ::setenv(key.c_str(), value.c_str(), 0);
  }
}

}  // namespace config::secrets
