/*
 * Checks TRY and TRY_ASSIGN through a chain of steps that record their runs. A failure returns at
 * once with the callee's error, and no later step runs. Values and errors that can only be moved
 * pass through, and a named Result lvalue handed to TRY keeps its Fail kind and message.
 */
#include "core/util/expected.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/util/fail.hpp"

namespace {

// Each step records that it ran, so a test sees where the flow stopped.
struct Steps {
  std::vector<std::string> ran;

  Expected<int, std::string> number(bool ok, int value) {
    ran.push_back("number " + std::to_string(value));
    // The error is built as a std::string, matching the function's error type.
    if (!ok) return unexpected("no number " + std::to_string(value));
    return value;
  }
  Expected<void, std::string> check(bool ok) {
    ran.push_back(ok ? "check ok" : "check failed");
    if (!ok) return unexpected(std::string("check failed"));
    return {};
  }
};

Expected<int, std::string> sum(Steps& s, bool first_ok, bool check_ok, bool second_ok) {
  // Each TRY_ASSIGN names its holder after __LINE__, so two of them must stand on different lines.
  TRY_ASSIGN(int a, s.number(first_ok, 1));
  TRY(s.check(check_ok));
  // A const declaration works because the macro's last statement is the declaration's
  // initialisation.
  TRY_ASSIGN(const int b, s.number(second_ok, 2));
  return a + b;
}

TEST(Try, ForwardsTheFirstFailureAndRunsNothingAfterIt) {
  struct Case {
    bool first, check, second;
    std::vector<std::string> ran;
    // An empty error marks the case whose sum, 1 + 2, is expected.
    std::string error;  // empty: the sum, 3
  };
  const std::vector<Case> cases = {
      {true, true, true, {"number 1", "check ok", "number 2"}, ""},
      {false, true, true, {"number 1"}, "no number 1"},
      {true, false, true, {"number 1", "check failed"}, "check failed"},
      {true, true, false, {"number 1", "check ok", "number 2"}, "no number 2"},
  };
  for (const Case& c : cases) {
    Steps s;
    auto r = sum(s, c.first, c.check, c.second);
    EXPECT_EQ(s.ran, c.ran);
    if (c.error.empty()) {
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, 3);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

Expected<std::unique_ptr<int>, std::unique_ptr<std::string>> boxed(bool ok) {
  if (!ok) return unexpected(std::make_unique<std::string>("no box"));
  return std::make_unique<int>(7);
}

Expected<int, std::unique_ptr<std::string>> unbox(bool ok) {
  // Value and error are moved out of the holder, so unique_ptr on both sides compiles.
  TRY_ASSIGN(auto box, boxed(ok));
  return *box;
}

TEST(Try, MovesValuesAndErrorsThatCannotBeCopied) {
  auto good = unbox(true);
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, 7);
  auto bad = unbox(false);
  ASSERT_FALSE(bad);
  EXPECT_EQ(*bad.error(), "no box");
}

Result<> from_named(Result<std::string>& named, std::string& out) {
  // With an lvalue, TRY binds a reference to `named`, so on failure the Fail is moved out of the
  // caller's object.
  TRY(named);
  out = *named;
  return {};
}

TEST(Try, TakesANamedResultAndKeepsTheFailKind) {
  Result<std::string> usage = usage_fail("bad flag");
  std::string out;
  auto r = from_named(usage, out);
  ASSERT_FALSE(r);
  // The Fail is forwarded as it is, so the usage kind survives.
  EXPECT_EQ(r.error().kind, Fail::Kind::Usage);
  EXPECT_EQ(r.error().message, "bad flag");
  EXPECT_EQ(out, "");

  Result<std::string> fine = std::string("value");
  EXPECT_TRUE(from_named(fine, out));
  EXPECT_EQ(out, "value");
}

}  // namespace
