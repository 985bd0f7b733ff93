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
      {true, "{\"a\":1\n", head + "\"error\":\"the answer was not JSON: EOF while parsing an object at line 2 column 0\"}\n"},
      {true, "{\"a\":}\n", head + "\"error\":\"the answer was not JSON: expected value at line 1 column 6\"}\n"},
      {false, "", head + "\"error\":\"it failed\"}\n"},
  };
  for (const auto& c : cases) {
    commands::AccountOutcome outcome;
    outcome.ok = c.ok;
    outcome.out = c.out;
    outcome.message = "it failed";
    EXPECT_EQ(commands::account_json(target, outcome), c.line) << c.out;
  }
}

}  // namespace
