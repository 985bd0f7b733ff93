#include "modelservice/stream.hpp"

#include <gtest/gtest.h>

namespace {

using modelservice::Reasoning;
using modelservice::ReplyForm;

struct Shown {
  std::string out, err;
  modelservice::StreamSinks sinks() {
    return {[this](std::string_view t) { out += t; }, [this](std::string_view t) { err += t; }};
  }
};

std::string delta(const std::string& member, const std::string& text) {
  return "data: {\"choices\":[{\"delta\":{\"" + member + "\":\"" + text + "\"}}]}\n\n";
}

// What the same bytes show, fed whole and fed one byte at a time.
TEST(Stream, ShownTheSameHoweverSplit) {
  const std::string text = delta("reasoning_content", "think") + delta("content", "He") +
                           "data: {\"choices\":[{\"delta\":{\"content\":\"llo\"},\"finish_reason\":\"stop\"}]}\n\n"
                           "data: {\"choices\":[],\"usage\":{\"total_tokens\":3}}\n\ndata: [DONE]\n\n";
  for (std::size_t step : {text.size(), std::size_t{1}, std::size_t{7}}) {
    Shown shown;
    modelservice::StreamState state;
    const modelservice::StreamView view{ReplyForm::Content, Reasoning::Shown};
    for (std::size_t at = 0; at < text.size(); at += step) {
      ASSERT_TRUE(modelservice::take(state, std::string_view(text).substr(at, step), view, shown.sinks()));
    }
    ASSERT_TRUE(modelservice::finish(state, std::nullopt, view, shown.sinks()));
    EXPECT_EQ(shown.out, "Hello\n") << step;
    EXPECT_EQ(shown.err, "think\n") << step;
    EXPECT_EQ(state.characters, 5u);
    EXPECT_EQ(state.finish_reason, "stop");
    ASSERT_TRUE(state.usage);
    EXPECT_EQ((*state.usage)["total_tokens"], 3);
  }
}

TEST(Stream, Endings) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::string> transfer_error;
    std::string failure;  // "" for success
  };
  const Case cases[] = {
      {"done", delta("content", "ab") + "data: [DONE]\n\n", std::nullopt, ""},
      {"events after [DONE] are not read", delta("content", "ab") + "data: [DONE]\n\ndata: {oops\n\n", std::nullopt,
       ""},
      {"no [DONE]", delta("content", "ab"), std::nullopt,
       "the answer was cut off after 2 characters: the stream ended before [DONE]"},
      {"[DONE] not yet ended by its blank line", delta("content", "ab") + "data: [DONE]\n", std::nullopt,
       "the answer was cut off after 2 characters: the stream ended before [DONE]"},
      {"the transfer failed", delta("content", "ab"), "Operation too slow",
       "the answer was cut off after 2 characters: transport: Operation too slow"},
      {"an error member beside choices",
       delta("content", "ab") + "data: {\"choices\":[],\"error\":{\"code\":\"x\"}}\n\n", std::nullopt,
       "the answer was cut off after 2 characters: the service reported an error: x"},
      {"an error that is not an object is no error event",
       delta("content", "ab") + "data: {\"choices\":[],\"error\":null}\n\ndata: [DONE]\n\n", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    Shown shown;
    modelservice::StreamState state;
    const modelservice::StreamView view{};
    (void)modelservice::take(state, c.text, view, shown.sinks());
    auto end = modelservice::finish(state, c.transfer_error, view, shown.sinks());
    EXPECT_EQ(shown.out, "ab\n") << c.what;
    if (c.failure.empty()) {
      EXPECT_TRUE(end) << c.what;
    } else {
      ASSERT_FALSE(end) << c.what;
      EXPECT_EQ(end.error(), c.failure) << c.what;
    }
  }
}

TEST(Stream, SizeCapCountsEveryByte) {
  Shown shown;
  modelservice::StreamState state;
  const modelservice::StreamView view{};
  const std::string comment = ": " + std::string(1024 * 1024 - 3, 'x') + "\n";
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(modelservice::take(state, comment, view, shown.sinks())) << i;
  auto over = modelservice::take(state, "\n", view, shown.sinks());
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "the answer is larger than 32 MiB");
  auto end = modelservice::finish(state, std::nullopt, view, shown.sinks());
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error(), "the answer was cut off after 0 characters: the answer is larger than 32 MiB");
}

}  // namespace
