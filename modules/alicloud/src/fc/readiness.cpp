#include "fc/readiness.hpp"

#include <algorithm>

#include "core/text/text.hpp"
#include "fc/api.hpp"

namespace fc {

namespace {
constexpr std::uint64_t FIRST_DELAY_MS = 1000;
constexpr std::uint64_t LONGEST_DELAY_MS = 5000;

std::string shown(const std::string& value) { return value.empty() ? "-" : text::terminal_safe(text::bounded(value)); }
}  // namespace

Result<FunctionState> read_state(const std::string& name, const json::Value& function) {
  FunctionState out;
  // A member's text; "" when absent or null.
  auto member = [&](const char* key, std::string& into) -> Result<> {
    if (!function.is_object()) return {};
    auto it = function.find(key);
    if (it == function.end() || it->is_null()) return {};
    if (!it->is_string()) {
      return error_fail("function " + name + " has an unreadable \"" + key + "\" (" + it->type_name() +
                        ", where a text is expected)");
    }
    into = it->get<std::string>();
    return {};
  };
  TRY(member("state", out.state));
  TRY(member("lastUpdateStatus", out.last_update));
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

bool is_updating(const FunctionState& state) { return state.last_update == "InProgress"; }

std::uint64_t next_delay_ms(std::uint64_t previous_ms) {
  if (previous_ms == 0) return FIRST_DELAY_MS;
  return std::min(previous_ms * 2, LONGEST_DELAY_MS);
}

std::string state_words(const FunctionState& state) {
  return "state " + shown(state.state) + ", last update " + shown(state.last_update);
}

namespace {

enum class Until { Ready, UpdateApplied };

// Reads the function again, after growing pauses, until `until` holds or
// the limit passes; returns the last reading.
Result<json::Value> wait_for(const std::string& name, const json::Value& first, std::uint64_t limit_seconds,
                             const FunctionRead& read, const WaitClock& clock, const WaitReport& report, Until until,
                             const std::string& after_limit) {
  const std::uint64_t limit_ms = limit_seconds * 1000;
  const std::uint64_t start = clock.now_ms();
  json::Value document = first;
  TRY_ASSIGN(FunctionState state, read_state(name, document));
  std::uint64_t delay = 0;
  for (;;) {
    if (until == Until::UpdateApplied) {
      if (!is_updating(state)) return document;
    } else if (state.readiness == Readiness::Ready) {
      return document;
    } else if (state.readiness == Readiness::Failed) {
      return error_fail("function " + name + " failed to become ready: " + text::terminal_safe(state.reason));
    }
    const std::uint64_t waited = clock.now_ms() - start;
    if (waited >= limit_ms) {
      const std::string after = std::to_string(limit_seconds) + " s (" + state_words(state) + ")";
      if (until == Until::UpdateApplied) {
        return error_fail("function " + name + " is still being updated after " + after +
                          ", so nothing was sent \xE2\x80\x94 run this update again once it has finished (see `fc "
                          "info " +
                          name + "`)");
      }
      return error_fail("function " + name + " is not ready after " + after + " \xE2\x80\x94 see `fc info " + name +
                        "`" + after_limit);
    }
    report(state, waited);
    delay = next_delay_ms(delay);
    clock.sleep_ms(std::min(delay, limit_ms - waited));
    TRY_ASSIGN(document, read());
    TRY_ASSIGN(state, read_state(name, document));
  }
}

}  // namespace

Result<> wait_until_ready(const std::string& name, const json::Value& first, std::uint64_t limit_seconds,
                          const FunctionRead& read, const WaitClock& clock, const WaitReport& report,
                          const std::string& after_limit) {
  TRY(wait_for(name, first, limit_seconds, read, clock, report, Until::Ready, after_limit));
  return {};
}

Result<json::Value> wait_for_update(const std::string& name, const json::Value& first, std::uint64_t limit_seconds,
                                    const FunctionRead& read, const WaitClock& clock, const WaitReport& report) {
  return wait_for(name, first, limit_seconds, read, clock, report, Until::UpdateApplied, "");
}

}  // namespace fc
