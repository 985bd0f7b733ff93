/*
 * Pins the home_base decision case by case: a non-empty override wins as given, even when
 * relative, and otherwise .velmo under HOME is returned only when that directory exists.
 */
#include "core/config/home.hpp"

#include <gtest/gtest.h>

namespace {

using config::home::home_base;
using Opt = std::optional<std::string>;

TEST(Home, Decision) {
  EXPECT_EQ(home_base(std::nullopt, Opt("/h"), false), std::nullopt);
  EXPECT_EQ(home_base(std::nullopt, Opt("/h"), true), Opt("/h/.velmo"));
  EXPECT_EQ(home_base(Opt(""), Opt("/h"), true), Opt("/h/.velmo"));
  EXPECT_EQ(home_base(Opt("/x"), std::nullopt, false), Opt("/x"));
  EXPECT_EQ(home_base(Opt("rel/dir"), Opt("/h"), true), Opt("rel/dir"));
  EXPECT_EQ(home_base(std::nullopt, std::nullopt, true), std::nullopt);
  // An empty HOME still counts as set, and gives the relative path .velmo.
  EXPECT_EQ(home_base(std::nullopt, Opt(""), true), Opt(".velmo"));
  EXPECT_EQ(home_base(std::nullopt, Opt("/h/"), true), Opt("/h/.velmo"));
}

}  // namespace
