#include "fc/pages.hpp"

#include <gtest/gtest.h>

namespace {

json::Value parsed(const char* text) { return *json::parse(text); }

// A fake ListFunctions: answers in turn, recording the token of each call.
struct Pages {
  std::vector<std::string> answers;
  std::vector<std::optional<std::string>> tokens;
  fc::PageFetch fetch() {
    return [this](const std::optional<std::string>& token) -> Result<json::Value> {
      tokens.push_back(token);
      if (tokens.size() > answers.size()) return error_fail("asked for one page too many");
      return parsed(answers[tokens.size() - 1].c_str());
    };
  }
};

TEST(AllFunctionPages, FollowsTheTokenUntilThereIsNone) {
  const std::vector<std::vector<std::string>> endings = {
      {R"({"functions":[{"functionName":"c"}]})"},
      {R"({"functions":[{"functionName":"c"}],"nextToken":""})"},
      {R"({"functions":[{"functionName":"c"}],"nextToken":null})"},
  };
  for (const auto& ending : endings) {
    Pages pages{{R"({"functions":[{"functionName":"a"},{"functionName":"b"}],"nextToken":"t1"})",
                 R"({"functions":[],"nextToken":"t2"})", ending[0]}};
    auto all = fc::all_function_pages(pages.fetch());
    ASSERT_TRUE(all) << all.error().message;
    EXPECT_EQ(*all, parsed(R"({"functions":[{"functionName":"a"},{"functionName":"b"},{"functionName":"c"}]})"));
    const std::vector<std::optional<std::string>> tokens = {std::nullopt, "t1", "t2"};
    EXPECT_EQ(pages.tokens, tokens) << ending[0];
  }
}

TEST(AllFunctionPages, Failures) {
  struct Case {
    std::vector<std::string> answers;
    std::size_t max_pages;
    std::string message;
    std::size_t calls;
  };
  const Case cases[] = {
      {{R"({"nextToken":"a"})", R"({"nextToken":"b"})", R"({"nextToken":"a"})"},
       10,
       "ListFunctions page 3 repeats the earlier nextToken \"a\"",
       3},
      {{R"({"nextToken":"same"})", R"({"nextToken":"same"})"},
       10,
       "ListFunctions page 2 repeats the earlier nextToken \"same\"",
       2},
      {{R"({"nextToken":"a"})", R"({"nextToken":"b"})", R"({"nextToken":"c"})"},
       3,
       "ListFunctions still had a nextToken after 3 pages",
       3},
      {{R"({"nextToken":7})"}, 10, "ListFunctions page 1 has a nextToken that is not text", 1},
      {{R"({"nextToken":"a"})"}, 10, "asked for one page too many", 2},
  };
  for (const auto& c : cases) {
    Pages pages{c.answers};
    auto all = fc::all_function_pages(pages.fetch(), c.max_pages);
    ASSERT_FALSE(all) << c.message;
    EXPECT_EQ(all.error().kind, Fail::Kind::Error);
    EXPECT_EQ(all.error().message, c.message);
    EXPECT_EQ(pages.tokens.size(), c.calls) << c.message;
  }
}

// A full run of pages within the bound is not cut short.
TEST(AllFunctionPages, TheLastPageWithinTheBound) {
  Pages pages{{R"({"functions":[1],"nextToken":"a"})", R"({"functions":[2],"nextToken":"b"})", R"({"functions":[3]})"}};
  auto all = fc::all_function_pages(pages.fetch(), 3);
  ASSERT_TRUE(all) << all.error().message;
  EXPECT_EQ(*all, parsed(R"({"functions":[1,2,3]})"));
}

}  // namespace
