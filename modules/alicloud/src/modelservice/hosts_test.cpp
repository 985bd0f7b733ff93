#include "modelservice/hosts.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace {

using fleet::Account;
using fleet::AccountsConfig;

fleet::Lookup table(std::map<std::string, std::string> values) {
  return [values](const std::string& name) -> fleet::Looked {
    auto it = values.find(name);
    if (it == values.end()) return unexpected(name + " is missing");
    return it->second;
  };
}

std::optional<std::string> value_of(const fleet::Looked& looked) {
  if (!looked) return std::nullopt;
  return *looked;
}

// Keeps VELMO_HOME pointed at a fixed path for the account-file messages.
struct FixedHome {
  std::optional<std::string> saved;
  FixedHome() {
    if (const char* v = std::getenv("VELMO_HOME")) saved = v;
    ::setenv("VELMO_HOME", "/fleet", 1);
  }
  ~FixedHome() {
    if (saved) {
      ::setenv("VELMO_HOME", saved->c_str(), 1);
    } else {
      ::unsetenv("VELMO_HOME");
    }
  }
};

TEST(Hosts, BuiltInHostsHaveTheirUrlNoteAndOverrideVariable) {
  struct Row {
    std::string_view name, base_url, variable;
  };
  const Row rows[] = {
      {"token-plan-ap-southeast-1", "https://token-plan.ap-southeast-1.maas.aliyuncs.com/compatible-mode/v1",
       "VELMO_ALICLOUD_BASE_URL_TOKEN_PLAN_AP_SOUTHEAST_1"},
      {"intl", "https://dashscope-intl.aliyuncs.com/compatible-mode/v1", "VELMO_ALICLOUD_BASE_URL_INTL"},
      {"token-plan-cn-beijing", "https://token-plan.cn-beijing.maas.aliyuncs.com/compatible-mode/v1",
       "VELMO_ALICLOUD_BASE_URL_TOKEN_PLAN_CN_BEIJING"},
      {"cn-beijing", "https://dashscope.aliyuncs.com/compatible-mode/v1", "VELMO_ALICLOUD_BASE_URL_CN_BEIJING"},
      {"us-east-1", "https://dashscope-us.aliyuncs.com/compatible-mode/v1", "VELMO_ALICLOUD_BASE_URL_US_EAST_1"},
      {"cn-hongkong", "https://cn-hongkong.dashscope.aliyuncs.com/compatible-mode/v1",
       "VELMO_ALICLOUD_BASE_URL_CN_HONGKONG"},
      {"coding-plan", "https://coding.dashscope.aliyuncs.com/v1", "VELMO_ALICLOUD_BASE_URL_CODING_PLAN"},
  };
  ASSERT_EQ(modelservice::HOSTS.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto& host = modelservice::HOSTS[i];
    EXPECT_EQ(host.name, rows[i].name);
    EXPECT_EQ(host.base_url, rows[i].base_url);
    EXPECT_EQ(modelservice::base_url_variable(host), rows[i].variable);
    EXPECT_FALSE(host.note.empty()) << host.name;
    EXPECT_EQ(host.origin, modelservice::Origin::BuiltIn);
  }
}

TEST(Hosts, DeclaredHostsFollowTheBuiltInOnes) {
  fleet::AccountsConfig config;
  config.hosts = {{"ws-a", "https://ws-1.eu-central-1.maas.aliyuncs.com/compatible-mode/v1", "team"},
                  {"ws-b", "https://gw.example/v1", std::nullopt}};
  ::setenv("VELMO_ALICLOUD_BASE_URL_WS_A", "https://elsewhere.example/v1", 1);
  auto table = modelservice::host_table(config);
  ::unsetenv("VELMO_ALICLOUD_BASE_URL_WS_A");
  ASSERT_EQ(table.size(), modelservice::HOSTS.size() + 2);
  EXPECT_EQ(table[7].name, "ws-a");
  EXPECT_EQ(table[7].note, "team");
  EXPECT_EQ(table[7].origin, modelservice::Origin::Declared);
  EXPECT_EQ(table[8].name, "ws-b");
  EXPECT_EQ(table[8].note, "");
  // The file's URL is the declared host's: no variable replaces it.
  ::setenv("VELMO_ALICLOUD_BASE_URL_WS_A", "https://elsewhere.example/v1", 1);
  EXPECT_EQ(modelservice::base_url(table[7]), "https://ws-1.eu-central-1.maas.aliyuncs.com/compatible-mode/v1");
  ::unsetenv("VELMO_ALICLOUD_BASE_URL_WS_A");
  auto names = modelservice::host_names(config);
  ASSERT_EQ(names.size(), 9u);
  EXPECT_EQ(names[1], "intl");
  EXPECT_EQ(names[8], "ws-b");
  EXPECT_EQ(modelservice::find_host(table, "ws-b"), &table[8]);
  EXPECT_EQ(modelservice::find_host(table, "ws-c"), nullptr);
}

