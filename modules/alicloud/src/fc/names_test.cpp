#include "fc/names.hpp"
#include "fc/releases.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace {

TEST(FunctionName, FollowsFunctionComputeNamingRules) {
  const std::string longest = "a" + std::string(fc::MAX_FUNCTION_NAME - 1, '9');
  for (const std::string& good : {std::string("web"), std::string("my_func-2"), std::string("_x"), std::string("A"),
                                  std::string("a-"), longest}) {
    EXPECT_TRUE(fc::is_function_name(good)) << good;
  }
  for (const std::string& bad : {std::string(""), std::string("-web"), std::string("9lives"), std::string("a.b"),
                                 std::string("a b"), std::string("a/b"), std::string(".."), std::string("a?b"),
                                 std::string("a%2Fb"), std::string("\xC3\xA9t\xC3\xA9"), std::string("a$b"),
                                 longest + "x", std::string("a\tb"), std::string("\x7F")}) {
    EXPECT_FALSE(fc::is_function_name(bad)) << bad;
  }
}

TEST(FunctionName, MessageNamesTheRule) {
  EXPECT_EQ(fc::bad_function_name("-web"),
            "function name \"-web\" is not valid: use 1 to 64 letters, digits, \"_\" and \"-\", not beginning with a "
            "digit or \"-\"");
}

// An alias name goes into the request path whole: nothing but a plain word passes.
TEST(AliasName, IsOnePlainWord) {
  const std::string longest = "_" + std::string(fc::MAX_ALIAS_NAME - 1, 'a');
  for (const std::string& good : {std::string("prod"), std::string("_canary-2"), std::string("P"), longest}) {
    EXPECT_TRUE(fc::is_alias_name(good)) << good;
  }
  for (const std::string& bad : {std::string(""), std::string("1st"), std::string("-x"), std::string("a/b"),
                                 std::string(".."), std::string("a%2F"), longest + "a", std::string("a b")}) {
    EXPECT_FALSE(fc::is_alias_name(bad)) << bad;
  }
}

// PROJECT/LOGSTORE split at the first "/", each name by the log service's rule.
TEST(LogTarget, FollowsTheLogServiceNamingRules) {
  const std::string long_name(63, 'a');
  for (const std::string& good : {std::string("abc/def"), std::string("web-logs/fc_out-2"), std::string("9ab/0_z"),
                                  long_name + "/" + long_name}) {
    EXPECT_EQ(fc::log_target_fault(good), std::nullopt) << good;
  }
  const std::string project_rule =
      "is not valid: use 3 to 63 lower-case letters, digits and \"-\", beginning and ending with a letter or digit";
  const std::string store_rule =
      "is not valid: use 3 to 63 lower-case letters, digits, \"-\" and \"_\", beginning and ending with a letter or "
      "digit";
  const std::pair<std::string, std::string> bad[] = {
      {"", "--log wants PROJECT/LOGSTORE, got \"\""},
      {"abc", "--log wants PROJECT/LOGSTORE, got \"abc\""},
      {"/def", "--log wants PROJECT/LOGSTORE, got \"/def\""},
      {"ab/def", "--log: log project \"ab\" " + project_rule},
      {long_name + "a/def", "--log: log project \"" + long_name + "a\" " + project_rule},
      {"abc-/def", "--log: log project \"abc-\" " + project_rule},
      {"a_c/def", "--log: log project \"a_c\" " + project_rule},
      {"abc/De", "--log: logstore \"De\" " + store_rule},
      {"abc/def_", "--log: logstore \"def_\" " + store_rule},
      {"abc/d/f", "--log: logstore \"d/f\" " + store_rule},
  };
  for (const auto& [word, fault] : bad) EXPECT_EQ(fc::log_target_fault(word), fault) << word;
}

}  // namespace
