// What the accounts file holds that the tool reads past: every finding as
// the user reads it, for a table of files.
#include <gtest/gtest.h>

#include "cli/texts.hpp"
#include "fleet/accounts.hpp"
#include "modelservice/hosts.hpp"

namespace {

using Lines = std::vector<std::string>;

const std::string DASH = "\xE2\x80\x94";
// These are the names of modelservice::HOST_NAMES, joined in that list's order. No case declares a
// host, so the built-in list is the whole of the expected tail.
const std::string EXPECTED_HOSTS = " " + DASH +
                                   " expected one of: token-plan-ap-southeast-1, intl, token-plan-cn-beijing, "
                                   "cn-beijing, us-east-1, cn-hongkong, coding-plan";

TEST(AccountsFindings, FilesAndTheirFindings) {
  struct Case {
    const char* what;
    std::string text;
    Lines findings;
  };
  // Every file must parse, and its findings must match exactly and in file order. The columns are
  // the ones the reader reports: {"notes": 1} gives column 8, the key's closing quote, and the
  // default "A" case gives column 44, the value's closing quote.
  const Case cases[] = {
      {"the example", std::string(cli::ACCOUNTS_EXAMPLE), {}},
      {"nothing at all", "{}", {}},
      {"a default that is declared", R"({"default": "", "accounts": [{"name": ""}]})", {}},
      {"a null default", R"({"default": null, "accounts": []})", {}},
      {"every host of the table, bound twice",
       R"({"accounts": [{"name": "a", "keys": [{"host": "intl"}, {"host": "token-plan-ap-southeast-1"}, {"host": "intl"}]}]})",
       {}},
      {"a member at the top", R"({"notes": 1})", {"unknown field \"notes\" at line 1 column 8 is ignored"}},
      {"the value of an unknown member is never shown",
       R"({"api_key": "sk-live-0000"})",
       {"unknown field \"api_key\" at line 1 column 10 is ignored"}},
      {"names of one level are unknown at another",
       R"({"name": "x", "accounts": [{"name": "a", "default": "a", "keys": [{"host": "intl", "name": "n"}]}]})",
       {"unknown field \"name\" at line 1 column 7 is ignored",
        "unknown field \"default\" in account \"a\" at line 1 column 50 is ignored",
        "unknown field \"name\" in the key binding of account \"a\" for host \"intl\" at line 1 column 89 is ignored"}},
      {"member names are case-sensitive",
       R"({"Accounts": [], "accounts": [{"name": "a", "keys": [{"host": "intl", "Env": "E"}]}]})",
       {"unknown field \"Accounts\" at line 1 column 11 is ignored",
        "unknown field \"Env\" in the key binding of account \"a\" for host \"intl\" at line 1 column 75 is ignored"}},
      {"a host the table does not have, and the empty host",
       R"({"accounts": [{"name": "a", "keys": [{"host": "Intl"}, {"host": ""}]}]})",
       {"account \"a\" binds a key to unknown host \"Intl\" at line 1 column 52" + EXPECTED_HOSTS,
        "account \"a\" binds a key to unknown host \"\" at line 1 column 66" + EXPECTED_HOSTS}},
      {"a default that names no account",
       R"({"accounts": [{"name": "a"}], "default": "A"})",
       {"default account \"A\" at line 1 column 44 is not declared"}},
      {"a default in a file without accounts",
       R"({"default": "prod"})",
       {"default account \"prod\" at line 1 column 18 is not declared"}},
      {"names in quoted form stay on one line",
       "{\"a\\nb\\u001b\": 1, \"accounts\": [{\"name\": \"x\\\"y\", \"keys\": [{\"host\": \"h\\r\"}]}]}",
       {"unknown field \"a\\nb\\u{1b}\" at line 1 column 13 is ignored",
        "account \"x\\\"y\" binds a key to unknown host \"h\\r\" at line 1 column 71" + EXPECTED_HOSTS}},
      {"in file order, whatever the order of the members",
       "{\n"
       "  \"accounts\": [\n"
       "    {\"keys\": [{\"note\": 1, \"host\": \"intel\"}],\n"
       "     \"extra\": true,\n"
       "     \"name\": \"ie\"}\n"
       "  ],\n"
       "  \"comment\": \"x\",\n"
       "  \"default\": \"gone\"\n"
       "}\n",
       {"unknown field \"note\" in the key binding of account \"ie\" for host \"intel\" at line 3 column 21 is ignored",
        "account \"ie\" binds a key to unknown host \"intel\" at line 3 column 41" + EXPECTED_HOSTS,
        "unknown field \"extra\" in account \"ie\" at line 4 column 12 is ignored",
        "unknown field \"comment\" at line 7 column 11 is ignored",
        "default account \"gone\" at line 8 column 19 is not declared"}},
  };
  for (const auto& c : cases) {
    // bindings defaults to Checked, so every binding is checked against the built-in hosts.
    auto file = fleet::parse_accounts(c.text, modelservice::HOST_NAMES);
    ASSERT_TRUE(file) << c.what << ": " << file.error();
    EXPECT_EQ(file->findings, c.findings) << c.what;
  }
}

TEST(AccountsFindings, AnEmptyHostListChecksNoHost) {
  // An empty host list turns off host checks, so "elsewhere" passes while the unknown member "x"
  // is still reported.
  auto file = fleet::parse_accounts(R"({"x": 0, "accounts": [{"name": "a", "keys": [{"host": "elsewhere"}]}]})", {});
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->findings, Lines{"unknown field \"x\" at line 1 column 4 is ignored"});
}

TEST(AccountsFindings, FindingsLeaveTheReadingAsItIs) {
  auto file = fleet::parse_accounts(
      R"({"default": "b", "x": 1, "accounts": [{"name": "a", "y": 2, "keys": [{"host": "z", "env": "E"}]}]})",
      modelservice::HOST_NAMES);
  ASSERT_TRUE(file) << file.error();
  // The four findings are "x" at the top, "y" in account "a", the unknown host "z" and the
  // undeclared default "b". None of them changes what was read, as the checks on config below
  // confirm.
  EXPECT_EQ(file->findings.size(), 4u);
  EXPECT_EQ(file->config.default_account, std::optional<std::string>("b"));
  ASSERT_EQ(file->config.accounts.size(), 1u);
  ASSERT_EQ(file->config.accounts[0].keys.size(), 1u);
  EXPECT_EQ(file->config.accounts[0].keys[0].host, "z");
  EXPECT_EQ(file->config.accounts[0].keys[0].env, std::optional<std::string>("E"));
}

}  // namespace
