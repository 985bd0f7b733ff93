#include "fc/hints.hpp"

#include <cctype>

#include "core/text/text.hpp"

namespace fc {

namespace {
// The answer's body may end the message with a line feed; a hint goes on
// the body's last line.
void trim_end(std::string& message) {
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' || message.back() == '\t')) {
    message.pop_back();
  }
}

bool contains_folded(std::string_view text, std::string_view lower_word) {
  std::string folded(text);
  for (auto& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded.find(lower_word) != std::string::npos;
}
}  // namespace

Fail with_update_hint(Fail fail, std::string_view name) {
  if (!fail.is_status(409)) return fail;
  trim_end(fail.message);
  fail.message += " \xE2\x80\x94 use `fc update " + text::terminal_safe(name) + "`";
  return fail;
}

Fail with_oss_hint(Fail fail) {
  // The service answers an archive past its inline limit with 413, or with
  // 400 and a message such as "Code size exceeds the maximum allowed length"
  // or "payload size exceeds maximum allowed size".
  const bool too_large =
      fail.is_status(413) || (fail.is_status(400) && contains_folded(fail.http->message, "size exceeds"));
  if (!too_large) return fail;
  trim_end(fail.message);
  fail.message += " \xE2\x80\x94 upload the archive to OSS and deploy it with --oss BUCKET/OBJECT";
  return fail;
}

Fail with_log_target_hint(Fail fail, std::string_view project, std::string_view logstore, std::string_view region) {
  if (!fail.is_status(400) || !contains_folded(fail.http->message, "does not exist")) return fail;
  const std::string answered =
      " (HTTP 400" + (fail.http->code.empty() ? std::string() : " " + text::terminal_safe(fail.http->code)) + ")";
  const std::string another = " first, or name another with --log PROJECT/LOGSTORE";
  // A store's message may name its project too: the store is looked for first.
  if (contains_folded(fail.http->message, "logstore")) {
    return Fail::error("logstore " + std::string(logstore) + " does not exist in log project " + std::string(project) +
                       answered + " \xE2\x80\x94 create it in Simple Log Service" + another);
  }
  if (contains_folded(fail.http->message, "project")) {
    return Fail::error("log project " + std::string(project) + " does not exist in " + std::string(region) + answered +
                       " \xE2\x80\x94 create it and its logstore " + std::string(logstore) + " in Simple Log Service" +
                       another);
  }
  return fail;
}

std::string trigger_advice(const std::string& name) {
  return "`fc update " + name + " \xE2\x80\xA6` attaches the HTTP trigger once the function is ready";
}

}  // namespace fc
