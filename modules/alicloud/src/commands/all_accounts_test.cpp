#include "commands/all_accounts.hpp"

#include <gtest/gtest.h>

namespace {

// An account's JSON line is the same whether its run's output is taken as
// it is (this program's own compact line) or parsed and written again.
TEST(AllAccounts, JsonLineOfEveryKindOfOutput) {
  const commands::AccountTarget target{"prod", "p", "eu-central-1"};
  const std::string head = R"({"account":"prod","profile":"p","region":"eu-central-1",)";
  struct Case {
    bool ok;
    std::string out;
    std::string line;
  };
  const Case cases[] = {
      {true, "{\"a\":[1,2.5,\"x\\n\\u0001\"],\"\xC3\xA9\":null}\n",
       head + "\"result\":{\"a\":[1,2.5,\"x\\n\\u0001\"],\"\xC3\xA9\":null}}\n"},
      {true, "[]\n", head + "\"result\":[]}\n"},
      // Not this program's own compact line: parsed and written again.
      {true, "{ \"a\" : 1 }\n", head + "\"result\":{\"a\":1}}\n"},
      {true, "{\"a\":1}\n\n", head + "\"result\":{\"a\":1}}\n"},
      {true, "{\"a\":1}", head + "\"result\":{\"a\":1}}\n"},
      {true, "\"text\"\n", head + "\"result\":\"text\"}\n"},
      {true, "{\"a\":1\n",
       head + "\"error\":{\"message\":\"the answer was not JSON: EOF while parsing an object at line 2 column 0\"}}\n"},
      {true, "{\"a\":}\n",
       head + "\"error\":{\"message\":\"the answer was not JSON: expected value at line 1 column 6\"}}\n"},
      {false, "", head + "\"error\":{\"message\":\"it failed\"}}\n"},
      // The error the run's own --json printed is taken whole.
      {false, "{\"error\":{\"status\":403,\"code\":\"Denied\",\"message\":\"m\"}}\n",
       head + "\"error\":{\"status\":403,\"code\":\"Denied\",\"message\":\"m\"}}\n"},
      // Anything else a failed run printed is not its error.
      {false, "{\"error\":\"text\"}\n", head + "\"error\":{\"message\":\"it failed\"}}\n"},
      {false, "{\"error\":{},\"result\":1}\n", head + "\"error\":{\"message\":\"it failed\"}}\n"},
  };
  for (const auto& c : cases) {
    commands::AccountOutcome outcome;
    outcome.ok = c.ok;
    outcome.out = c.out;
    outcome.message = "it failed";
    EXPECT_EQ(commands::account_json(target, outcome), c.line) << c.out;
  }
}

// The members a script reads, in a fixed order, only those known.
TEST(AllAccounts, FailureAsAnObject) {
  HttpFailure all{403, "NoPermission", "not allowed", "r-1", "ListFunctions", "fc.example"};
  HttpFailure bare{502, "", "", "", "", "fc.example"};
  const std::pair<Fail, std::string> cases[] = {
      {Fail::answer("HTTP 403: {…}", all),
       R"({"error":{"action":"ListFunctions","status":403,"code":"NoPermission","message":"not allowed","request_id":"r-1"}})"},
      // Without the service's own message the whole message stands in.
      {Fail::answer("HTTP 502: ", bare), R"({"error":{"status":502,"message":"HTTP 502: "}})"},
      {Fail::error("transport: Connection refused"), R"({"error":{"message":"transport: Connection refused"}})"},
  };
  for (const auto& [fail, line] : cases) EXPECT_EQ(commands::failure_line(fail), line + "\n");
}

}  // namespace
