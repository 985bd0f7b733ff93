#include "logs/get_logs.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace {

https::Response answer(const std::string& body, const char* progress = "Complete", long status = 200) {
  https::Response r;
  r.status = status;
  r.body = body;
  if (progress) r.log_progress = progress;
  return r;
}

std::string records(int first, int count) {
  std::string out = "[";
  for (int i = first; i < first + count; ++i) {
    if (i != first) out += ",";
    out += R"({"__time__":")" + std::to_string(1700000000 + i) + R"(","message":"m)" + std::to_string(i) + "\"}";
  }
  return out + "]";
}

// A log service that answers from a list and notes what it was asked.
struct Scripted {
  std::deque<https::Response> answers;
  std::vector<logs::PageAsk> asked;
  std::vector<std::chrono::milliseconds> pauses;

  logs::Exchange exchange() {
    return [this](const logs::PageAsk& ask) -> Expected<https::Response, std::string> {
      asked.push_back(ask);
      https::Response r = answers.front();
      if (answers.size() > 1) answers.pop_front();
      return r;
    };
  }
  logs::Pause pause() {
    return [this](std::chrono::milliseconds wait) { pauses.push_back(wait); };
  }
};

std::vector<std::string> messages(const logs::Found& found) {
  std::vector<std::string> out;
  for (const auto& r : found.records) out.push_back(r["message"].get<std::string>());
  return out;
}

const logs::Window WINDOW{1700000000, 1700003600};

TEST(NewestRecords, IncompleteAnswerIsAskedAgain) {
  Scripted service;
  service.answers = {answer(records(0, 1), "Incomplete"), answer(records(0, 2))};
  auto found = logs::newest_records(service.exchange(), service.pause(), "q", WINDOW, 100);
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_TRUE(found->complete);
  EXPECT_EQ(messages(*found), (std::vector<std::string>{"m1", "m0"}));  // newest first from the service
  ASSERT_EQ(service.asked.size(), 2u);
  EXPECT_EQ(service.asked[1].offset, 0u);  // the same page again
  EXPECT_EQ(service.pauses, (std::vector<std::chrono::milliseconds>{logs::ASK_AGAIN_AFTER}));
}

TEST(NewestRecords, StaysIncompleteAfterTheBound) {
  Scripted service;
  service.answers = {answer(records(0, 3), "Incomplete")};
  auto found = logs::newest_records(service.exchange(), service.pause(), "q", WINDOW, 100);
  ASSERT_TRUE(found);
  EXPECT_FALSE(found->complete);
  EXPECT_EQ(found->records.size(), 3u);
  EXPECT_EQ(service.asked.size(), logs::MAX_ASKS);
}

TEST(NewestRecords, PagesUpToTheLimitOldestFirst) {
  Scripted service;
  // Newest first, as asked: 249..150, then 149..50.
  std::string first = "[", second = "[";
  for (int i = 249; i >= 150; --i) first += (i == 249 ? "" : ",") + records(i, 1).substr(1, records(i, 1).size() - 2);
  for (int i = 149; i >= 120; --i) second += (i == 149 ? "" : ",") + records(i, 1).substr(1, records(i, 1).size() - 2);
  service.answers = {answer(first + "]"), answer(second + "]")};
  auto found = logs::newest_records(service.exchange(), service.pause(), "q", WINDOW, 130);
  ASSERT_TRUE(found);
  ASSERT_EQ(service.asked.size(), 2u);
  EXPECT_EQ(service.asked[0].line, 100u);
  EXPECT_EQ(service.asked[0].offset, 0u);
  EXPECT_EQ(service.asked[1].line, 30u);
  EXPECT_EQ(service.asked[1].offset, 100u);
  ASSERT_EQ(found->records.size(), 130u);
  EXPECT_EQ(found->records.front()["message"], "m120");
  EXPECT_EQ(found->records.back()["message"], "m249");
}

TEST(NewestRecords, ShortPageEndsThePaging) {
  Scripted service;
  service.answers = {answer(records(0, 7))};
  auto found = logs::newest_records(service.exchange(), service.pause(), "q", WINDOW, 500);
  ASSERT_TRUE(found);
  EXPECT_EQ(service.asked.size(), 1u);
  EXPECT_EQ(found->records.size(), 7u);
}

TEST(ReadPage, ServiceErrorKeepsItsCode) {
  auto page = logs::read_page(
      answer(R"({"errorCode":"LogStoreNotExist","errorMessage":"logstore fc-logs does not exist"})", nullptr, 404));
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().code(), "LogStoreNotExist");
  EXPECT_FALSE(logs::read_page(answer(R"({"not":"a list"})")));
  EXPECT_FALSE(logs::read_page(answer(R"([1,2])")));
  auto missing_header = logs::read_page(answer("[]", nullptr));
  ASSERT_TRUE(missing_header);
  EXPECT_TRUE(missing_header->complete);
}

TEST(RecordTime, ReadsTheServicesText) {
  EXPECT_EQ(logs::record_time(json::Value::parse(R"({"__time__":"1700000000"})")), 1700000000u);
  EXPECT_EQ(logs::record_time(json::Value::parse(R"({"__time__":"17x"})")), 0u);
  EXPECT_EQ(logs::record_time(json::Value::parse(R"({})")), 0u);
}

TEST(Store, NamesThatCannotBeAHostOrPathAreRefused) {
  EXPECT_FALSE(logs::check_store({"fc-logs-1234", "function-log"}));
  EXPECT_TRUE(logs::check_store({"evil.example.com", "s"}));
  EXPECT_TRUE(logs::check_store({"p", "../x"}));
  EXPECT_TRUE(logs::check_store({"p", ""}));
}

}  // namespace
