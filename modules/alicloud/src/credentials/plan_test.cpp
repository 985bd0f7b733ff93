#include "credentials/plan.hpp"

#include <gtest/gtest.h>

namespace {

constexpr const char* PATH = "/home/u/.aliyun/config.json";

std::string config(const std::string& current, const std::string& profiles) {
  return "{" + current + "\"profiles\": [" + profiles + "]}";
}

std::string ak(const std::string& name, const std::string& id = "ID", const std::string& secret = "SECRET",
               const std::string& region = "r1") {
  return R"({"name":")" + name + R"(","mode":"AK","access_key_id":")" + id + R"(","access_key_secret":")" + secret +
         R"(","region_id":")" + region + R"("})";
}

std::optional<std::string> no_variable(const char*) { return std::nullopt; }

credentials::Asked asking(const std::optional<std::string>& profile, const std::optional<std::string>& region = "r") {
  credentials::Asked asked;
  asked.profile = profile;
  asked.profile_origin = "--profile";
  asked.region = region;
  asked.region_origin = "--region";
  return asked;
}

TEST(Plan, ChoosesTheProfile) {
  struct Case {
    std::string text;
    std::optional<std::string> flag;
    std::string id;
  };
  const Case cases[] = {
      {config(R"("current":"prod",)", ak("default", "D") + "," + ak("prod", "P")), std::nullopt, "P"},
      {config("", ak("default", "D") + "," + ak("prod", "P")), std::nullopt, "D"},
      {config(R"("current":"prod",)", ak("default", "D") + "," + ak("prod", "P")), "default", "D"},
      {config(R"("current":5,)", ak("default", "D")), std::nullopt, "D"},
      {config("", ak("twin", "FIRST") + "," + ak("twin", "SECOND")), "twin", "FIRST"},
      // Elements of other shapes are passed over.
      {config("", R"(7,{"name":3},{"mode":"AK"},)" + ak("default", "D")), std::nullopt, "D"},
      {config("", ak("default", " \\t padded\xE2\x80\x83 ", "\\nS ")), std::nullopt, "padded"},
      {R"({"profiles":[{"name":"default","mode":"AK","access_key_id":"a","access_key_id":"LAST","access_key_secret":"s"}]})",
       std::nullopt, "LAST"},
  };
  for (const auto& c : cases) {
    auto plan = credentials::plan_over(asking(c.flag), no_variable, PATH, c.text);
    ASSERT_TRUE(plan) << c.text << " -> " << plan.error().message;
    EXPECT_EQ(plan->mode, "AK");
    // An AK profile resolves from the file alone.
    auto resolved = credentials::resolve(*plan);
    ASSERT_TRUE(resolved) << resolved.error();
    EXPECT_EQ(resolved->credentials.access_key_id, c.id);
  }
  auto trimmed =
      credentials::plan_over(asking(std::nullopt), no_variable, PATH, config("", ak("default", "I", "  S\\t")));
  EXPECT_EQ(credentials::resolve(*trimmed)->credentials.access_key_secret, "S");
}

TEST(Plan, ProfileFaultsInOrder) {
  const std::string reads =
      " \xE2\x80\x94 this tool reads AK, StsToken, RamRoleArn, ChainableRamRoleArn, EcsRamRole, OIDC, "
      "External, CredentialsURI, OAuth and CloudSSO profiles";
  const std::pair<std::string, std::string> cases[] = {
      {"{", std::string("parsing ") + PATH + ": EOF while parsing an object at line 1 column 1"},
      {"[]", std::string(PATH) + " has no profiles"},
      {R"({"current":"x"})", std::string(PATH) + " has no profiles"},
      {R"({"profiles":{}})", std::string(PATH) + " has no profiles"},
      {R"({"profiles":[]})", "no aliyun profile \"default\" \xE2\x80\x94 the file has none"},
      {config(R"("current":"",)", ak("default")), "no aliyun profile \"\" \xE2\x80\x94 the file has \"default\""},
      {config(R"("current":"a\"b",)", ak("default")),
       "no aliyun profile \"a\\\"b\" \xE2\x80\x94 the file has \"default\""},
      {config("", R"({"name":"default","mode":"ak"})"), "profile \"default\" is mode \"ak\"" + reads},
      {config("", R"({"name":"default"})"), "profile \"default\" is mode \"\"" + reads},
      {config("", R"({"name":"default","mode":"StsToken","access_key_id":"I","access_key_secret":"S"})"),
       "profile \"default\" has no sts_token"},
      {config("", R"({"name":"default","mode":"AK","access_key_secret":"S"})"),
       "profile \"default\" has no access_key_id"},
      {config("", ak("default", " \\t ")), "profile \"default\" has no access_key_id"},
      {config("", R"({"name":"default","mode":"AK","access_key_id":5,"access_key_secret":"S"})"),
       "profile \"default\" has no access_key_id"},
      {config("", ak("default", "I", "")), "profile \"default\" has no access_key_secret"},
      {config("", R"({"name":"default","mode":"AK"})"), "profile \"default\" has no access_key_id"},
      // The modes that send requests to resolve are checked without sending.
      {config("", R"({"name":"default","mode":"RamRoleArn","access_key_id":"I","access_key_secret":"S"})"),
       "profile \"default\" (RamRoleArn) has no ram_role_arn"},
      {config("", R"({"name":"default","mode":"RamRoleArn","access_key_id":"I","access_key_secret":"S",)"
                  R"("ram_role_arn":"a","sts_region":"EU"})"),
       "profile \"default\" (RamRoleArn): sts_region \"EU\" is not a region"},
      {config("", R"({"name":"default","mode":"ChainableRamRoleArn","source_profile":"base","ram_role_arn":"a"},)"
                  R"({"name":"base","mode":"AK"})"),
       "profile \"base\" has no access_key_id"},
      {config("", R"({"name":"default","mode":"ChainableRamRoleArn","source_profile":"base"},)" + ak("base")),
       "profile \"default\" (ChainableRamRoleArn) has no ram_role_arn"},
      {config("", R"({"name":"default","mode":"OIDC","oidc_provider_arn":"p","ram_role_arn":"a"})"),
       "profile \"default\" (OIDC) has no oidc_token_file"},
      {config("", R"({"name":"default","mode":"External"})"), "profile \"default\" (External) has no process_command"},
      {config("", R"({"name":"default","mode":"CredentialsURI","credentials_uri":"http://example.com/c"})"),
       "profile \"default\" (CredentialsURI): credentials_uri must be https, or plain http to this machine "
       "(127.0.0.1, localhost, [::1])"},
      {config("", R"({"name":"default","mode":"EcsRamRole","ram_role_name":"a/b"})"),
       "profile \"default\" (EcsRamRole): \"a/b\" is not a RAM role name"},
  };
  for (const auto& [text, message] : cases) {
    auto plan = credentials::plan_over(asking(std::nullopt), no_variable, PATH, text);
    ASSERT_FALSE(plan) << text;
    EXPECT_EQ(plan.error().kind, Fail::Kind::Error) << text;
    EXPECT_EQ(plan.error().message, message);
  }
}

TEST(Plan, FaultsNeverQuoteTheFile) {
  // A secret followed by a syntax error: the message names a position only.
  auto plan = credentials::plan_over(asking(std::nullopt), no_variable, PATH,
                                     R"({"profiles":[{"access_key_secret":"TOPSECRET" x]})");
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().message.find("TOPSECRET"), std::string::npos);
}

