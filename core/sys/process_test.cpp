#include "core/sys/process.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

namespace {

constexpr sys::OutputCaps ROOMY{8u << 20, 8u << 20};

sys::ProcessOutcome sh(const std::string& script, std::vector<std::string> extra = {}, sys::OutputCaps caps = ROOMY) {
  std::vector<std::string> argv = {"/bin/sh", "-c", script, "sh"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  auto outcome = sys::run_process("/bin/sh", argv, caps);
  EXPECT_TRUE(outcome) << (outcome ? "" : outcome.error());
  return outcome ? *outcome : sys::ProcessOutcome{};
}

TEST(Process, CapturesBothStreamsAndStatus) {
  auto r = sh("printf out; printf err >&2; exit 3");
  EXPECT_EQ(r.end, sys::ProcessOutcome::End::Exited);
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.out, "out");
  EXPECT_EQ(r.err, "err");
}

TEST(Process, ArgumentsArriveUnsplitAndUnexpanded) {
  auto r = sh("for a in \"$@\"; do printf '[%s]' \"$a\"; done", {"a b", "$HOME", "*", ";echo x", ""});
  EXPECT_EQ(r.out, "[a b][$HOME][*][;echo x][]");
}

TEST(Process, StandardInputIsEmpty) {
  auto r = sh("cat; echo done");
  EXPECT_EQ(r.out, "done\n");
}

TEST(Process, MegabytesOnBothStreamsDoNotDeadlock) {
  // Interleaved writes larger than any pipe buffer on both streams.
  auto r =
      sh("i=0; while [ $i -lt 40 ]; do head -c 100000 /dev/zero; head -c 100000 /dev/zero >&2; "
         "i=$((i+1)); done");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out.size(), 4000000u);
  EXPECT_EQ(r.err.size(), 4000000u);
}

TEST(Process, Signal) {
  auto r = sh("printf partial; kill -TERM $$");
  EXPECT_EQ(r.end, sys::ProcessOutcome::End::Signaled);
  EXPECT_EQ(r.code, SIGTERM);
  EXPECT_EQ(r.out, "partial");
}

TEST(Process, StartFailures) {
  for (const char* program : {"/nonexistent/program", "/etc/hostname", "/tmp"}) {
    auto outcome = sys::run_process(program, {program}, ROOMY);
    EXPECT_FALSE(outcome) << program;
  }
}

TEST(Process, OutputPastItsCapStopsTheChild) {
  struct Case {
    const char* script;
    sys::OutputCaps caps;
  };
  // Exactly the cap is kept; one byte more, on either stream, is too much,
  // and a child that would write forever is stopped rather than waited for.
  const Case exact{"printf 12345; printf 123 >&2", {5, 3}};
  auto r = sh(exact.script, {}, exact.caps);
  EXPECT_EQ(r.end, sys::ProcessOutcome::End::Exited);
  EXPECT_EQ(r.out, "12345");
  EXPECT_EQ(r.err, "123");
  for (const Case& c : {Case{"printf 123456", {5, 3}}, Case{"printf 1234 >&2", {5, 3}},
                        Case{"yes", {1u << 20, 1u << 20}}, Case{"yes >&2", {1u << 20, 1u << 20}}}) {
    auto t = sh(c.script, {}, c.caps);
    EXPECT_EQ(t.end, sys::ProcessOutcome::End::TooMuchOutput) << c.script;
    EXPECT_LE(t.out.size(), c.caps.out + 1) << c.script;
    EXPECT_LE(t.err.size(), c.caps.err + 1) << c.script;
  }
}

TEST(Process, TheChildsExitEndsTheWaitNotItsPipes) {
  // A background process inherits both pipes and outlives the child by
  // seconds; what the child wrote before exiting still arrives.
  auto start = std::chrono::steady_clock::now();
  auto r = sh("(sleep 5) & printf value; printf note >&2; exit 4");
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(2));
  EXPECT_EQ(r.end, sys::ProcessOutcome::End::Exited);
  EXPECT_EQ(r.code, 4);
  EXPECT_EQ(r.out, "value");
  EXPECT_EQ(r.err, "note");
}

}  // namespace

namespace {

// A child that runs past its limit is killed and said to be so; one that
// ends within it is read as usual. The limit is far from either child's own
// time, so the outcome does not depend on the machine's speed.
TEST(Process, TimeLimitKillsAChildThatRunsPastIt) {
  using namespace std::chrono_literals;
  struct Case {
    std::string script;
    std::chrono::milliseconds limit;
    sys::ProcessOutcome::End end;
    std::string out;
  };
  const Case cases[] = {
      {"printf started; exec sleep 30", 300ms, sys::ProcessOutcome::End::TimedOut, "started"},
      {"printf done", 30s, sys::ProcessOutcome::End::Exited, "done"},
  };
  for (const auto& c : cases) {
    auto outcome = sys::run_process("/bin/sh", {"/bin/sh", "-c", c.script}, ROOMY, c.limit);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->end, c.end) << c.script;
    EXPECT_EQ(outcome->out, c.out) << c.script;
  }
}

}  // namespace

namespace {

// Whatever ends the child (its own exit, its time limit, its output cap),
// what it started in the background goes with it, pipes held open or not.
TEST(Process, WhatTheChildStartedEndsWithIt) {
  using namespace std::chrono_literals;
  struct Case {
    std::string end;
    std::optional<std::chrono::milliseconds> limit;
    sys::OutputCaps caps;
    sys::ProcessOutcome::End outcome;
  };
  const Case cases[] = {
      {"exit 0", std::nullopt, ROOMY, sys::ProcessOutcome::End::Exited},
      {"exec sleep 30", 300ms, ROOMY, sys::ProcessOutcome::End::TimedOut},
      {"exec yes", std::nullopt, {1u << 16, 1u << 16}, sys::ProcessOutcome::End::TooMuchOutput},
  };
  for (const auto& c : cases) {
    char dir_template[] = "/tmp/velmo-process-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    const std::string pid_file = std::string(dir_template) + "/left.pid";
    const std::string script = "sleep 30 & echo $! > " + pid_file + "; " + c.end;
    auto outcome = sys::run_process("/bin/sh", {"/bin/sh", "-c", script}, c.caps, c.limit);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->end, c.outcome) << c.end;
    std::ifstream file(pid_file);
    pid_t left = 0;
    ASSERT_TRUE(file >> left) << c.end;
    // Gone, or a zombie waiting for its new parent: not running.
    bool ended = false;
    for (int i = 0; i < 1000 && !ended; ++i) {
      std::ifstream stat("/proc/" + std::to_string(left) + "/stat");
      std::string line;
      ended = !std::getline(stat, line) || line.find(") Z") != std::string::npos;
      if (!ended) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(ended) << c.end;
    if (!ended) ::kill(left, SIGKILL);
    std::remove(pid_file.c_str());
    ::rmdir(dir_template);
  }
}

}  // namespace
