/*
 * Checks parse_accounts on accounts-file text: which fields it reads, which JSON shapes it
 * accepts, and the exact message it gives for each fault. Each test passes the text with an empty
 * second argument and reads the result through `config->config` on success or `config.error()` on
 * failure. Every fault message ends with a line and column. Account names that begin with "-" or
 * hold a control character are refused, and the message names the account by its 1-based position.
 */
#include "fleet/accounts.hpp"

#include <gtest/gtest.h>

namespace {

// Keys the parser does not know ("notes" at the top, "extra" on an account, a null "notes" on a
// key) are skipped, not refused, whatever their value.
TEST(AccountsFile, ReadsEveryField) {
  auto config = fleet::parse_accounts(R"({
    "default": "ie",
    "notes": {"anything": [1, 2]},
    "accounts": [
      {"name": "ie", "purpose": "prod", "aliyun_profile": "ro", "region": "ap-southeast-1", "extra": true,
       "keys": [
         {"host": "intl", "env": "INTL_KEY", "secrets": ["a", "b"], "notes": null},
         {"host": "token-plan-ap-southeast-1"}
       ]},
      {"name": "bare"}
    ]
  })",
                                      {});
  // On failure, the message is streamed so the cause shows in the test log.
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->config.default_account, std::optional<std::string>("ie"));
  ASSERT_EQ(config->config.accounts.size(), 2u);
  const auto& ie = config->config.accounts[0];
  EXPECT_EQ(ie.name, "ie");
  EXPECT_EQ(ie.purpose, std::optional<std::string>("prod"));
  EXPECT_EQ(ie.aliyun_profile, std::optional<std::string>("ro"));
  EXPECT_EQ(ie.region, std::optional<std::string>("ap-southeast-1"));
  ASSERT_EQ(ie.keys.size(), 2u);
  EXPECT_EQ(ie.keys[0].host, "intl");
  EXPECT_EQ(ie.keys[0].env, std::optional<std::string>("INTL_KEY"));
  EXPECT_EQ(ie.keys[0].secrets, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ie.keys[1].host, "token-plan-ap-southeast-1");
  EXPECT_FALSE(ie.keys[1].env);
  EXPECT_TRUE(ie.keys[1].secrets.empty());
  const auto& bare = config->config.accounts[1];
  // An account given only a name leaves every optional field empty and has no keys.
  EXPECT_FALSE(bare.purpose || bare.aliyun_profile || bare.region);
  EXPECT_TRUE(bare.keys.empty());
}

// White space around the document, including "\r\n\t", is accepted. A null optional field reads as
// absent. Empty strings pass for both `name` and `host`. A dash after the first character ("a-")
// is allowed, because only a leading dash is refused.
TEST(AccountsFile, AcceptedShapes) {
  struct Case {
    const char* text;
    std::size_t accounts;
    bool has_default;
  };
  const Case cases[] = {
      {"{}", 0, false},
      {" {\"accounts\": []}\r\n\t ", 0, false},
      {R"({"default": null})", 0, false},
      {R"({"default": "x"})", 0, true},
      {R"({"accounts": [{"name": "a", "purpose": null, "region": null, "aliyun_profile": null}]})", 1, false},
      {R"({"accounts": [{"name": "", "keys": [{"host": "", "env": null, "secrets": []}]}]})", 1, false},
      {R"({"accounts": [{"name": "a-"}, {"name": "\u00e9t\u00e9 \u00a0x"}]})", 2, false},
  };
  for (const auto& c : cases) {
    auto config = fleet::parse_accounts(c.text, {});
    ASSERT_TRUE(config) << c.text << ": " << config.error();
    EXPECT_EQ(config->config.accounts.size(), c.accounts) << c.text;
    EXPECT_EQ(config->config.default_account.has_value(), c.has_default) << c.text;
  }
}

// The column is the last character the parser read. For `{"default": 1}`, the "1" is character 13.
// For "{} x", the "x" is character 4. For an empty text, nothing was read, so the column is 0.
TEST(AccountsFile, Faults) {
  struct Case {
    const char* text;
    // Compared in full, so the position is checked too.
    const char* fault;  // the whole description
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"accounts": null})", "invalid type: null, expected a sequence at line 1 column 17"},
      {R"({"accounts": [{"purpose": "p"}]})", "missing field `name` at line 1 column 30"},
      {R"({"accounts": [{"name": "a", "name": "b"}]})", "duplicate field `name` at line 1 column 34"},
      {R"({"accounts": [{"name": 5}]})", "invalid type: integer, expected a string at line 1 column 24"},
      {R"({"accounts": [{"name": "a", "keys": "k"}]})",
       "invalid type: string, expected a sequence at line 1 column 39"},
      {R"({"accounts": [{"name": "a", "keys": [{"env": "E"}]}]})", "missing field `host` at line 1 column 49"},
      {R"({"accounts": [{"name": "a", "keys": [{"host": "h", "secrets": {}}]}]})",
       "invalid type: map, expected a sequence at line 1 column 64"},
      {R"({"accounts": [{"name": "a", "keys": [{"host": "h", "secrets": [1]}]}]})",
       "invalid type: integer, expected a string at line 1 column 64"},
      {R"({"accounts": [{"name": "a", "keys": [{"host": "h", "secrets": null}]}]})",
       "invalid type: null, expected a sequence at line 1 column 66"},
      {R"({"accounts": [{"name": "a", "keys": null}]})", "invalid type: null, expected a sequence at line 1 column 40"},
      {R"({"accounts": [{"name": null}]})", "invalid type: null, expected a string at line 1 column 27"},
      {R"({"default": 1})", "invalid type: integer, expected a string at line 1 column 13"},
      {"[]", "invalid type: sequence, expected struct AccountsConfig at line 1 column 2"},
      {R"({"accounts": ["a"]})", "invalid type: string, expected struct Account at line 1 column 17"},
      {"{} x", "trailing characters at line 1 column 4"},
      {R"({"accounts": [], "accounts": []})", "duplicate field `accounts` at line 1 column 27"},
      // A name that would read as a flag, or cannot be typed, named by position.
      {R"({"accounts": [{"name": "a"}, {"name": "-h"}]})",
       "account 2: `name` must not begin with \"-\" at line 1 column 42"},
      {R"({"accounts": [{"name": "--help"}]})", "account 1: `name` must not begin with \"-\" at line 1 column 31"},
      {R"({"accounts": [{"name": "a\tb"}]})",
       "account 1: `name` must not hold a control character at line 1 column 29"},
      {R"({"accounts": [{"name": "a\u007f"}]})",
       "account 1: `name` must not hold a control character at line 1 column 32"},
      {R"({"accounts": [{"name": "a\u0085"}]})",
       "account 1: `name` must not hold a control character at line 1 column 32"},
  };
  // Each text must fail, and the message must match exactly. A case that parses stops at
  // ASSERT_FALSE before error() is read.
  for (const auto& c : cases) {
    auto config = fleet::parse_accounts(c.text, {});
    ASSERT_FALSE(config) << c.text;
    EXPECT_EQ(config.error(), c.fault) << c.text;
  }
}

}  // namespace
