// velmo-alicloud: the entry point. Chooses the log level, runs one command
// and turns its outcome into an exit status.
#include <sys/prctl.h>
#include <sys/resource.h>

#include "cli/dispatch.hpp"
#include "core/logging/log.hpp"
#include "core/sys/io.hpp"
#include "core/util/utf8.hpp"

int main(int argc, char** argv) {
  // The process holds AccessKey secrets and API keys in memory: a crash must
  // not leave them in a core file, and no other process of the user may read
  // our memory. Best effort; neither call is allowed to stop the tool.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  sys::guard_standard_streams();
  logging::set_max_level(logging::level_from_environment());

  Words args;
  Result<> outcome;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (!util::utf8::is_valid(word)) {
      outcome = usage_fail("argument " + std::to_string(i) + " is not valid UTF-8");
      break;
    }
    args.push_back(std::move(word));
  }
  if (outcome) outcome = cli::run(args);
  sys::end_pieces();
  // Output that never arrived is a failure even when the command did all
  // it meant to: a file left empty on a full disk must not read as success.
  // (Every write is a system call of its own: only the end of a streamed
  // answer that could have begun a secret is left to write.)
  const auto lost_output = sys::stdout_fault();
  int status = 0;
  if (!outcome) {
    const Fail& fail = outcome.error();
    // An empty message: the command has already said what failed.
    if (fail.kind == Fail::Kind::Usage) {
      sys::err(fail.message + "\n");
    } else if (!fail.message.empty()) {
      sys::err("velmo-alicloud: " + fail.message + "\n");
    }
    status = fail.kind == Fail::Kind::Usage ? 2 : 1;
  }
  if (lost_output) {
    sys::err("velmo-alicloud: " + *lost_output + "\n");
    if (status == 0) status = 1;
  }
  return status;
}
