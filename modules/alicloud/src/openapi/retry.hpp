#pragma once
// Retries the server asks for. A control-plane answer whose error code names
// throttling and that carries x-acs-retry-after (milliseconds) may be sent
// again after that wait. Every request is sent once unless the user turned
// this on in the aliyun CLI's own settings, read the way that CLI reads them:
// the variables below, else ~/.aliyun/throttling-retry.json ("enabled",
// "max_attempts", "max_delay_ms"), the variables winning field by field.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "https/client.hpp"

namespace openapi {

inline constexpr const char* RETRY_ENABLED_VARIABLE = "ALIBABA_CLOUD_THROTTLING_RETRY_ENABLED";
inline constexpr const char* RETRY_MAX_ATTEMPTS_VARIABLE = "ALIBABA_CLOUD_THROTTLING_RETRY_MAX_ATTEMPTS";
inline constexpr const char* RETRY_MAX_DELAY_VARIABLE = "ALIBABA_CLOUD_THROTTLING_RETRY_MAX_DELAY_MS";
inline constexpr std::string_view RETRY_FILE = ".aliyun/throttling-retry.json";

inline constexpr unsigned DEFAULT_RETRY_ATTEMPTS = 3;
// The longest a command waits before one retry, whatever the server or the
// settings say.
inline constexpr std::int64_t RETRY_DELAY_CEILING_MS = 60'000;

struct RetrySettings {
  bool enabled = false;
  unsigned max_attempts = DEFAULT_RETRY_ATTEMPTS;  // retries after the first request
  std::int64_t max_delay_ms = RETRY_DELAY_CEILING_MS;
};

using Lookup = std::function<std::optional<std::string>(const char* name)>;

// The settings from the file's text (nothing: no file) and the variables.
// A field that is missing, of the wrong type or out of range is as if not
// given; a file that is not JSON gives the defaults (the aliyun CLI ignores
// it too).
RetrySettings retry_settings_from(const std::optional<std::string>& file_text, const Lookup& lookup);

// The settings of this process: the environment and the file under HOME.
RetrySettings retry_settings();

// The wait the answer asks for before the request is sent again, or nothing
// when it must not be: an error status, a "Code" (or "code") containing
// "Throttling", and x-acs-retry-after a whole number of milliseconds. The
// wait is capped by the settings and by RETRY_DELAY_CEILING_MS.
std::optional<std::int64_t> throttle_wait(const https::Response& answer, const RetrySettings& settings);

// "throttled: retrying in MS ms (attempt N of M)"
std::string throttle_notice(std::int64_t wait_ms, unsigned attempt, unsigned max_attempts);

}  // namespace openapi
