// Every command takes exactly the positional words its usage line names:
// one more is a usage error before any file is read or anything is sent.
#include <gtest/gtest.h>
#include <unistd.h>

#include "control_plane.hpp"

namespace {

TEST(WordsE2e, ExtraWordsAreUsageErrors) {
  control_plane::Cloud cloud({control_plane::sts_route()}, {"sts.test.localhost"});
  // A secrets command that would show it was run.
  const std::string marker = cloud.home.path + "/ran";
  cloud.home.write(".local/bin/secrets", "#!/bin/sh\ntouch '" + marker + "'\necho sk-x\n");
  cloud.home.chmod(".local/bin/secrets", 0755);
  cloud.home.write(".velmo/config/alicloud-accounts.json",
                   R"({"accounts":[{"name":"a","keys":[{"host":"intl","secrets":["k"]}]}]})");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"chat", "qwen-plus", "Say", "hi", "to", "me"},
       "chat takes 2 words (model and prompt), got 5 \xE2\x80\x94 quote the prompt: chat qwen-plus \"Say hi to me\""},
      {{"chat", "m", "a", "--raw", "b"},
       "chat takes 2 words (model and prompt), got 3 \xE2\x80\x94 quote the prompt: chat m \"a b\""},
      {{"call", "sts", "GetCallerIdentity", "now"}, "call takes 2 words, got 3: \"now\""},
      {{"fc", "url", "web", "extra"}, "fc url takes 1 word, got 2: \"extra\""},
      {{"fc", "create", "web", "app.zip"}, "fc create takes 1 word, got 2: \"app.zip\""},
      {{"fc", "update", "web", "--zip", "a.zip", "x y"}, "fc update takes 1 word, got 2: \"x y\""},
      {{"fc", "list", "all"}, "fc list takes 0 words, got 1: \"all\""},
      // After a bare "--" a word that looks like a flag is only a positional.
      {{"fc", "update", "web", "--zip", "a.zip", "--", "--memory", "1024"},
       "fc update takes 1 word, got 3: \"--memory\""},
      {{"cdn", "cert", "a.example.com", "b.example.com"}, "cdn cert takes 1 word, got 2: \"b.example.com\""},
      {{"cdn", "redirect", "www.example.com", "example.com"}, "cdn redirect takes 1 word, got 2: \"example.com\""},
      {{"models", "qwen"}, "models takes 0 words, got 1: \"qwen\""},
      {{"status", "a", "b"}, "status takes 0 words, got 2: \"a\""},
      {{"accounts", "--", "-x"}, "accounts takes 0 words, got 1: \"-x\""},
      {{"accounts", "\x1b]0;t\x07"}, "accounts takes 0 words, got 1: \"\\u{1b}]0;t\\u{7}\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    auto r = cloud.run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.message + "\n");
    control_plane::expect_no_secret(r);
  }
  EXPECT_TRUE(cloud.requests().empty());
  EXPECT_NE(::access(marker.c_str(), F_OK), 0);
}

}  // namespace