TEST(Hosts, BaseUrlOverride) {
  const modelservice::Host& intl = modelservice::HOSTS[1];
  struct Case {
    const char* value;
    const char* url;  // nullptr: refused
  };
  const Case cases[] = {
      {"", "https://dashscope-intl.aliyuncs.com/compatible-mode/v1"},
      {"https://127.0.0.1:8443/v1", "https://127.0.0.1:8443/v1"},
      // Request paths begin with "/": trailing ones go, so no "//" is sent.
      {"https://localhost:1/v1/", "https://localhost:1/v1"},
      {"https://localhost:1//", "https://localhost:1"},
      {"http://127.0.0.1:8443/v1", nullptr},
      {"127.0.0.1:8443/v1", nullptr},
      {"https://key@evil.localhost/v1", nullptr},
      {"https://localhost/v1?x=", nullptr},
  };
  for (const auto& c : cases) {
    ::setenv("VELMO_ALICLOUD_BASE_URL_INTL", c.value, 1);
    auto url = modelservice::checked_base_url(intl);
    if (c.url) {
      ASSERT_TRUE(url) << c.value;
      EXPECT_EQ(*url, c.url);
      EXPECT_EQ(modelservice::base_url(intl), c.url);
      EXPECT_TRUE(modelservice::check_base_urls(modelservice::host_table({}))) << c.value;
      continue;
    }
    ASSERT_FALSE(url) << c.value;
    EXPECT_EQ(url.error().kind, Fail::Kind::Usage);
    EXPECT_EQ(url.error().message, std::string("VELMO_ALICLOUD_BASE_URL_INTL \"") + c.value +
                                       "\" is not an https:// URL \xE2\x80\x94 https://host[:port][/path], without "
                                       "user info, query or fragment");
    EXPECT_EQ(modelservice::base_url(intl), "");
    auto all = modelservice::check_base_urls(modelservice::host_table({}));
    ASSERT_FALSE(all);
    EXPECT_EQ(all.error().message, url.error().message);
  }
  ::unsetenv("VELMO_ALICLOUD_BASE_URL_INTL");
}

TEST(Hosts, PickHostAndKey) {
  FixedHome home;
  fleet::AccountsConfig declared;
  declared.hosts = {{"ws-a", "https://ws.example/v1", std::nullopt}};
  const auto declared_table = modelservice::host_table(declared);
  fleet::KeyLookups lookups{table({{"TP", "tp-key"}, {"IN", "in-key"}}), table({{"sec", "sec-key"}})};
  using B = fleet::KeyBinding;
  struct Case {
    const char* what;
    std::vector<B> keys;
    std::optional<std::string> flag;
    std::optional<std::string> host;  // else the failure below
    Fail::Kind kind;
    std::string message;
    std::string source;  // of the key the choice resolved; "" for none
  };
  const Case cases[] = {
      {"table order beats binding order",
       {{"intl", "IN", {}}, {"token-plan-ap-southeast-1", "TP", {}}},
       std::nullopt,
       "token-plan-ap-southeast-1",
       {},
       "",
       "env:TP"},
      {"first host without key passed over",
       {{"token-plan-ap-southeast-1", "NONE", {}}, {"intl", std::nullopt, {"sec"}}},
       std::nullopt,
       "intl",
       {},
       "",
       "secrets:sec"},
      {"only the first binding per host counts",
       {{"intl", "NONE", {}}, {"intl", "IN", {}}},
       std::nullopt,
       std::nullopt,
       Fail::Kind::Error,
       "account \"acc\" has no resolvable key (intl: NONE is missing)"},
      {"every bound host says why, in table order",
       {{"ws-a", "NONE", {"gone", "\x1b]0;t"}}, {"intl", std::nullopt, {"gone"}}},
       std::nullopt,
       std::nullopt,
       Fail::Kind::Error,
       "account \"acc\" has no resolvable key (intl: gone is missing; ws-a: NONE is missing; gone is missing; "
       "\xef\xbf\xbd]0;t is missing)"},
      {"no bindings",
       {},
       std::nullopt,
       std::nullopt,
       Fail::Kind::Error,
       "account \"acc\" has no resolvable key — bind one in /fleet/config/alicloud-accounts.json"},
      {"flag chooses without looking at keys", {{"intl", "IN", {}}}, "intl", "intl"},
      {"flag compares exactly",
       {{"intl", "IN", {}}},
       "INTL",
       std::nullopt,
       Fail::Kind::Usage,
       "unknown host \"INTL\" — expected one of: token-plan-ap-southeast-1, intl, token-plan-cn-beijing, cn-beijing, "
       "us-east-1, cn-hongkong, coding-plan, ws-a"},
      {"a later catalogue host by flag", {}, "coding-plan", "coding-plan"},
      {"a declared host by flag", {}, "ws-a", "ws-a"},
      {"declared hosts come last in the default choice",
       {{"ws-a", "TP", {}}, {"cn-hongkong", std::nullopt, {"sec"}}},
       std::nullopt,
       "cn-hongkong",
       {},
       "",
       "secrets:sec"},
      {"a declared host is chosen by its key",
       {{"ws-a", "TP", {}}, {"intl", "NONE", {}}},
       std::nullopt,
       "ws-a",
       {},
       "",
       "env:TP"},
      {"flag with odd characters is quoted",
       {},
       "a\tb",
       std::nullopt,
       Fail::Kind::Usage,
       "unknown host \"a\\tb\" — expected one of: token-plan-ap-southeast-1, intl, token-plan-cn-beijing, cn-beijing, "
       "us-east-1, cn-hongkong, coding-plan, ws-a"},
  };
  for (const auto& c : cases) {
    Account account{"acc", {}, {}, {}, c.keys};
    auto got = modelservice::pick_host(account, c.flag, lookups, declared_table);
    if (c.host) {
      ASSERT_TRUE(got) << c.what << ": " << got.error().message;
      EXPECT_EQ(got->host->name, *c.host) << c.what;
      EXPECT_EQ(got->key ? got->key->source : "", c.source) << c.what;
    } else {
      ASSERT_FALSE(got) << c.what;
      EXPECT_EQ(got.error().kind, c.kind) << c.what;
      EXPECT_EQ(got.error().message, c.message) << c.what;
    }
  }

  Account account{"acc", {}, {}, {}, {{"intl", "NONE", {"sec"}}, {"intl", "IN", {}}}};
  auto key = modelservice::key_for_host(account, modelservice::HOSTS[1], lookups);
  ASSERT_TRUE(key && *key);
  EXPECT_EQ((*key)->key, "sec-key");
  EXPECT_EQ((*key)->source, "secrets:sec");
  EXPECT_FALSE(modelservice::key_for_host(account, modelservice::HOSTS[0], lookups));
  Account unresolved{"acc", {}, {}, {}, {{"intl", "NONE", {"gone"}}}};
  auto why = modelservice::key_for_host(unresolved, modelservice::HOSTS[1], lookups);
  ASSERT_TRUE(why && !*why);
  EXPECT_EQ(why->error(), "NONE is missing; gone is missing");
}

