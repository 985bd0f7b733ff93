// velmo-alicloud: the entry point. Chooses the log level, applies the secrets
// environment file, runs one command and turns its outcome into an exit
// status.
#include "cli/dispatch.hpp"
#include "config/secrets.hpp"
#include "log/log.hpp"
#include "sys/io.hpp"
#include "util/utf8.hpp"

int main(int argc, char** argv) {
  logging::set_max_level(logging::level_from_environment());
  config::secrets::apply_to_process_env();

  Words args;
  Result<> outcome;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (!utf8::is_valid(word)) {
      outcome = usage_fail("argument " + std::to_string(i) + " is not valid UTF-8");
      break;
    }
    args.push_back(std::move(word));
  }
  if (outcome) outcome = cli::run(args);
  if (outcome) return 0;
  const Fail& fail = outcome.error();
  if (fail.kind == Fail::Kind::Usage) {
    sys::err(fail.message + "\n");
    return 2;
  }
  sys::err("velmo-alicloud: " + fail.message + "\n");
  return 1;
}
