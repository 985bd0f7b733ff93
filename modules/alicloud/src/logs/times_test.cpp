#include "logs/times.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// The tests that read local time run in a fixed zone of their own.
class InZone : public ::testing::Test {
 protected:
  std::optional<std::string> saved;
  void use(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved = tz;
  }
  void TearDown() override {
    if (saved) {
      ::setenv("TZ", saved->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
};

struct TimeCase {
  const char* text;
  std::optional<std::uint64_t> seconds;
};

class TimeWords : public InZone, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(TimeWords, ReadAsSecondsSince1970) {
  use("CST-8");  // eight hours east of UTC, no summer time
  EXPECT_EQ(logs::time_seconds(GetParam().text), GetParam().seconds) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Times, TimeWords,
    ::testing::Values(TimeCase{"2023-11-14T22:13:20Z", 1700000000}, TimeCase{"2023-11-14 22:13:20Z", 1700000000},
                      TimeCase{"2023-11-15T06:13:20+08:00", 1700000000},
                      TimeCase{"2023-11-14T17:13:20-0500", 1700000000}, TimeCase{"2023-11-14T22:13Z", 1699999980},
                      TimeCase{"2023-11-15T06:13:20", 1700000000},  // local
                      TimeCase{"2023-11-15", 1699977600},           // local midnight
                      TimeCase{"2024-02-29T00:00:00Z", 1709164800}, TimeCase{"2023-02-29T00:00:00Z", std::nullopt},
                      TimeCase{"2023-11-14T24:00:00Z", std::nullopt}, TimeCase{"2023-11-14T22:13:20+8", std::nullopt},
                      TimeCase{"2023-11-14T22:13:20 UTC", std::nullopt}, TimeCase{"23-11-14", std::nullopt},
                      TimeCase{"1h", std::nullopt}));

TEST(Durations, AddUpTheirParts) {
  EXPECT_EQ(logs::duration_seconds("90s"), 90u);
  EXPECT_EQ(logs::duration_seconds("10m"), 600u);
  EXPECT_EQ(logs::duration_seconds("1h30m"), 5400u);
  EXPECT_EQ(logs::duration_seconds("2d"), 172800u);
  EXPECT_EQ(logs::duration_seconds("1w"), 604800u);
  for (const char* bad : {"", "10", "m", "10x", "1h30", "-5m", "1.5h", "99999999999999999999s"}) {
    EXPECT_EQ(logs::duration_seconds(bad), std::nullopt) << bad;
  }
}

TEST(Window, FromTheWords) {
  constexpr std::uint64_t NOW = 1700000000;
  auto w = logs::window_at(NOW, std::nullopt, std::nullopt);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->from, NOW - 600);
  EXPECT_EQ(w->to, NOW + 1);
  w = logs::window_at(NOW, "2h", std::nullopt);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->from, NOW - 7200);
  w = logs::window_at(NOW, "2023-11-14T20:00:00Z", "2023-11-14T21:00:00Z");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->from, 1699992000u);
  EXPECT_EQ(w->to, 1699995601u);  // the --until second itself is included
}

TEST(Window, FaultsNameTheWord) {
  constexpr std::uint64_t NOW = 1700000000;
  EXPECT_EQ(logs::window_at(NOW, "yesterday", std::nullopt).error(),
            "--since wants a duration such as 30m, 2h or 1d, or a time such as 2026-12-17T09:30:00Z, got "
            "\"yesterday\"");
  EXPECT_EQ(logs::window_at(NOW, std::nullopt, "5m").error(),
            "--until wants a time such as 2026-12-17T09:30:00Z or 2026-12-17 09:30, got \"5m\"");
  EXPECT_EQ(logs::window_at(NOW, "2023-11-14T21:00:00Z", "2023-11-14T20:00:00Z").error(),
            "--since names a time after --until (or after now)");
  EXPECT_FALSE(logs::window_at(NOW, "2023-11-15T00:00:00Z", std::nullopt));
}

TEST_F(InZone, LocalTimeTextCarriesTheOffset) {
  use("CST-8");
  EXPECT_EQ(logs::local_time_text(1700000000), "2023-11-15T06:13:20+08:00");
  use("EST+5");
  EXPECT_EQ(logs::local_time_text(1700000000), "2023-11-14T17:13:20-05:00");
  use("UTC0");
  EXPECT_EQ(logs::local_time_text(1700000000), "2023-11-14T22:13:20+00:00");
}

}  // namespace
