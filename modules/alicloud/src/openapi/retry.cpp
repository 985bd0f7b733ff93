#include "openapi/retry.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "core/json/json.hpp"
#include "core/sys/env.hpp"
#include "core/util/fs.hpp"
#include "core/util/utf8.hpp"

namespace openapi {

namespace {

// The settings file is a handful of fields; anything larger is not it.
constexpr std::size_t RETRY_FILE_CAP = 64 * util::fs::KiB;

std::optional<std::int64_t> whole_number(std::string_view text) {
  text = util::utf8::trim(text);
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// The words Go's strconv.ParseBool takes, as the aliyun CLI reads its flag.
std::optional<bool> truth(std::string_view text) {
  text = util::utf8::trim(text);
  for (std::string_view yes : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (text == yes) return true;
  }
  for (std::string_view no : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (text == no) return false;
  }
  return std::nullopt;
}

void apply_file(RetrySettings& settings, const std::string& text) {
  auto tree = json::parse(text);
  if (!tree || !tree->is_object()) return;
  if (auto it = tree->find("enabled"); it != tree->end() && it->is_boolean()) settings.enabled = it->get<bool>();
  if (auto it = tree->find("max_attempts"); it != tree->end() && it->is_number_integer()) {
    const auto n = it->get<std::int64_t>();
    if (n > 0 && n <= UINT32_MAX) settings.max_attempts = static_cast<unsigned>(n);
  }
  if (auto it = tree->find("max_delay_ms"); it != tree->end() && it->is_number_integer()) {
    const auto n = it->get<std::int64_t>();
    if (n > 0) settings.max_delay_ms = n;
  }
}

}  // namespace

RetrySettings retry_settings_from(const std::optional<std::string>& file_text, const Lookup& lookup) {
  RetrySettings settings;
  if (file_text) apply_file(settings, *file_text);
  if (auto v = lookup(RETRY_ENABLED_VARIABLE)) {
    if (auto on = truth(*v)) settings.enabled = *on;
  }
  if (auto v = lookup(RETRY_MAX_ATTEMPTS_VARIABLE)) {
    if (auto n = whole_number(*v); n && *n > 0 && *n <= UINT32_MAX) settings.max_attempts = static_cast<unsigned>(*n);
  }
  if (auto v = lookup(RETRY_MAX_DELAY_VARIABLE)) {
    if (auto n = whole_number(*v); n && *n > 0) settings.max_delay_ms = *n;
  }
  return settings;
}

RetrySettings retry_settings() {
  std::optional<std::string> file_text;
  if (auto home = sys::env_raw("HOME")) {
    // A settings file that cannot be read leaves the default: one request.
    auto text = util::fs::read_text_file_if_exists(util::fs::join(*home, std::string(RETRY_FILE)), RETRY_FILE_CAP);
    if (text && *text) file_text = std::move(**text);
  }
  return retry_settings_from(file_text, [](const char* name) { return sys::env_text(name); });
}

std::optional<std::int64_t> throttle_wait(const https::Response& answer, const RetrySettings& settings) {
  if (!settings.enabled || !https::is_error_answer(answer.status) || !answer.retry_after) return std::nullopt;
  const auto wait = whole_number(*answer.retry_after);
  if (!wait || *wait < 0) return std::nullopt;
  auto tree = json::parse(util::utf8::lossy(answer.body));
  if (!tree || !tree->is_object()) return std::nullopt;
  const json::Value* code = nullptr;
  for (const char* name : {"Code", "code"}) {
    if (auto it = tree->find(name); it != tree->end() && it->is_string()) {
      code = &*it;
      break;
    }
  }
  if (!code || code->get_ref<const std::string&>().find("Throttling") == std::string::npos) return std::nullopt;
  return std::min({*wait, settings.max_delay_ms, RETRY_DELAY_CEILING_MS});
}

std::string throttle_notice(std::int64_t wait_ms, unsigned attempt, unsigned max_attempts) {
  return "throttled: retrying in " + std::to_string(wait_ms) + " ms (attempt " + std::to_string(attempt) + " of " +
         std::to_string(max_attempts) + ")";
}

}  // namespace openapi
