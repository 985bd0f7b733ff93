#include "sys/process.hpp"

#include <gtest/gtest.h>

#include <csignal>

namespace {

sys::ProcessOutcome sh(const std::string& script, std::vector<std::string> extra = {}) {
  std::vector<std::string> argv = {"/bin/sh", "-c", script, "sh"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  auto outcome = sys::run_process("/bin/sh", argv);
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
  auto r = sh("i=0; while [ $i -lt 40 ]; do head -c 100000 /dev/zero; head -c 100000 /dev/zero >&2; "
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
    auto outcome = sys::run_process(program, {program});
    EXPECT_FALSE(outcome) << program;
  }
}

}  // namespace
