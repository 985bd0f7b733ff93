#pragma once
// Child processes: a program started directly (never through a shell) with an
// argument vector, empty standard input, and both output streams captured.
#include <string>
#include <vector>

#include "util/expected.hpp"

namespace sys {

struct ProcessOutcome {
  enum class End { Exited, Signaled };
  End end = End::Exited;
  int code = 0;  // exit status, or the signal number
  std::string out;
  std::string err;
};

// Runs `program` with `argv` (argv[0] included) and the inherited environment
// and working directory, and waits for it without a time limit. Fails only
// when the child cannot be started; the text is the operating system's.
Expected<ProcessOutcome, std::string> run_process(const std::string& program, const std::vector<std::string>& argv);

}  // namespace sys
