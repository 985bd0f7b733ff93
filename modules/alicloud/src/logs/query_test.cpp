#include "logs/query.hpp"

#include <gtest/gtest.h>

namespace {

struct QueryCase {
  const char* label;
  logs::Filters filters;
  std::vector<std::string> invocations;
  const char* want;
};

class RecordsQuery : public ::testing::TestWithParam<QueryCase> {};

TEST_P(RecordsQuery, SelectsTheFunctionsRecords) {
  const QueryCase& c = GetParam();
  EXPECT_EQ(logs::records_query("web", c.filters, c.invocations), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Filters, RecordsQuery,
    ::testing::Values(
        QueryCase{"TopicAlone", {}, {}, R"(__topic__: "FCLogs:web")"},
        QueryCase{"RequestId", {"1-abc", std::nullopt, false}, {}, R"(__topic__: "FCLogs:web" and requestId: "1-abc")"},
        QueryCase{"Grep",
                  {std::nullopt, "connection reset", false},
                  {},
                  R"(__topic__: "FCLogs:web" and #"connection reset")"},
        QueryCase{"FailedInvocations",
                  {std::nullopt, "boom", true},
                  {"1-a", "1-b"},
                  R"(__topic__: "FCLogs:web" and (requestId: "1-a" or requestId: "1-b") and #"boom")"}),
    [](const auto& tested) { return std::string(tested.param.label); });

TEST(FailedInvocationsQuery, MarksFailureByTheMetricsField) {
  EXPECT_EQ(logs::failed_invocations_query("web", {}), R"(functionName: "web" and hasFunctionError: true)");
  EXPECT_EQ(logs::failed_invocations_query("web", {"1-abc", "x", true}),
            R"(functionName: "web" and hasFunctionError: true and requestId: "1-abc")");
}

TEST(QueryWords, ThatCouldChangeTheStatementAreRefused) {
  EXPECT_FALSE(logs::check_request_id("1-6553f1a0-8f2b"));
  EXPECT_FALSE(logs::check_grep("timed out after 3 s"));
  EXPECT_EQ(logs::check_request_id("a\" or \"b").value_or(""),
            "--request-id wants a request id (letters, digits and \"-\"), got \"a\\\" or \\\"b\"");
  EXPECT_TRUE(logs::check_request_id(""));
  EXPECT_TRUE(logs::check_request_id(std::string(129, 'a')));
  EXPECT_TRUE(logs::check_grep("say \"hi\""));
  EXPECT_TRUE(logs::check_grep("a\\b"));
  EXPECT_TRUE(logs::check_grep("line\nbreak"));
  EXPECT_TRUE(logs::check_grep(""));
}

}  // namespace
