// --cli-query and --output on every command that prints JSON: the query
// runs on the document the command would print, a query that does not
// parse stops the command before anything is read or sent, and one that
// fails at run time names its error kind.
#include <gtest/gtest.h>

#include "control_plane.hpp"

namespace {

using namespace control_plane;
using harness::response;

const std::string ITEMS = R"({"RequestId":"r-1","AccountId":"1234567890","Items":[)"
                          R"({"name":"a","size":1,"tags":["x"]},{"name":"b","size":2,"tags":[]},)"
                          R"({"name":"c","size":3,"tags":["y","z"]}]})";

Cloud items_cloud() {
  return Cloud({action_route("GetCallerIdentity", {response(200, ITEMS)}, "sts.test.localhost")},
               {"sts.test.localhost"});
}

TEST(CliQueryE2e, CallPrintsWhatTheQuerySelectsInEachForm) {
  struct Case {
    std::vector<std::string> flags;
    std::string out;
  };
  const Case cases[] = {
      {{"--cli-query", "AccountId"}, "\"1234567890\"\n"},
      {{"--cli-query", "{id: AccountId, n: length(Items)}"}, "{\n  \"id\": \"1234567890\",\n  \"n\": 3\n}\n"},
      {{"--cli-query", "{id: AccountId, n: length(Items)}", "--json"}, "{\"id\":\"1234567890\",\"n\":3}\n"},
      {{"--cli-query", "sort_by(Items, &size)[-1].name", "--json"}, "\"c\"\n"},
      {{"--cli-query", "Items[?size > `1`].name", "--output", "text"}, "b\nc\n"},
      {{"--cli-query", "Items[].[name, size, tags]", "--output", "text"},
       "a\t1\t[\"x\"]\nb\t2\t[]\nc\t3\t[\"y\",\"z\"]\n"},
      {{"--cli-query", "Items[0]", "--output", "text"}, "{\"name\":\"a\",\"size\":1,\"tags\":[\"x\"]}\n"},
      {{"--cli-query", "Items[?size > `5`]", "--output", "text"}, ""},
      {{"--cli-query", "Missing", "--output", "text"}, "null\n"},
      {{"--cli-query", "Items[0].size", "--output", "text"}, "1\n"},
      // --output json is the form the command prints anyway.
      {{"--output", "json", "--json"}, ITEMS + "\n"},
  };
  Cloud cloud = items_cloud();
  for (const auto& c : cases) {
    std::vector<std::string> args = {"call", "sts", "GetCallerIdentity"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = cloud.run(args);
    EXPECT_EQ(r.status, 0) << messages(r.err);
    EXPECT_EQ(r.out, c.out) << c.flags[1];
    EXPECT_EQ(messages(r.err), "");
    expect_no_secret(r);
  }
  expect_signed(cloud.requests());
}

TEST(CliQueryE2e, AQueryThatDoesNotParseStopsBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string unclosed =
      "--cli-query: unexpected token at column 9: the end of the expression "
      "(expected \"]\")\n";
  const Case cases[] = {
      {{"call", "sts", "GetCallerIdentity", "--cli-query", "Items[?a"}, unclosed},
      {{"fc", "list", "--cli-query", "Items[?a"}, unclosed},
      {{"call", "sts", "GetCallerIdentity", "--all-accounts", "--json", "--cli-query", "Items[?a"}, unclosed},
      {{"accounts", "--cli-query", "a.b =="}, "--cli-query: unexpected token at column 7: the end of the expression\n"},
      {{"call", "sts", "GetCallerIdentity", "--cli-query", "lenght(Items)"},
       "--cli-query: unknown function at column 1: \"lenght\"\n"},
      {{"call", "sts", "GetCallerIdentity", "--cli-query", "sort_by(Items)"},
       "--cli-query: wrong number of arguments at column 1: sort_by() takes 2 arguments, got 1\n"},
      {{"call", "sts", "GetCallerIdentity", "--output", "yaml"}, "--output wants json or text, got \"yaml\"\n"},
  };
  Cloud cloud = items_cloud();
  for (const auto& c : cases) {
    auto r = cloud.run(c.args);
    EXPECT_EQ(r.status, 2) << c.args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(messages(r.err), c.err);
  }
  EXPECT_TRUE(cloud.requests().empty());
}

TEST(CliQueryE2e, AQueryThatFailsOnTheAnswerNamesTheErrorKind) {
  Cloud cloud = items_cloud();
  struct Case {
    std::string query, err;
  };
  const Case cases[] = {
      {"abs(AccountId)", "velmo-alicloud: --cli-query: invalid-type: abs() takes a number as argument 1, got string\n"},
      {"sort_by(Items, &tags)",
       "velmo-alicloud: --cli-query: invalid-type: sort_by() needs its expression to give all numbers or all strings, "
       "got array\n"},
      {"Items[::0]", "velmo-alicloud: --cli-query: invalid-value: a slice's step cannot be 0\n"},
  };
  for (const auto& c : cases) {
    auto r = cloud.run({"call", "sts", "GetCallerIdentity", "--json", "--cli-query", c.query});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(messages(r.err), c.err);
    expect_no_secret(r);
  }
}

TEST(CliQueryE2e, FcListAndInfoQueryTheirJson) {
  const std::string listing = R"({"functions":[{"functionName":"web","memorySize":512},)"
                              R"({"functionName":"api","memorySize":128}],"nextToken":""})";
  Cloud cloud({sts_route(), fc_route("GET", "/2023-03-30/functions", "ListFunctions", {response(200, listing)}),
               fc_route("GET", "/2023-03-30/functions/web", "GetFunction",
                        {response(200, R"({"functionName":"web","memorySize":512,)"
                                       R"("environmentVariables":{"TOKEN":"v-secret-1"}})")}),
               fc_route("GET", "/2023-03-30/functions/web/triggers/http", "GetTrigger",
                        {response(200, R"({"httpTrigger":{"urlInternet":"https://web.example"}})")})},
              {"sts.test.localhost", fc_host()});
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      // Without --json the query implies the JSON form.
      {{"fc", "list", "--cli-query", "functions[?memorySize > `256`].functionName"}, "[\"web\"]\n"},
      {{"fc", "list", "--json", "--cli-query", "functions[].functionName"}, "[\"web\",\"api\"]\n"},
      {{"fc", "list", "--output", "text", "--cli-query", "functions[].functionName"}, "web\napi\n"},
      // The pages merged, as --json prints them.
      {{"fc", "list", "--output", "json"},
       R"({"functions":[{"functionName":"web","memorySize":512},{"functionName":"api","memorySize":128}]})"
       "\n"},
      {{"fc", "info", "web", "--cli-query", "[url, memorySize]"}, "[\"https://web.example\",512]\n"},
      // The values stay hidden from the query as from --json.
      {{"fc", "info", "web", "--json", "--cli-query", "environmentVariables"}, "{\"TOKEN\":\"[hidden]\"}\n"},
  };
  for (const auto& c : cases) {
    auto r = cloud.run(c.args);
    EXPECT_EQ(r.status, 0) << messages(r.err);
    EXPECT_EQ(r.out, c.out) << c.args.back();
    expect_no_secret(r);
  }
  expect_signed(cloud.requests());
}

TEST(CliQueryE2e, EachAccountsResultIsQueried) {
  const std::string accounts = R"({"accounts":[
    {"name":"alpha","aliyun_profile":"dev","keys":[]},
    {"name":"beta","aliyun_profile":"dev","region":"eu-central-1","keys":[]}]})";
  Cloud cloud = items_cloud();
  cloud.home.write(".velmo/config/alicloud-accounts.json", accounts);
  const std::string json_lines = R"({"account":"alpha","profile":"dev","region":"ap-southeast-1","result":["b","c"]})"
                                 "\n"
                                 R"({"account":"beta","profile":"dev","region":"eu-central-1","result":["b","c"]})"
                                 "\n";
  for (const auto& flags :
       std::vector<std::vector<std::string>>{{"--json"}, {}, {"--json", "--output", "text"}, {"--output", "json"}}) {
    std::vector<std::string> args = {"call",           "sts",         "GetCallerIdentity",
                                     "--all-accounts", "--cli-query", "Items[?size > `1`].name"};
    args.insert(args.end(), flags.begin(), flags.end());
    auto r = cloud.run(args);
    EXPECT_EQ(r.status, 0) << messages(r.err);
    EXPECT_EQ(r.out, json_lines) << flags.size();
    expect_no_secret(r);
  }
  // In the text form each account's result is printed under its heading.
  auto text = cloud.run({"call", "sts", "GetCallerIdentity", "--all-accounts", "--cli-query", "Items[?size > `1`].name",
                         "--output", "text"});
  EXPECT_EQ(text.status, 0) << messages(text.err);
  EXPECT_EQ(text.out, json_lines);
}

TEST(CliQueryE2e, ModelServiceCommandsQueryTheirJson) {
  const std::string key = "sk-intl-query-0123456789";
  harness::MockServer server(
      {{"routes",
        {harness::route("GET", "/v1/models", {response(200, R"({"data":[{"id":"qwen-plus"},{"id":"qwen3-max"}]})")})}}},
      {});
  harness::TempDir home;
  home.write(".velmo/config/alicloud-accounts.json",
             R"({"accounts":[{"name":"solo","keys":[{"host":"intl","env":"INTL_KEY"}]}]})");
  auto env = harness::base_env(home);
  harness::set(env, "VELMO_ALICLOUD_BASE_URL_INTL", server.base_url() + "/v1");
  harness::set(env, "INTL_KEY", key);
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"models", "--host", "intl", "--cli-query", "models[?starts_with(@, 'qwen3')]"}, "[\"qwen3-max\"]\n"},
      {{"models", "--host", "intl", "--output", "text", "--cli-query", "sort(models)"}, "qwen-plus\nqwen3-max\n"},
      {{"accounts", "--cli-query", "accounts[].keys[].source"}, "[\"env:INTL_KEY\"]\n"},
      {{"accounts", "--json", "--output", "text", "--cli-query", "accounts[].name"}, "solo\n"},
      {{"status", "--cli-query", "hosts[?probe.reachable].host"}, "[\"intl\"]\n"},
  };
  for (const auto& c : cases) {
    auto r = harness::run_tool(c.args, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.args.back();
    EXPECT_EQ(harness::messages_of(r.err), "");
    harness::expect_no_secret(r, {key});
  }
}

}  // namespace
