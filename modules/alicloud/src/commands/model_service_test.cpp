#include "commands/model_service.hpp"

#include <gtest/gtest.h>

namespace {

using fleet::Account;
using fleet::AccountsConfig;

TEST(ModelService, AccountChoiceNamesTheWayOut) {
  auto acct = [](const char* name) { return Account{name, {}, {}, {}, {}}; };
  struct Case {
    AccountsConfig config;
    std::optional<std::string> flag;
    std::optional<std::string> chosen;  // else the failure below
    Fail::Kind kind;
    std::string message;
  };
  const Case cases[] = {
      {{{acct("a"), acct("b")}, "b"}, "a", "a"},
      {{{acct("a"), acct("b")}, "b"}, std::nullopt, "b"},
      {{{acct("only")}, std::nullopt}, std::nullopt, "only"},
      {{{acct("a"), acct("a")}, std::nullopt}, "a", "a"},
      {{{acct("a"), acct("b")}, std::nullopt},
       "A",
       std::nullopt,
       Fail::Kind::Usage,
       "no account \"A\" — see `velmo alicloud accounts`"},
      {{{acct("a")}, "a"},
       "x\"y",
       std::nullopt,
       Fail::Kind::Usage,
       "no account \"x\\\"y\" — see `velmo alicloud accounts`"},
      {{{acct("only")}, "gone"},
       std::nullopt,
       std::nullopt,
       Fail::Kind::Error,
       "default account \"gone\" is not declared"},
      {{{}, std::nullopt},
       std::nullopt,
       std::nullopt,
       Fail::Kind::Usage,
       "no accounts configured — see `velmo alicloud accounts --example`"},
      {{{acct("one"), acct("two"), acct("three")}, std::nullopt},
       std::nullopt,
       std::nullopt,
       Fail::Kind::Usage,
       "several accounts configured — pick one with --account: one, two, three"},
  };
  for (const auto& c : cases) {
    auto got = commands::choose_account(c.config, c.flag);
    if (c.chosen) {
      ASSERT_TRUE(got) << *c.chosen << ": " << got.error().message;
      EXPECT_EQ((*got)->name, *c.chosen);
      EXPECT_GE(*got, c.config.accounts.data());  // a reference into the configuration
    } else {
      ASSERT_FALSE(got) << c.message;
      EXPECT_EQ(got.error().kind, c.kind) << c.message;
      EXPECT_EQ(got.error().message, c.message);
    }
  }
}

TEST(ModelService, ChatHintChosenByTheAnswersFacts) {
  auto refusal = [](long status, std::string code, std::string message) {
    return Fail::answer("HTTP", HttpFailure{status, std::move(code), std::move(message), "", "", "intl"});
  };
  const std::string dash = "\xE2\x80\x94";
  modelservice::RequestTarget alone{"intl", "https://x/v1", {}, "work", {}};
  modelservice::RequestTarget shared{"intl", "https://x/v1", {}, "work", {"cn-beijing", "us"}};
  struct Case {
    const char* what;
    Fail failure;
    const modelservice::RequestTarget* target;
    std::string hint;
  };
  const Case cases[] = {
      {"streamed only", refusal(400, "invalid_parameter_error", "This model only support stream mode, please"), &alone,
       " " + dash + " this model answers only with --stream"},
      {"thinking on",
       refusal(400, "invalid_parameter_error",
               "parameter.enable_thinking must be set to false for "
               "non-streaming calls"),
       &alone, " " + dash + " add --stream, or --thinking off"},
      {"thinking on, in Chinese",
       refusal(400, "",
               "parameter.enable_thinking\xE5\xBF\x85\xE9\xA1\xBB\xE8\xAE\xBE\xE7\xBD\xAE\xE4\xB8\xBA"
               "false"),
       &alone, " " + dash + " add --stream, or --thinking off"},
      {"stream words under another status", refusal(500, "", "only support stream mode"), &alone, ""},
      {"unknown model, one host", refusal(404, "model_not_found", "no such model"), &alone,
       " " + dash + " `models --host intl` lists the models of host intl"},
      {"unknown model, other hosts", refusal(404, "model_not_found", ""), &shared,
       " " + dash + " `models --host H` lists a host's models; account \"work\" also binds cn-beijing, us"},
      {"a message that only reads like the code", refusal(404, "NotFound", "model_not_found"), &alone, ""},
      {"no answer", Fail::error("transport: only support stream mode model_not_found"), &alone, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(commands::chat_hint(c.failure, *c.target), c.hint) << c.what;
    EXPECT_EQ(commands::with_chat_hint(c.failure, *c.target).message, c.failure.message + c.hint) << c.what;
  }
}

}  // namespace
