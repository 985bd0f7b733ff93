#include "core/logging/log.hpp"

#include <gtest/gtest.h>

namespace {

using logging::Level;

TEST(Log, LevelChoice) {
  struct Case {
    const char* own;
    const char* fallback;
    Level expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, Level::Warn},  {"DEBUG", nullptr, Level::Debug},
      {"debug", nullptr, Level::Debug}, {"TrAcE", nullptr, Level::Trace},
      {"off", "trace", Level::Off},     {"verbose", "debug", Level::Warn},  // the first variable set decides
      {nullptr, "debug", Level::Debug}, {nullptr, "info,curl=trace", Level::Warn},
      {"", "debug", Level::Warn},       {" debug", nullptr, Level::Warn},
      {"3", nullptr, Level::Warn},      {"\xFF", "error", Level::Error},  // not Unicode: the fallback decides
  };
  for (const auto& c : cases) {
    EXPECT_EQ(logging::choose_level(c.own, c.fallback), c.expected)
        << (c.own ? c.own : "(unset)") << " / " << (c.fallback ? c.fallback : "(unset)");
  }
}

TEST(Log, RecordFormat) {
  EXPECT_EQ(logging::format_record(Level::Debug, "curl", "Connected"), "[DEBUG curl] Connected\n");
  EXPECT_EQ(logging::format_record(Level::Warn, "tls", "x"), "[WARN tls] x\n");
}

}  // namespace
