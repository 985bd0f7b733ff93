#include "openapi/retry.hpp"

#include <gtest/gtest.h>

#include <map>

namespace {

using openapi::RetrySettings;

openapi::Lookup from(std::map<std::string, std::string> values) {
  return [values](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Retry, SettingsFromTheFileAndTheVariables) {
  const std::string on = openapi::RETRY_ENABLED_VARIABLE;
  const std::string attempts = openapi::RETRY_MAX_ATTEMPTS_VARIABLE;
  const std::string delay = openapi::RETRY_MAX_DELAY_VARIABLE;
  struct Case {
    std::optional<std::string> file;
    std::map<std::string, std::string> env;
    bool enabled;
    unsigned max_attempts;
    std::int64_t max_delay_ms;
  };
  const Case cases[] = {
      {std::nullopt, {}, false, 3, 60000},
      {R"({"enabled":true,"max_attempts":5,"max_delay_ms":200})", {}, true, 5, 200},
      {R"({"enabled":true})", {{on, "false"}}, false, 3, 60000},
      {R"({"enabled":false})", {{on, " TRUE "}}, true, 3, 60000},
      {std::nullopt, {{on, "t"}, {attempts, "2"}, {delay, "10"}}, true, 2, 10},
      {R"({"max_attempts":5})", {{attempts, "1"}}, false, 1, 60000},
      // What does not read as the setting leaves it as it was.
      {std::nullopt, {{on, "yes"}, {attempts, "0"}, {delay, "-1"}}, false, 3, 60000},
      {R"({"enabled":true})", {{on, "on"}, {attempts, "two"}, {delay, "1.5"}}, true, 3, 60000},
      {R"({"enabled":"true","max_attempts":-2,"max_delay_ms":0})", {}, false, 3, 60000},
      {"not json", {}, false, 3, 60000},
      {"[true]", {{on, "1"}}, true, 3, 60000},
  };
  for (const auto& c : cases) {
    const RetrySettings s = openapi::retry_settings_from(c.file, from(c.env));
    EXPECT_EQ(s.enabled, c.enabled) << c.file.value_or("-");
    EXPECT_EQ(s.max_attempts, c.max_attempts) << c.file.value_or("-");
    EXPECT_EQ(s.max_delay_ms, c.max_delay_ms) << c.file.value_or("-");
  }
}

TEST(Retry, OnlyAThrottlingCodeWithAWaitIsRetried) {
  const RetrySettings on{true, 3, 60000};
  struct Case {
    long status;
    std::string body;
    std::optional<std::string> retry_after;
    RetrySettings settings;
    std::optional<std::int64_t> wait;
  };
  const Case cases[] = {
      {429, R"({"Code":"Throttling.User"})", "50", on, 50},
      {400, R"({"Code":"Throttling"})", " 0 ", on, 0},
      {503, R"({"code":"Throttling.Api","message":"m"})", "10", on, 10},
      {429, R"({"Code":"Throttling.User"})", "50", RetrySettings{}, std::nullopt},
      {429, R"({"Code":"Throttling.User"})", std::nullopt, on, std::nullopt},
      {429, R"({"Code":"Throttling.User"})", "", on, std::nullopt},
      {429, R"({"Code":"Throttling.User"})", "5s", on, std::nullopt},
      {429, R"({"Code":"Throttling.User"})", "-5", on, std::nullopt},
      {429, R"({"Code":"ServiceUnavailable"})", "50", on, std::nullopt},
      {429, R"({"Code":7})", "50", on, std::nullopt},
      {429, "Throttling", "50", on, std::nullopt},
      {200, R"({"Code":"Throttling.User"})", "50", on, std::nullopt},
      // The wait is capped: by the settings, and by one minute whatever they say.
      {429, R"({"Code":"Throttling.User"})", "5000", RetrySettings{true, 3, 100}, 100},
      {429, R"({"Code":"Throttling.User"})", "999999999", on, 60000},
      {429, R"({"Code":"Throttling.User"})", "999999999", RetrySettings{true, 3, 10'000'000}, 60000},
  };
  for (const auto& c : cases) {
    https::Response answer;
    answer.status = c.status;
    answer.body = c.body;
    answer.retry_after = c.retry_after;
    EXPECT_EQ(openapi::throttle_wait(answer, c.settings), c.wait)
        << c.status << " " << c.body << " " << c.retry_after.value_or("-");
  }
  EXPECT_EQ(openapi::throttle_notice(50, 1, 3), "throttled: retrying in 50 ms (attempt 1 of 3)");
}

}  // namespace
