#include "fc/readiness.hpp"

#include <algorithm>

#include "fc/api.hpp"
#include "text/text.hpp"

namespace fc {

namespace {
constexpr std::uint64_t FIRST_DELAY_MS = 1000;
constexpr std::uint64_t LONGEST_DELAY_MS = 5000;

std::string shown(const std::string& value) { return value.empty() ? "-" : text::terminal_safe(text::bounded(value)); }
}  // namespace

FunctionState read_state(const json::Value& function) {
  FunctionState out;
  out.state = string_or(function, "state", "");
  out.last_update = string_or(function, "lastUpdateStatus", "");
  if (out.state == "Failed" || out.last_update == "Failed") {
    out.readiness = Readiness::Failed;
    // The reason that goes with the field that failed comes first.
    const std::string state_reason = string_or(function, "stateReason", "");
    const std::string update_reason = string_or(function, "lastUpdateStatusReason", "");
    out.reason = out.state == "Failed" ? (state_reason.empty() ? update_reason : state_reason)
                                       : (update_reason.empty() ? state_reason : update_reason);
    if (out.reason.empty()) out.reason = "no reason given";
    // A reason is quoted in messages; a server's may be megabytes long.
    out.reason = text::bounded(out.reason);
    return out;
  }
  const bool active = out.state.empty() || out.state == "Active";
  const bool updated = out.last_update.empty() || out.last_update == "Successful";
  out.readiness = active && updated ? Readiness::Ready : Readiness::Waiting;
  return out;
}

std::uint64_t next_delay_ms(std::uint64_t previous_ms) {
  if (previous_ms == 0) return FIRST_DELAY_MS;
  return std::min(previous_ms * 2, LONGEST_DELAY_MS);
}

std::string state_words(const FunctionState& state) {
  return "state " + shown(state.state) + ", last update " + shown(state.last_update);
}

Result<> wait_until_ready(const std::string& name, const json::Value& first, std::uint64_t limit_seconds,
                          const FunctionRead& read, const WaitClock& clock, const WaitReport& report) {
  const std::uint64_t limit_ms = limit_seconds * 1000;
  const std::uint64_t start = clock.now_ms();
  FunctionState state = read_state(first);
  std::uint64_t delay = 0;
  for (;;) {
    if (state.readiness == Readiness::Ready) return {};
    if (state.readiness == Readiness::Failed) {
      return error_fail("function " + name + " failed to become ready: " + text::terminal_safe(state.reason));
    }
    const std::uint64_t waited = clock.now_ms() - start;
    if (waited >= limit_ms) {
      return error_fail("function " + name + " is not ready after " + std::to_string(limit_seconds) + " s (" +
                        state_words(state) + ") \xE2\x80\x94 see `fc info " + name + "`");
    }
    report(state, waited);
    delay = next_delay_ms(delay);
    clock.sleep_ms(std::min(delay, limit_ms - waited));
    TRY_ASSIGN(const auto again, read());
    state = read_state(again);
  }
}

}  // namespace fc
