// cdn refresh and cdn preload against the mock: the URLs split into the
// requests the API's limits need, and the task ids printed one per line.
#include <gtest/gtest.h>

#include <cstdio>

#include "control_plane.hpp"

namespace {

using namespace control_plane;
using harness::response;

std::string encoded(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

std::vector<std::string> numbered(const std::string& prefix, int n, const std::string& suffix = "") {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i) + suffix);
  return out;
}

std::string joined(const std::vector<std::string>& urls, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) out += (i == from ? "" : "\n") + urls[i];
  return out;
}

TEST(CdnCacheE2e, RequestsSplitByKindAndLimit) {
  const auto files = numbered("https://www.example.com/f", 1001);
  const auto dirs = numbered("http://www.example.com/d", 101, "/");
  struct Case {
    std::string command;
    std::vector<std::string> urls;
    // Each request's parameters, in order: a form body to refresh (a
    // thousand URLs would make a request line gateways refuse), the query
    // to preload.
    std::vector<std::string> targets;
  };
  std::vector<std::string> mixed = {"https://a.example/x.css", "https://a.example/img/", "https://a.example/y.js"};
  std::vector<std::string> many_files_and_dirs = files;
  many_files_and_dirs.insert(many_files_and_dirs.end(), dirs.begin(), dirs.end());
  const auto preload = numbered("https://cdn.example.org/p", 201);
  // Twelve domain names (two spelt alike but for case and port): a request
  // of files ends before an eleventh.
  std::vector<std::string> domains;
  for (int i = 1; i <= 11; ++i) domains.push_back("https://s" + std::to_string(i) + ".example/a.js");
  domains.insert(domains.begin() + 1, "https://S1.example:443/b.js");
  const Case cases[] = {
      {"refresh",
       {"https://a.example/index.html"},
       {"ObjectPath=" + encoded("https://a.example/index.html") + "&ObjectType=File"}},
      {"refresh",
       mixed,
       {"ObjectPath=" + encoded("https://a.example/x.css\nhttps://a.example/y.js") + "&ObjectType=File",
        "ObjectPath=" + encoded("https://a.example/img/") + "&ObjectType=Directory"}},
      {"refresh",
       many_files_and_dirs,
       {"ObjectPath=" + encoded(joined(files, 0, 1000)) + "&ObjectType=File",
        "ObjectPath=" + encoded(joined(files, 1000, 1001)) + "&ObjectType=File",
        "ObjectPath=" + encoded(joined(dirs, 0, 100)) + "&ObjectType=Directory",
        "ObjectPath=" + encoded(joined(dirs, 100, 101)) + "&ObjectType=Directory"}},
      {"refresh",
       domains,
       {"ObjectPath=" + encoded(joined(domains, 0, 11)) + "&ObjectType=File",
        "ObjectPath=" + encoded(joined(domains, 11, 12)) + "&ObjectType=File"}},
      {"preload",
       {"https://a.example/big.bin", "https://a.example/dir/"},
       {"ObjectPath=" + encoded("https://a.example/big.bin\nhttps://a.example/dir/")}},
      {"preload",
       preload,
       {"ObjectPath=" + encoded(joined(preload, 0, 100)), "ObjectPath=" + encoded(joined(preload, 100, 200)),
        "ObjectPath=" + encoded(joined(preload, 200, 201))}},
  };
  for (const auto& c : cases) {
    const bool refresh = c.command == "refresh";
    const std::string action = refresh ? "RefreshObjectCaches" : "PushObjectCache";
    const std::string member = refresh ? "RefreshTaskId" : "PushTaskId";
    std::vector<json> answers;
    std::string expected_out;
    for (std::size_t i = 0; i < c.targets.size(); ++i) {
      // One answer names two tasks, as the API does for several.
      const std::string ids =
          i == 0 ? std::to_string(700 + i) + "," + std::to_string(800 + i) : std::to_string(700 + i);
      answers.push_back(response(200, R"({")" + member + R"(":")" + ids + R"(","RequestId":"r"})"));
      expected_out += std::to_string(700 + i) + "\n";
      if (i == 0) expected_out += std::to_string(800 + i) + "\n";
    }
    Cloud cloud({action_route(action, answers, "cdn.test.localhost")}, {"cdn.test.localhost"});
    std::vector<std::string> args = {"cdn", c.command};
    args.insert(args.end(), c.urls.begin(), c.urls.end());
    auto r = cloud.run(args);
    SCOPED_TRACE(c.command + " " + std::to_string(c.urls.size()));
    EXPECT_EQ(r.status, 0) << messages(r.err);
    EXPECT_EQ(r.out, expected_out);
    EXPECT_EQ(messages(r.err), "");
    auto reqs = cloud.requests();
    ASSERT_EQ(reqs.size(), c.targets.size());
    for (std::size_t i = 0; i < reqs.size(); ++i) {
      EXPECT_EQ(reqs[i].method, "POST");
      EXPECT_EQ(reqs[i].target, refresh ? "/" : "/?" + c.targets[i]) << i;
      EXPECT_EQ(reqs[i].body, refresh ? c.targets[i] : "") << i;
      EXPECT_EQ(header_names(reqs[i]), refresh ? with_content_type() : SIGNED_NAMES) << i;
      EXPECT_EQ(reqs[i].header("content-type"),
                refresh ? std::optional<std::string>("application/x-www-form-urlencoded") : std::nullopt);
      EXPECT_EQ(reqs[i].header("x-acs-action"), action);
      EXPECT_EQ(reqs[i].header("x-acs-version"), "2018-05-10");
      EXPECT_EQ(reqs[i].header("host"), "cdn." + cloud.domain());
    }
    expect_signed(reqs);
    expect_no_secret(r);
  }
}