// Lookups that count how often each name was asked for.
struct CountingLookups {
  std::map<std::string, int> asked;
  fleet::KeyLookups lookups() {
    auto counted = [this](std::map<std::string, std::string> values) -> fleet::Lookup {
      return [this, values](const std::string& name) -> fleet::Looked {
        ++asked[name];
        auto it = values.find(name);
        if (it == values.end()) return unexpected(name + " is missing");
        return it->second;
      };
    };
    return {counted({{"TP", "tp-key"}}), counted({{"sec", "sec-key"}})};
  }
};

TEST(Hosts, EachKeyResolvedOncePerTarget) {
  FixedHome home;
  using B = fleet::KeyBinding;
  struct Case {
    const char* what;
    std::vector<B> keys;
    std::optional<std::string> flag;
    std::string source;  // of the target's key; "" when the target fails
    std::map<std::string, int> asked;
  };
  const Case cases[] = {
      {"default choice keeps the key it resolved",
       {{"token-plan-ap-southeast-1", std::nullopt, {"sec"}}},
       std::nullopt,
       "secrets:sec",
       {{"sec", 1}}},
      {"passed-over host, then the chosen one",
       {{"token-plan-ap-southeast-1", "NONE", {"gone"}}, {"intl", std::nullopt, {"sec"}}},
       std::nullopt,
       "secrets:sec",
       {{"NONE", 1}, {"gone", 1}, {"sec", 1}}},
      {"named host resolves after the choice", {{"intl", "TP", {"sec"}}}, "intl", "env:TP", {{"TP", 1}}},
      {"named host without a key", {{"intl", "NONE", {"gone"}}}, "intl", "", {{"NONE", 1}, {"gone", 1}}},
  };
  for (const auto& c : cases) {
    CountingLookups counting;
    Account account{"acc", {}, {}, {}, c.keys};
    auto got = modelservice::account_target(account, c.flag, counting.lookups(), modelservice::host_table({}));
    if (c.source.empty()) {
      ASSERT_FALSE(got) << c.what;
      EXPECT_EQ(got.error().message, "no resolvable key for host intl (NONE is missing; gone is missing)") << c.what;
    } else {
      ASSERT_TRUE(got) << c.what << ": " << got.error().message;
      EXPECT_EQ(got->key.source, c.source) << c.what;
    }
    EXPECT_EQ(counting.asked, c.asked) << c.what;
  }
}

TEST(Hosts, RememberingLooksUpEachNameOnce) {
  CountingLookups counting;
  auto lookups = modelservice::remembering(counting.lookups());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(value_of(lookups.env("TP")), "tp-key");
    EXPECT_EQ(lookups.env("NONE").error(), "NONE is missing");
    EXPECT_EQ(value_of(lookups.secrets("sec")), "sec-key");
  }
  // The same name in the other kind of lookup is another key.
  EXPECT_EQ(value_of(lookups.secrets("TP")), std::nullopt);
  const std::map<std::string, int> asked = {{"TP", 2}, {"NONE", 1}, {"sec", 1}};
  EXPECT_EQ(counting.asked, asked);
}

}  // namespace
