#include "credentials/external.hpp"

#include <unistd.h>

#include "core/json/json.hpp"
#include "core/sys/env.hpp"
#include "core/sys/process.hpp"
#include "core/text/text.hpp"
#include "core/util/fs.hpp"
#include "core/util/utf8.hpp"

namespace credentials {

Expected<std::vector<std::string>, std::string> split_command(std::string_view command) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else if (c == '\'') {
      const std::size_t close = command.find('\'', i + 1);
      if (close == std::string_view::npos) return unexpected(std::string("process_command has an unterminated '"));
      word += command.substr(i + 1, close - i - 1);
      in_word = true;
      i = close;
    } else if (c == '"') {
      in_word = true;
      for (++i;; ++i) {
        if (i >= command.size()) return unexpected(std::string("process_command has an unterminated \""));
        const char d = command[i];
        if (d == '"') break;
        if (d == '\\' && i + 1 < command.size() &&
            std::string_view("\"\\$`\n").find(command[i + 1]) != std::string_view::npos) {
          if (command[i + 1] != '\n') word += command[i + 1];
          ++i;
        } else {
          word += d;
        }
      }
    } else if (c == '\\') {
      if (i + 1 >= command.size()) return unexpected(std::string("process_command ends with a backslash"));
      // A backslash before a line break joins the lines.
      if (command[i + 1] != '\n') {
        word += command[i + 1];
        in_word = true;
      }
      ++i;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  if (words.empty()) return unexpected(std::string("process_command is empty"));
  if (words[0].empty()) return unexpected(std::string("process_command names no program"));
  return words;
}

Expected<Resolved, std::string> from_process_output(std::string_view out) {
  auto answer = json::parse(out);
  if (!answer || !answer->is_object()) {
    return unexpected(std::string("its output is not one JSON object"));
  }
  auto text = [&](const char* name) -> std::string {
    auto it = answer->find(name);
    if (it == answer->end() || !it->is_string()) return {};
    return std::string(util::utf8::trim(it->get_ref<const std::string&>()));
  };
  const std::string mode = text("mode");
  if (mode != "AK" && mode != "StsToken") {
    return unexpected(std::string("its output's \"mode\" is not \"AK\" or \"StsToken\""));
  }
  Resolved r;
  r.credentials.access_key_id = text("access_key_id");
  r.credentials.access_key_secret = text("access_key_secret");
  if (r.credentials.access_key_id.empty()) return unexpected(std::string("its output has no access_key_id"));
  if (r.credentials.access_key_secret.empty()) return unexpected(std::string("its output has no access_key_secret"));
  if (mode == "StsToken") {
    const std::string token = text("sts_token");
    if (token.empty()) return unexpected(std::string("its output has no sts_token"));
    r.credentials.security_token = token;
  }
  return r;
}

Expected<std::string, std::string> find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const std::string path = sys::env_raw("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = path.find(':', start);
    std::string dir = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = util::fs::join(dir, name);
    if (::access(candidate.c_str(), X_OK) == 0 && !util::fs::is_directory(candidate)) return candidate;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return unexpected("no program " + text::quoted(name) + " on PATH");
}

Expected<Resolved, std::string> from_process(const openapi::ProfileFields& profile) {
  const std::string who = "profile " + text::quoted(profile.name) + " (External)";
  if (profile.process_command.empty()) return unexpected(who + " has no process_command");
  auto argv = split_command(profile.process_command);
  if (!argv) return unexpected(who + ": " + argv.error());
  auto program = find_program((*argv)[0]);
  if (!program) return unexpected(who + ": " + program.error());
  auto outcome = sys::run_process(*program, *argv, {EXTERNAL_OUT_CAP, EXTERNAL_ERR_CAP}, EXTERNAL_TIME_LIMIT);
  if (!outcome) return unexpected(who + ": cannot run " + text::quoted((*argv)[0]) + ": " + outcome.error());
  // Neither stream is quoted: either may hold a secret.
  switch (outcome->end) {
    case sys::ProcessOutcome::End::TooMuchOutput:
      return unexpected(who + ": " + text::quoted((*argv)[0]) + " printed more than " +
                        util::fs::size_text(EXTERNAL_OUT_CAP));
    case sys::ProcessOutcome::End::TimedOut:
      return unexpected(who + ": " + text::quoted((*argv)[0]) + " was still running after " +
                        std::to_string(EXTERNAL_TIME_LIMIT.count()) + " s and was killed");
    case sys::ProcessOutcome::End::Signaled:
      return unexpected(who + ": " + text::quoted((*argv)[0]) + " was killed by signal " +
                        std::to_string(outcome->code));
    case sys::ProcessOutcome::End::Exited:
      if (outcome->code != 0) {
        return unexpected(who + ": " + text::quoted((*argv)[0]) + " exited with status " +
                          std::to_string(outcome->code));
      }
      break;
  }
  auto resolved = from_process_output(outcome->out);
  if (!resolved) return unexpected(who + ": " + text::quoted((*argv)[0]) + " ran, but " + resolved.error());
  return resolved;
}

}  // namespace credentials