TEST(CdnCacheE2e, UrlsAreCheckedBeforeAnythingIsSent) {
  Cloud cloud({action_route("RefreshObjectCaches", {response(200, R"({"RefreshTaskId":"1"})")}, "cdn.test.localhost")},
              {"cdn.test.localhost"});
  const std::string rule = " is not an http:// or https:// URL with a host\n";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"refresh", "www.example.com/a"}, "cdn refresh: \"www.example.com/a\"" + rule},
      {{"refresh", "https://ok.example/a", "ftp://x.example/"}, "cdn refresh: \"ftp://x.example/\"" + rule},
      {{"preload", "https://"}, "cdn preload: \"https://\"" + rule},
      {{"preload", "https:///path"}, "cdn preload: \"https:///path\"" + rule},
      // A line feed would make two paths of one.
      {{"refresh", "https://a.example/x\nhttps://b.example/y"},
       "cdn refresh: \"https://a.example/x\\nhttps://b.example/y\"" + rule},
      {{"refresh", "https://a.example/a b"}, "cdn refresh: \"https://a.example/a b\"" + rule},
      {{"refresh"},
       "usage: velmo alicloud cdn refresh <URL>\xE2\x80\xA6 [--account A] [--profile P] [--region R] [--dry-run]\n"},
      {{"preload"},
       "usage: velmo alicloud cdn preload <URL>\xE2\x80\xA6 [--account A] [--profile P] [--region R] [--dry-run]\n"},
  };
  for (const auto& [words, message] : cases) {
    std::vector<std::string> args = {"cdn"};
    args.insert(args.end(), words.begin(), words.end());
    auto r = cloud.run(args);
    EXPECT_EQ(r.status, 2) << words.back();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(messages(r.err), message);
    expect_no_secret(r);
  }
  EXPECT_TRUE(cloud.requests().empty());
}

// A failing request ends the command; the ids already given stay printed.
TEST(CdnCacheE2e, AFailureAfterTheFirstRequestKeepsItsIds) {
  const auto files = numbered("https://www.example.com/f", 1001);
  Cloud cloud({action_route("RefreshObjectCaches",
                            {response(200, R"({"RefreshTaskId":"11"})"), response(400, R"({"Code":"QuotaExceeded"})")},
                            "cdn.test.localhost")},
              {"cdn.test.localhost"});
  std::vector<std::string> args = {"cdn", "refresh"};
  args.insert(args.end(), files.begin(), files.end());
  auto r = cloud.run(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "11\n");
  EXPECT_EQ(messages(r.err), "velmo-alicloud: HTTP 400: {\"Code\":\"QuotaExceeded\"}\n");
  EXPECT_EQ(cloud.requests().size(), 2u);
  expect_no_secret(r);
}

}  // namespace
