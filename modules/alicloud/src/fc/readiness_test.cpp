#include "fc/readiness.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

json::Value doc(const std::string& text) { return *json::parse(text); }

TEST(Readiness, ReadState) {
  struct Case {
    std::string document;
    fc::Readiness readiness;
    std::string reason;
  };
  using enum fc::Readiness;
  const Case cases[] = {
      {"{}", Ready, ""},
      {"null", Ready, ""},
      {R"({"state":"Active","lastUpdateStatus":"Successful"})", Ready, ""},
      {R"({"state":"Active"})", Ready, ""},
      {R"({"lastUpdateStatus":"Successful"})", Ready, ""},
      {R"({"state":"Pending","lastUpdateStatus":"Successful"})", Waiting, ""},
      {R"({"state":"Active","lastUpdateStatus":"InProgress"})", Waiting, ""},
      {R"({"state":"Inactive"})", Waiting, ""},
      {R"({"state":null,"lastUpdateStatus":null})", Ready, ""},
      {R"({"state":"Failed","stateReason":"image pull","lastUpdateStatusReason":"other"})", Failed, "image pull"},
      {R"({"state":"Failed","lastUpdateStatusReason":"only this"})", Failed, "only this"},
      {R"({"state":"Active","lastUpdateStatus":"Failed","stateReason":"s","lastUpdateStatusReason":"bootstrap exited"})",
       Failed, "bootstrap exited"},
      {R"({"lastUpdateStatus":"Failed"})", Failed, "no reason given"},
  };
  for (const auto& c : cases) {
    auto state = fc::read_state("web", doc(c.document));
    ASSERT_TRUE(state.has_value()) << c.document << ": " << state.error().message;
    EXPECT_EQ(state->readiness, c.readiness) << c.document;
    EXPECT_EQ(state->reason, c.reason) << c.document;
  }
}

// A state that cannot be read says which member, never that all is well.
TEST(Readiness, UnreadableStateIsAFailure) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"state":7})", "function web has an unreadable \"state\" (number, where a text is expected)"},
      {R"({"state":"Active","lastUpdateStatus":["Failed"]})",
       "function web has an unreadable \"lastUpdateStatus\" (array, where a text is expected)"},
      {R"({"state":{"Failed":true},"lastUpdateStatus":"Successful"})",
       "function web has an unreadable \"state\" (object, where a text is expected)"},
      {R"({"lastUpdateStatus":false})",
       "function web has an unreadable \"lastUpdateStatus\" (boolean, where a text is expected)"},
  };
  for (const auto& [document, message] : cases) {
    auto state = fc::read_state("web", doc(document));
    ASSERT_FALSE(state.has_value()) << document;
    EXPECT_EQ(state.error().kind, Fail::Kind::Error) << document;
    EXPECT_EQ(state.error().message, message);
  }
}

TEST(Readiness, DelaysGrowToFiveSeconds) {
  std::vector<std::uint64_t> delays;
  std::uint64_t d = 0;
  for (int i = 0; i < 6; ++i) delays.push_back(d = fc::next_delay_ms(d));
  EXPECT_EQ(delays, (std::vector<std::uint64_t>{1000, 2000, 4000, 5000, 5000, 5000}));
}

// A clock of the test's own: sleeping moves it on, nothing really waits.
struct FakeWait {
  std::uint64_t now = 50'000;
  std::vector<std::uint64_t> sleeps;
  std::vector<std::string> readings;  // answered in order, the last repeated
  std::size_t reads = 0;
  std::vector<std::pair<std::string, std::uint64_t>> reports;

  Result<> run(const std::string& first, std::uint64_t limit) {
    fc::WaitClock clock{[this] { return now; },
                        [this](std::uint64_t ms) {
                          sleeps.push_back(ms);
                          now += ms;
                        }};
    auto read = [this]() -> Result<json::Value> {
      const std::string& text = readings.at(std::min(reads, readings.size() - 1));
      ++reads;
      if (text == "fail") return error_fail("HTTP 503: busy");
      return doc(text);
    };
    auto report = [this](const fc::FunctionState& s, std::uint64_t waited) {
      reports.emplace_back(fc::state_words(s), waited);
    };
    if (for_update) {
      auto last = fc::wait_for_update("web", doc(first), limit, read, clock, report);
      if (!last) return unexpected(std::move(last).error());
      last_reading = json::compact(*last);
      return {};
    }
    return fc::wait_until_ready("web", doc(first), limit, read, clock, report, after_limit);
  }
  bool for_update = false;
  std::string after_limit;
  std::string last_reading;
};

