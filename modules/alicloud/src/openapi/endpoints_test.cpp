#include "openapi/endpoints.hpp"

#include <gtest/gtest.h>

#include <tuple>

namespace {

TEST(Endpoints, HostTable) {
  struct Case {
    const char* product;
    const char* region;
    std::optional<std::string> account;
    const char* host;
  };
  const Case cases[] = {
      {"sts", "ap-southeast-1", std::nullopt, "sts.aliyuncs.com"},
      {"fc", "ap-southeast-1", "123", "123.ap-southeast-1.fc.aliyuncs.com"},
      {"cr", "cn-hangzhou", std::nullopt, "cr.cn-hangzhou.aliyuncs.com"},
      {"cdn", "", std::nullopt, "cdn.aliyuncs.com"},
      {"cdn", "eu-central-1", "9", "cdn.aliyuncs.com"},
      {"alidns", "x", std::nullopt, "alidns.aliyuncs.com"},
      {"eventbridge", "us-west-1", std::nullopt, "eventbridge.us-west-1.aliyuncs.com"},
      {"bss", "ap-southeast-1", std::nullopt, "business.ap-southeast-1.aliyuncs.com"},
      // Any case of a known name is that product.
      {"STS", "ap-southeast-1", std::nullopt, "sts.aliyuncs.com"},
      {"Fc", "ap-southeast-1", "7", "7.ap-southeast-1.fc.aliyuncs.com"},
      // Any other product: its regional endpoint, the name in lower case.
      {"ecs", "cn-hangzhou", std::nullopt, "ecs.cn-hangzhou.aliyuncs.com"},
      {"ECS", "cn-hangzhou", "1", "ecs.cn-hangzhou.aliyuncs.com"},
      {"r-kvstore", "eu-central-1", std::nullopt, "r-kvstore.eu-central-1.aliyuncs.com"},
  };
  for (const auto& c : cases) {
    auto host = openapi::endpoint_under(openapi::DEFAULT_API_DOMAIN, c.product, c.region, c.account);
    ASSERT_TRUE(host) << c.product;
    EXPECT_EQ(*host, c.host);
  }
}

TEST(Endpoints, Failures) {
  const std::pair<const char*, std::string> cases[] = {
      {"FC", "fc endpoints need the account id"},
      {"fc", "fc endpoints need the account id"},
      {"a.b",
       "product \"a.b\" is not a product name — letters, digits and \"-\" (known: sts, fc, cr, cdn, alidns, "
       "eventbridge, bss)"},
      {"",
       "product \"\" is not a product name — letters, digits and \"-\" (known: sts, fc, cr, cdn, alidns, "
       "eventbridge, bss)"},
      {"x-",
       "product \"x-\" is not a product name — letters, digits and \"-\" (known: sts, fc, cr, cdn, alidns, "
       "eventbridge, bss)"},
      {"evil.localhost:1/#",
       "product \"evil.localhost:1/#\" is not a product name — letters, digits and \"-\" "
       "(known: sts, fc, cr, cdn, alidns, eventbridge, bss)"},
  };
  for (const auto& [product, message] : cases) {
    auto host = openapi::endpoint_under("aliyuncs.com", product, "r", std::nullopt);
    ASSERT_FALSE(host) << product;
    EXPECT_EQ(host.error(), message);
  }
}

TEST(Endpoints, RegionsAndAccountIdsThatCannotBePartOfAHost) {
  for (const char* good : {"ap-southeast-1", "cn-hangzhou", "r", "a1", "1"}) {
    EXPECT_TRUE(openapi::is_region(good)) << good;
  }
  for (const char* bad : {"", "-a", "a-", "a--b", "AP-southeast-1", "ap_southeast", "a.b", "x@evil.localhost:1/", "a b",
                          "a/b", "\xC3\xA9"}) {
    EXPECT_FALSE(openapi::is_region(bad)) << bad;
  }
  for (const char* good : {"1234567890", "0"}) EXPECT_TRUE(openapi::is_account_id(good)) << good;
  for (const char* bad : {"", "12a", "evil.localhost:1/", "-1", " 1", "\xD9\xA1"}) {
    EXPECT_FALSE(openapi::is_account_id(bad)) << bad;
  }
  // The last line of defence: an unchecked value never becomes a host.
  const std::tuple<const char*, const char*, std::optional<std::string>, std::string> cases[] = {
      {"cr", "x@evil.localhost:1/", std::nullopt, "region \"x@evil.localhost:1/\" is not a region name"},
      {"ecs", "x@evil.localhost:1/", std::nullopt, "region \"x@evil.localhost:1/\" is not a region name"},
      {"fc", "", std::string("1"), "region \"\" is not a region name"},
      {"fc", "r", std::string(""), "account id \"\" is not all digits"},
      {"fc", "r", std::string("1.evil.localhost:1/#"), "account id \"1.evil.localhost:1/#\" is not all digits"},
  };
  for (const auto& [product, region, account, message] : cases) {
    auto host = openapi::endpoint_under("aliyuncs.com", product, region, account);
    ASSERT_FALSE(host) << region;
    EXPECT_EQ(host.error(), message);
  }
}

TEST(Endpoints, DomainOverrideFromEnvironment) {
  ::setenv("VELMO_ALICLOUD_API_DOMAIN", "test.localhost:8443", 1);
  auto host = openapi::endpoint_for("fc", "ap-southeast-1", std::string("42"));
  ASSERT_TRUE(host);
  EXPECT_EQ(*host, "42.ap-southeast-1.fc.test.localhost:8443");
  for (const char* bad : {"evil.example/x", "a@b", "h:", "h:port", "h:123456", ":1", "h:65536"}) {
    ::setenv("VELMO_ALICLOUD_API_DOMAIN", bad, 1);
    auto refused = openapi::endpoint_for("sts", "", std::nullopt);
    ASSERT_FALSE(refused) << bad;
    EXPECT_NE(refused.error().find("is not a host name"), std::string::npos);
  }
  ::setenv("VELMO_ALICLOUD_API_DOMAIN", "", 1);
  EXPECT_EQ(*openapi::endpoint_for("sts", "", std::nullopt), "sts.aliyuncs.com");
  ::unsetenv("VELMO_ALICLOUD_API_DOMAIN");
  EXPECT_EQ(*openapi::endpoint_for("sts", "", std::nullopt), "sts.aliyuncs.com");
}

TEST(Endpoints, VersionTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"sts", "2015-04-01"},
      {"fc", "2023-03-30"},
      {"cr", "2016-06-07"},
      {"cdn", "2018-05-10"},
      {"alidns", "2015-01-09"},
      {"eventbridge", "2020-04-01"},
      {"bss", "2017-12-14"},
      {"xyz", ""},
      // Product names compare in any case.
      {"STS", "2015-04-01"},
      {"Fc", "2023-03-30"},
      {"Cdn", "2018-05-10"},
      {"ecs", ""},
  };
  for (const auto& [product, version] : cases) EXPECT_EQ(openapi::version_for(product), version) << product;
}

}  // namespace