TEST(Plan, RegionAndWhereItCameFrom) {
  struct Case {
    std::string text;
    std::optional<std::string> flag;
    std::string region;  // empty: the usage fault
    std::string fault;
  };
  const std::string no_region = "no region \xE2\x80\x94 pass --region or record one in the aliyun profile";
  const Case cases[] = {
      {config(R"("current":"prod",)", ak("default", "D", "S", "rd") + "," + ak("prod", "P", "S", "rp")), std::nullopt,
       "rp", ""},
      {config(R"("current":"prod",)", ak("default", "D", "S", "rd") + "," + ak("prod", "P", "S", "rp")), "default",
       "rd", ""},
      // No region from the "default" fallback.
      {config("", ak("default", "D", "S", "rd")), std::nullopt, "", no_region},
      {config(R"("current":"default",)", ak("default", "D", "S", "")), std::nullopt, "", no_region},
      {config(R"("current":"default",)", ak("default", "D", "S", " r ")), std::nullopt, "",
       "the aliyun profile's region_id \" r \" is not a region \xE2\x80\x94 lower-case letters, digits and single "
       "hyphens, such as ap-southeast-1"},
  };
  for (const auto& c : cases) {
    auto plan = credentials::plan_over(asking(c.flag, std::nullopt), no_variable, PATH, c.text);
    if (c.region.empty()) {
      ASSERT_FALSE(plan) << c.text;
      EXPECT_EQ(plan.error().kind, Fail::Kind::Usage);
      EXPECT_EQ(plan.error().message, c.fault);
    } else {
      ASSERT_TRUE(plan) << c.text << " -> " << plan.error().message;
      EXPECT_EQ(plan->region, c.region);
      EXPECT_EQ(plan->region_origin, "the aliyun profile's region_id");
    }
  }
}

// The plan names what it chose without resolving anything: the profile, its
// mode, where each came from, and the environment's key when no file is.
TEST(Plan, NamesItsChoices) {
  auto role = credentials::plan_over(
      asking(std::nullopt, std::nullopt), no_variable, PATH,
      config(R"("current":"ci",)", R"({"name":"ci","mode":"RamRoleArn","access_key_id":"I","access_key_secret":"S",)"
                                   R"("ram_role_arn":"acs:ram::1:role/x","region_id":"eu-central-1"})"));
  ASSERT_TRUE(role) << role.error().message;
  EXPECT_EQ(role->profile, "ci");
  EXPECT_EQ(role->profile_origin, "the configuration file's current");
  EXPECT_EQ(role->mode, "RamRoleArn");
  EXPECT_EQ(role->region, "eu-central-1");

  auto variables = [](const char* name) -> std::optional<std::string> {
    const std::string n = name;
    if (n == credentials::ACCESS_KEY_ID_VARIABLE) return "ENV-ID";
    if (n == credentials::ACCESS_KEY_SECRET_VARIABLE) return "ENV-SECRET";
    if (n == credentials::REGION_VARIABLE) return "cn-hangzhou";
    return std::nullopt;
  };
  auto environment = credentials::plan_over(asking(std::nullopt, std::nullopt), variables, PATH, std::nullopt);
  ASSERT_TRUE(environment) << environment.error().message;
  EXPECT_EQ(environment->profile, "");
  EXPECT_EQ(environment->mode, credentials::ENVIRONMENT_MODE);
  EXPECT_EQ(environment->region, "cn-hangzhou");
  EXPECT_EQ(environment->region_origin, credentials::REGION_VARIABLE);
  EXPECT_EQ(credentials::resolve(*environment)->credentials.access_key_id, "ENV-ID");
}

}  // namespace
