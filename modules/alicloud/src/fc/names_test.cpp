#include "fc/names.hpp"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
