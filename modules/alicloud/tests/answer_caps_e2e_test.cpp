// Every answer is bounded: in size, whether or not it declares its length,
// and in time once an upload is over. The tool runs under an address-space
// limit of 1 GiB, so an answer it kept taking would end it by bad_alloc.
#include <gtest/gtest.h>

#include "control_plane.hpp"

namespace {

using harness::messages_of;
using harness::response;
using harness::route;
using json = nlohmann::ordered_json;

const std::string KEY = "sk-caps-5ecret-4242";

harness::Run run_limited(const std::vector<std::string>& args, const harness::Env& env) {
  auto r = harness::run_tool_with_address_limit(args, env, 1048576);
  harness::expect_no_secret(r, {KEY, control_plane::AK_SECRET});
  return r;
}

const json ENDLESS = {{"endless", true}};
// A declared length past every cap, and a body that never comes: only a
// check of the head ends this at once.
const json DECLARED_HUGE = {
    {"status", 200}, {"headers", json::array({json::array({"Content-Length", "999999999999"})})}, {"body", "{}"}};

TEST(AnswerCapsE2e, ModelServiceAnswers) {
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::string method, path;
    json answer;
    std::string err;
  };
  const std::string models_note = "host intl (key from env:K)\n";
  const Case cases[] = {
      {"models, endless",
       {"models"},
       "GET",
       "/v1/models",
       ENDLESS,
       models_note + "velmo-alicloud: transport: the answer is larger than 8 MiB\n"},
      {"models, declared too large",
       {"models"},
       "GET",
       "/v1/models",
       DECLARED_HUGE,
       models_note + "velmo-alicloud: transport: the answer is larger than 8 MiB\n"},
      {"models --json, endless",
       {"models", "--json"},
       "GET",
       "/v1/models",
       ENDLESS,
       "velmo-alicloud: transport: the answer is larger than 8 MiB\n"},
      {"chat, endless",
       {"chat", "m", "hi"},
       "POST",
       "/v1/chat/completions",
       ENDLESS,
       "velmo-alicloud: transport: the answer is larger than 32 MiB\n"},
      {"chat --raw, declared too large",
       {"chat", "m", "hi", "--raw"},
       "POST",
       "/v1/chat/completions",
       DECLARED_HUGE,
       "velmo-alicloud: transport: the answer is larger than 32 MiB\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    harness::MockServer server({{"routes", {route(c.method, c.path, {c.answer})}}}, {});
    harness::OneKeyAccount fleet(server, KEY, "/v1", "K");
    auto r = run_limited(c.args, fleet.env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(messages_of(r.err), c.err) << server.diagnostics();
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST(AnswerCapsE2e, ControlPlaneAnswers) {
  struct Case {
    std::string what;
    std::vector<json> routes;
    std::vector<std::string> args;
    std::string err;
  };
  const std::string e = "velmo-alicloud: transport: the answer is larger than ";
  const Case cases[] = {
      {"call, endless",
       {control_plane::action_route("GetCallerIdentity", {ENDLESS}, "sts.test.localhost")},
       {"call", "sts", "GetCallerIdentity"},
       e + "32 MiB\n"},
      {"call, declared too large",
       {control_plane::action_route("GetCallerIdentity", {DECLARED_HUGE}, "sts.test.localhost")},
       {"call", "sts", "GetCallerIdentity"},
       e + "32 MiB\n"},
      // The identity lookup is an STS answer: a few hundred bytes.
      {"fc list, endless identity",
       {control_plane::action_route("GetCallerIdentity", {ENDLESS}, "sts.test.localhost")},
       {"fc", "list"},
       e + "64 KiB\n"},
      {"fc list, endless listing",
       {control_plane::sts_route(), control_plane::action_route("ListFunctions", {ENDLESS}, control_plane::fc_host())},
       {"fc", "list"},
       e + "32 MiB\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    control_plane::Cloud cloud(c.routes, {"sts.test.localhost", control_plane::fc_host()});
    auto r = run_limited(c.args, cloud.env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(messages_of(r.err), c.err);
  }
}

// An answer of exactly its cap is taken; one byte more is refused, whether
// the answer declares its length or comes in chunks.
TEST(AnswerCapsE2e, ExactlyTheCapIsTakenAndOneByteMoreRefused) {
  struct Case {
    std::string what;
    std::size_t cap;
    std::string before, after;  // the answer's JSON around its padding of spaces
    std::string cap_text;
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {"the model list",
       8 * 1024 * 1024,
       R"({"data":[{"id":"m"}])",
       "}",
       "8 MiB",
       {"models", "--json"},
       "{\"host\":\"intl\",\"models\":[\"m\"]}\n"},
      {"a control-plane answer",
       32 * 1024 * 1024,
       R"({"RequestId":"r")",
       "}",
       "32 MiB",
       {"call", "sts", "GetCallerIdentity"},
       "{\n  \"RequestId\": \"r\"\n}\n"},
      {"the identity lookup's credentials-sized answer",
       64 * 1024,
       R"({"AccountId":")" + control_plane::ACCOUNT + R"(")",
       "}",
       "64 KiB",
       {"fc", "list"},
       "(no functions in " + control_plane::REGION + ")\n"},
  };
  for (const auto& c : cases) {
    for (const bool chunked : {false, true}) {
      for (const std::size_t extra : {0, 1}) {
        SCOPED_TRACE(c.what + (chunked ? ", chunked" : ", declared") + (extra ? ", one byte more" : ", at the cap"));
        const std::string body =
            c.before + std::string(c.cap + extra - c.before.size() - c.after.size(), ' ') + c.after;
        ASSERT_EQ(body.size(), c.cap + extra);
        json answer =
            chunked ? json{{"status", 200}, {"chunks", json::array({json{{"text", body}}})}} : response(200, body);
        harness::Run r;
        if (c.args[0] == "models") {
          harness::MockServer server({{"routes", {route("GET", "/v1/models", {answer})}}}, {});
          harness::OneKeyAccount fleet(server, KEY, "/v1", "K");
          r = run_limited(c.args, fleet.env);
        } else {
          std::vector<json> routes = {control_plane::action_route("GetCallerIdentity", {answer}, "sts.test.localhost")};
          routes.push_back(control_plane::action_route("ListFunctions", {response(200, R"({"functions":[]})")},
                                                       control_plane::fc_host()));
          control_plane::Cloud cloud(routes, {"sts.test.localhost", control_plane::fc_host()});
          r = run_limited(c.args, cloud.env);
        }
        if (extra == 0) {
          EXPECT_EQ(r.status, 0) << messages_of(r.err);
          EXPECT_EQ(r.out, c.out);
        } else {
          EXPECT_EQ(r.status, 1);
          EXPECT_EQ(r.out, "");
          EXPECT_EQ(messages_of(r.err), "velmo-alicloud: transport: the answer is larger than " + c.cap_text + "\n");
        }
      }
    }
  }
}

// After the archive's last byte the answer has the overall limit, which a
// server sending a byte now and then (enough for the stall rule) cannot
// stretch.
TEST(AnswerCapsE2e, AnAnswerTricklingAfterAnUploadEndsAtTheOverallLimit) {
  control_plane::Cloud cloud(
      {control_plane::sts_route(),
       control_plane::action_route("UpdateFunction", {json{{"trickle_seconds", 0.3}}}, control_plane::fc_host())},
      {"sts.test.localhost", control_plane::fc_host()});
  const std::string zip = cloud.home.path + "/app.zip";
  auto made = harness::run_program(
      VELMO_PYTHON,
      {"-c",
       "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z: z.writestr('bootstrap', '#!/bin/sh\\n')",
       zip},
      cloud.env);
  ASSERT_EQ(made.status, 0) << made.err;
  harness::set(cloud.env, "VELMO_ALICLOUD_TIMEOUT_SECONDS", "2");
  // --force: the archive goes out without the unchanged check's read first.
  auto r = cloud.run({"fc", "update", "web", "--zip", zip, "--force"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(messages_of(r.err), "velmo-alicloud: transport: no complete answer within 2 s of the upload's end\n");
  auto reqs = cloud.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].header("x-acs-action"), "UpdateFunction");
  control_plane::expect_no_secret(r);
}

TEST(AnswerCapsE2e, TheOverallLimitMustBeWholeSeconds) {
  for (const char* value : {"0", "3601", "2.5", "ten"}) {
    control_plane::Cloud cloud({control_plane::sts_route()}, {"sts.test.localhost"});
    harness::set(cloud.env, "VELMO_ALICLOUD_TIMEOUT_SECONDS", value);
    auto r = cloud.run({"call", "sts", "GetCallerIdentity"});
    EXPECT_EQ(r.status, 1) << value;
    EXPECT_EQ(messages_of(r.err),
              "velmo-alicloud: transport: VELMO_ALICLOUD_TIMEOUT_SECONDS must be a whole number of seconds from 1 "
              "to 3600\n")
        << value;
    EXPECT_TRUE(cloud.requests().empty()) << value;
  }
}

// Both ends of the documented range are accepted, and the first value past
// each end refused, for the stall and the overall limit alike.
TEST(AnswerCapsE2e, TimeLimitVariablesAcceptTheirWholeRange) {
  struct Case {
    const char* value;
    bool accepted;
  };
  const Case cases[] = {{"1", true}, {"3600", true}, {"0", false}, {"3601", false}};
  for (const char* variable : {"VELMO_ALICLOUD_STALL_SECONDS", "VELMO_ALICLOUD_TIMEOUT_SECONDS"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(variable) + "=" + c.value);
      control_plane::Cloud cloud({control_plane::sts_route()}, {"sts.test.localhost"});
      harness::set(cloud.env, variable, c.value);
      auto r = cloud.run({"call", "sts", "GetCallerIdentity", "--json"});
      if (c.accepted) {
        EXPECT_EQ(r.status, 0) << messages_of(r.err);
        EXPECT_EQ(r.out, R"({"RequestId":"r-1","AccountId":")" + control_plane::ACCOUNT + R"(","Arn":"acs:ram::)" +
                             control_plane::ACCOUNT +
                             R"(:user/e2e"})"
                             "\n");
        EXPECT_EQ(messages_of(r.err), "");
        EXPECT_EQ(cloud.requests().size(), 1u);
      } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(messages_of(r.err), "velmo-alicloud: transport: " + std::string(variable) +
                                          " must be a whole number of seconds from 1 to 3600\n");
        EXPECT_TRUE(cloud.requests().empty());
      }
      control_plane::expect_no_secret(r);
    }
  }
}

}  // namespace
