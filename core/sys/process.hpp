#pragma once
// Child processes: a program started directly (never through a shell) with an
// argument vector, empty standard input, and both output streams captured.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/util/expected.hpp"

namespace sys {

struct ProcessOutcome {
  // TooMuchOutput: a stream passed its cap; the child was killed and its
  // output is not to be trusted (a cut-off value is a wrong value).
  // TimedOut: the child ran past its time limit and was killed.
  enum class End { Exited, Signaled, TooMuchOutput, TimedOut };
  End end = End::Exited;
  int code = 0;  // exit status, or the signal number
  std::string out;
  std::string err;
};

// The most bytes kept of each stream.
struct OutputCaps {
  std::size_t out = 0;
  std::size_t err = 0;
};

// Runs `program` with `argv` (argv[0] included) and the inherited environment
// and working directory, and waits for it to exit: without a time limit
// unless one is given, past which the child is killed.
// The child leads a process group of its own, and the whole group is killed
// when the child ends, however it ends: a process it started does not outlive
// it. The end of the child, not the end of its pipes, ends the wait. While
// children run, SIGINT, SIGTERM, SIGHUP and SIGQUIT (when not ignored) are
// passed on to their groups before they end this process.
// Fails only when the child cannot be started; the text is the operating
// system's.
Expected<ProcessOutcome, std::string> run_process(const std::string& program, const std::vector<std::string>& argv,
                                                  OutputCaps caps,
                                                  std::optional<std::chrono::milliseconds> time_limit = std::nullopt);

}  // namespace sys
