#include "openapi/pages.hpp"

#include <gtest/gtest.h>

namespace {

using openapi::ListPath;
using openapi::QueryPairs;

json::Value doc(const char* text) { return *json::parse(text); }

TEST(Pages, ListPathWords) {
  EXPECT_EQ(*openapi::list_path("Instances.Instance"), (ListPath{"Instances", "Instance"}));
  EXPECT_EQ(*openapi::list_path("functions"), (ListPath{"functions"}));
  EXPECT_EQ(*openapi::list_path("VSwitches.VSwitch[]"), (ListPath{"VSwitches", "VSwitch"}));
  for (const char* bad : {"", ".", "a.", ".a", "a..b", "a b", "a[0]", "a.b[]c", "[]", "a.*"}) {
    auto path = openapi::list_path(bad);
    ASSERT_FALSE(path) << bad;
    EXPECT_EQ(path.error().kind, Fail::Kind::Usage);
    EXPECT_NE(path.error().message.find("--pager-path"), std::string::npos);
  }
}

// The list is found one or two members down, as the provider's CLI finds
// it; never inside the list's own items.
TEST(Pages, FindsTheOneList) {
  const std::pair<const char*, ListPath> found[] = {
      {R"({"functions":[],"nextToken":"t"})", {"functions"}},
      {R"({"RequestId":"r","Instances":{"Instance":[{"Tags":{"Tag":[]}}]},"TotalCount":1})", {"Instances", "Instance"}},
      {R"({"Domains":{"PageData":[1]},"Meta":{"Name":"x"}})", {"Domains", "PageData"}},
  };
  for (const auto& [text, path] : found) {
    auto got = openapi::find_list(doc(text));
    ASSERT_TRUE(got) << text << ": " << got.error().message;
    EXPECT_EQ(*got, path) << text;
  }
  const std::pair<const char*, std::string> faults[] = {
      {R"({"AccountId":"1"})", "the answer holds no list to merge \xE2\x80\x94 name it with --pager-path"},
      {R"({"a":{"b":{"c":[]}}})", "the answer holds no list to merge \xE2\x80\x94 name it with --pager-path"},
      {R"([1,2])", "the answer holds no list to merge \xE2\x80\x94 name it with --pager-path"},
      {R"({"a":[],"b":{"c":[]}})",
       "the answer holds more than one list (a, b.c) \xE2\x80\x94 name one with --pager-path"},
  };
  for (const auto& [text, message] : faults) {
    auto got = openapi::find_list(doc(text));
    ASSERT_FALSE(got) << text;
    EXPECT_EQ(got.error().kind, Fail::Kind::Error);
    EXPECT_EQ(got.error().message, message);
  }
}

TEST(Pages, PageSizeRaisedOnlyWhenKnownAndNotGiven) {
  using Pair = std::pair<std::string, std::string>;
  EXPECT_EQ(openapi::raised_page_size("fc", "ListFunctions", {}), Pair("limit", "100"));
  EXPECT_EQ(openapi::raised_page_size("FC", "ListFunctions", {{"prefix", "a"}}), Pair("limit", "100"));
  EXPECT_EQ(openapi::raised_page_size("cdn", "DescribeUserDomains", {}), Pair("PageSize", "500"));
  EXPECT_EQ(openapi::raised_page_size("fc", "ListFunctions", {{"limit", "7"}}), std::nullopt);
  EXPECT_EQ(openapi::raised_page_size("fc", "ListTriggers", {}), std::nullopt);
  EXPECT_EQ(openapi::raised_page_size("ecs", "ListFunctions", {}), std::nullopt);
}

// A scripted run of pages: each fetch gets the parameters of the page it
// asks for and answers the next scripted page.
struct Script {
  std::vector<std::string> pages;
  std::vector<QueryPairs> asked;
  openapi::PageFetch fetch() {
    return [this](const QueryPairs& extra) -> Result<json::Value> {
      asked.push_back(extra);
      if (asked.size() > pages.size()) return error_fail("asked for page " + std::to_string(asked.size()));
      return doc(pages[asked.size() - 1].c_str());
    };
  }
};

TEST(Pages, FollowsTokensOfEitherSpelling) {
  Script s{{R"({"functions":[{"n":1},{"n":2}],"nextToken":"t1"})", R"({"functions":[{"n":3}],"nextToken":"t2"})",
            R"({"functions":[],"nextToken":""})"}};
  auto merged = openapi::all_pages("ListFunctions", s.fetch(), std::nullopt);
  ASSERT_TRUE(merged) << merged.error().message;
  EXPECT_EQ(json::compact(*merged), R"({"functions":[{"n":1},{"n":2},{"n":3}]})");
  EXPECT_EQ(s.asked, (std::vector<QueryPairs>{{}, {{"nextToken", "t1"}}, {{"nextToken", "t2"}}}));

  Script upper{{R"({"NextToken":"a","Items":{"Item":[1]},"RequestId":"r1"})", R"({"Items":{"Item":[2]}})"}};
  merged = openapi::all_pages("DescribeThings", upper.fetch(), std::nullopt);
  ASSERT_TRUE(merged) << merged.error().message;
  EXPECT_EQ(json::compact(*merged), R"({"Items":{"Item":[1,2]}})");
  EXPECT_EQ(upper.asked, (std::vector<QueryPairs>{{}, {{"NextToken", "a"}}}));
}

TEST(Pages, FollowsPageNumbersUntilTheTotal) {
  Script s{{R"({"PageNumber":1,"PageSize":2,"TotalCount":5,"Domains":{"Domain":["a","b"]}})",
            R"({"PageNumber":2,"PageSize":2,"TotalCount":5,"Domains":{"Domain":["c","d"]}})",
            R"({"PageNumber":3,"PageSize":2,"TotalCount":5,"Domains":{"Domain":["e"]}})"}};
  auto merged = openapi::all_pages("DescribeDomains", s.fetch(), ListPath{"Domains", "Domain"});
  ASSERT_TRUE(merged) << merged.error().message;
  EXPECT_EQ(json::compact(*merged), R"({"Domains":{"Domain":["a","b","c","d","e"]}})");
  EXPECT_EQ(s.asked, (std::vector<QueryPairs>{{}, {{"PageNumber", "2"}}, {{"PageNumber", "3"}}}));

  // Exactly a page's worth: no empty page after it.
  Script even{{R"({"PageNumber":1,"PageSize":2,"TotalCount":2,"L":[1,2]})"}};
  ASSERT_TRUE(openapi::all_pages("A", even.fetch(), std::nullopt));
  EXPECT_EQ(even.asked.size(), 1u);
  // No paging members at all: the one page is the whole listing.
  Script one{{R"({"L":[1]})"}};
  merged = openapi::all_pages("A", one.fetch(), std::nullopt);
  ASSERT_TRUE(merged);
  EXPECT_EQ(json::compact(*merged), R"({"L":[1]})");
}

// A service that hands back a token or a page number it gave before would
// keep the loop going for ever; each page is a request, so the loop stops
// with the action and page named.
TEST(Pages, LoopGuards) {
  struct Case {
    std::vector<std::string> pages;
    std::string message;
  };
  const Case cases[] = {
      {{R"({"L":[1],"NextToken":"a"})", R"({"L":[2],"NextToken":"b"})", R"({"L":[3],"NextToken":"a"})"},
       "ListThings page 3 repeats the earlier NextToken \"a\""},
      {{R"({"L":[1],"PageNumber":1,"PageSize":1,"TotalCount":9})",
        R"({"L":[1],"PageNumber":1,"PageSize":1,"TotalCount":9})"},
       "ListThings page 2 answers PageNumber 1 again"},
      {{R"({"L":[1],"nextToken":7})"}, "ListThings page 1 has a nextToken that is not text"},
      {{R"({"L":[1],"NextToken":"a"})", R"({"L":{"x":1},"NextToken":"b"})"},
       "ListThings page 2 holds L that is not a list"},
  };
  for (const auto& c : cases) {
    Script s{c.pages};
    auto merged = openapi::all_pages("ListThings", s.fetch(), std::nullopt);
    ASSERT_FALSE(merged) << c.message;
    EXPECT_EQ(merged.error().kind, Fail::Kind::Error);
    EXPECT_EQ(merged.error().message, c.message);
    EXPECT_EQ(s.asked.size(), c.pages.size()) << c.message;
  }

  // Every token new, but no end: bounded by the page limit.
  std::size_t n = 0;
  auto endless = [&n](const QueryPairs&) -> Result<json::Value> {
    json::Value page = json::Value::object();
    page["L"] = json::Value::array({n});
    page["NextToken"] = "t" + std::to_string(++n);
    return page;
  };
  auto merged = openapi::all_pages("ListThings", endless, std::nullopt, 5);
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error().message, "ListThings still had another page after 5 pages");
  EXPECT_EQ(n, 5u);
}

// The first failure of a page is the failure of the whole listing.
TEST(Pages, AFailedPageFailsTheListing) {
  Script s{{R"({"L":[1],"NextToken":"a"})"}};
  auto merged = openapi::all_pages("ListThings", s.fetch(), std::nullopt);
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error().message, "asked for page 2");
}

}  // namespace
