#include "core/logging/log.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "core/sys/io.hpp"
#include "core/util/utf8.hpp"

namespace logging {

namespace {
// The logger's only state: set once by main, read by every record.
Level g_max_level = Level::Warn;

constexpr std::array<std::pair<std::string_view, Level>, 6> NAMES = {{
    {"off", Level::Off},
    {"error", Level::Error},
    {"warn", Level::Warn},
    {"info", Level::Info},
    {"debug", Level::Debug},
    {"trace", Level::Trace},
}};

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}
}  // namespace

std::optional<Level> parse_level(std::string_view value) {
  for (auto [name, level] : NAMES) {
    if (equals_ignoring_ascii_case(value, name)) return level;
  }
  return std::nullopt;
}

Level choose_level(const char* own_variable, const char* fallback_variable) {
  const char* chosen = nullptr;
  if (own_variable && util::utf8::is_valid(own_variable)) {
    chosen = own_variable;
  } else if (fallback_variable) {
    chosen = fallback_variable;
  }
  if (!chosen) return Level::Warn;
  return parse_level(chosen).value_or(Level::Warn);
}

Level level_from_environment() { return choose_level(std::getenv("VELMO_ALICLOUD_LOG"), std::getenv("SPDLOG_LEVEL")); }

void set_max_level(Level level) { g_max_level = level; }

bool enabled(Level level) { return level != Level::Off && static_cast<int>(level) <= static_cast<int>(g_max_level); }

std::string format_record(Level level, std::string_view target, std::string_view message) {
  static constexpr std::array<std::string_view, 6> UPPER = {"OFF", "ERROR", "WARN", "INFO", "DEBUG", "TRACE"};
  std::string line = "[";
  line += UPPER[static_cast<std::size_t>(level)];
  line += ' ';
  line += target;
  line += "] ";
  line += message;
  line += '\n';
  return line;
}

void log(Level level, std::string_view target, std::string_view message) {
  if (!enabled(level)) return;
  // Through the one writer of standard error, which keeps every secret out.
  sys::err(format_record(level, target, message));
}

}  // namespace logging