TEST(Readiness, WaitOutcomes) {
  const std::string pending = R"({"state":"Pending","lastUpdateStatus":"InProgress"})";
  const std::string active = R"({"state":"Active","lastUpdateStatus":"Successful"})";
  struct Case {
    std::string name;
    std::string first;
    std::vector<std::string> readings;
    std::uint64_t limit;
    std::string error;  // "" for ready
    std::vector<std::uint64_t> sleeps;
  };
  const std::string late = "function web is not ready after ";
  const Case cases[] = {
      {"ready at once costs no reading", active, {"fail"}, 180, "", {}},
      {"pending then active", pending, {pending, pending, active}, 180, "", {1000, 2000, 4000}},
      {"failed at once",
       R"({"state":"Failed","stateReason":"bad \u001b[2J"})",
       {"fail"},
       180,
       "function web failed to become ready: bad \xEF\xBF\xBD[2J",
       {}},
      {"failed later",
       pending,
       {R"({"lastUpdateStatus":"Failed","lastUpdateStatusReason":"exit 1"})"},
       180,
       "function web failed to become ready: exit 1",
       {1000}},
      {"limit of zero reads nothing more",
       pending,
       {active},
       0,
       late + "0 s (state Pending, last update InProgress) \xE2\x80\x94 see `fc info web`",
       {}},
      {"the last pause ends at the limit",
       pending,
       {pending},
       8,
       late + "8 s (state Pending, last update InProgress) \xE2\x80\x94 see `fc info web`",
       {1000, 2000, 4000, 1000}},
      {"absent fields show as a dash",
       R"({"lastUpdateStatus":"InProgress"})",
       {R"({"lastUpdateStatus":"InProgress"})"},
       1,
       late + "1 s (state -, last update InProgress) \xE2\x80\x94 see `fc info web`",
       {1000}},
      {"a reading that fails ends the wait", pending, {"fail"}, 180, "HTTP 503: busy", {1000}},
      {"an unreadable reading ends the wait",
       pending,
       {R"({"state":7})"},
       180,
       "function web has an unreadable \"state\" (number, where a text is expected)",
       {1000}},
  };
  for (const auto& c : cases) {
    FakeWait wait;
    wait.readings = c.readings;
    auto outcome = wait.run(c.first, c.limit);
    if (c.error.empty()) {
      EXPECT_TRUE(outcome.has_value()) << c.name << ": " << outcome.error().message;
    } else {
      ASSERT_FALSE(outcome.has_value()) << c.name;
      EXPECT_EQ(outcome.error().kind, Fail::Kind::Error) << c.name;
      EXPECT_EQ(outcome.error().message, c.error) << c.name;
    }
    EXPECT_EQ(wait.sleeps, c.sleeps) << c.name;
    EXPECT_EQ(wait.reads, c.sleeps.size()) << c.name;
  }
}

TEST(Readiness, EveryWaitingReadingIsReported) {
  FakeWait wait;
  wait.readings = {R"({"state":"Pending"})", R"({"state":"Active"})"};
  ASSERT_TRUE(wait.run(R"({"state":"Pending","lastUpdateStatus":"InProgress"})", 180).has_value());
  const std::vector<std::pair<std::string, std::uint64_t>> want = {{"state Pending, last update InProgress", 0},
                                                                   {"state Pending, last update -", 1000}};
  EXPECT_EQ(wait.reports, want);
}

}  // namespace

namespace {

// Before an update is sent, only an update in progress is waited for; how
// it ended is the caller's to judge.
TEST(Readiness, WaitForAnUpdateInProgress) {
  const std::string updating = R"({"state":"Active","lastUpdateStatus":"InProgress"})";
  struct Case {
    std::string name;
    std::string first;
    std::vector<std::string> readings;
    std::uint64_t limit;
    std::string outcome;  // the last reading, or the error
    std::vector<std::uint64_t> sleeps;
  };
  const Case cases[] = {
      {"nothing in progress costs no reading", R"({"state":"Pending"})", {"fail"}, 180, R"({"state":"Pending"})", {}},
      {"a failed update ends it",
       updating,
       {updating, R"({"lastUpdateStatus":"Failed"})"},
       180,
       R"({"lastUpdateStatus":"Failed"})",
       {1000, 2000}},
      {"the limit passed",
       updating,
       {updating},
       3,
       "function web is still being updated after 3 s (state Active, last update InProgress), so nothing was sent "
       "\xE2\x80\x94 run this update again once it has finished (see `fc info web`)",
       {1000, 2000}},
      {"an unreadable first reading",
       R"({"lastUpdateStatus":["InProgress"]})",
       {"fail"},
       180,
       "function web has an unreadable \"lastUpdateStatus\" (array, where a text is expected)",
       {}},
  };
  for (const auto& c : cases) {
    FakeWait wait;
    wait.for_update = true;
    wait.readings = c.readings;
    auto outcome = wait.run(c.first, c.limit);
    EXPECT_EQ(outcome ? wait.last_reading : outcome.error().message, c.outcome) << c.name;
    EXPECT_EQ(wait.sleeps, c.sleeps) << c.name;
  }
}

TEST(Readiness, TheLimitEndsWithWhatIsLeftToDo) {
  FakeWait wait;
  wait.readings = {R"({"state":"Pending"})"};
  wait.after_limit = "; then more";
  auto outcome = wait.run(R"({"state":"Pending"})", 1);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(
      outcome.error().message,
      "function web is not ready after 1 s (state Pending, last update -) \xE2\x80\x94 see `fc info web`; then more");
}

}  // namespace
