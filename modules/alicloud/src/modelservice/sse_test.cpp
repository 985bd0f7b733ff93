#include "modelservice/sse.hpp"

#include <gtest/gtest.h>

namespace {

using Events = std::vector<std::string>;

// Every split of the text into two feeds gives the events of one feed.
Events fed_whole_and_split(std::string_view text) {
  modelservice::sse::Parser whole;
  Events expected = modelservice::sse::feed(whole, text);
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    modelservice::sse::Parser p;
    Events got = modelservice::sse::feed(p, text.substr(0, cut));
    for (auto& e : modelservice::sse::feed(p, text.substr(cut))) got.push_back(std::move(e));
    EXPECT_EQ(got, expected) << "split at " << cut << " of " << text;
  }
  return expected;
}

TEST(Sse, Events) {
  struct Case {
    const char* what;
    std::string text;
    Events events;
  };
  const Case cases[] = {
      {"two events", "data: {\"a\":1}\n\ndata: [DONE]\n\n", {"{\"a\":1}", "[DONE]"}},
      {"CRLF and CR line ends", "data: a\r\n\r\ndata: b\r\rdata: c\n\n", {"a", "b", "c"}},
      {"no space after the colon", "data:x\n\n", {"x"}},
      {"only one space dropped", "data:  x\n\n", {" x"}},
      {"data lines joined", "data: {\ndata: }\n\n", {"{\n}"}},
      {"comments and other fields skipped", ": keep-alive\nid: 3\nevent: message\nretry: 5\ndata: y\n\n", {"y"}},
      {"a field that only begins with data", "database: x\ndata: y\n\n", {"y"}},
      {"empty data is an event", "data\n\n", {""}},
      {"a blank line alone is none", "\n\n: c\n\n", {}},
      {"an event not yet ended is held", "data: a\n\ndata: b\n", {"a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(fed_whole_and_split(c.text), c.events) << c.what;
}

TEST(Sse, HeldEventEndsWithItsBlankLine) {
  modelservice::sse::Parser p;
  EXPECT_EQ(modelservice::sse::feed(p, "data: a"), Events{});
  EXPECT_EQ(modelservice::sse::feed(p, "bc\r"), Events{});
  EXPECT_EQ(modelservice::sse::feed(p, "\n\r\n"), Events{"abc"});
}

}  // namespace
