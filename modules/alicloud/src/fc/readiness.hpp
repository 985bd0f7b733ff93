#pragma once
// Whether a function just created or updated serves yet, read from its
// document ("state", "lastUpdateStatus" and their reasons), and the wait
// for it: the first reading is the deployment's own answer, later ones are
// read again after 1 s, then 2 s and 4 s, then every 5 s, up to a limit.
#include <cstdint>
#include <functional>
#include <string>

#include "core/json/json.hpp"
#include "core/util/fail.hpp"

namespace fc {

enum class Readiness { Ready, Waiting, Failed };

struct FunctionState {
  Readiness readiness = Readiness::Waiting;
  std::string state;        // "" when the document has none
  std::string last_update;  // the same
  std::string reason;       // why it failed; "" unless Failed
};

// Ready: "state" Active or absent, and "lastUpdateStatus" Successful or
// absent. Failed: either says Failed. Anything else is still on its way.
// Either member present as anything but text (or null) is a failure naming
// it and the function `name`: a state that cannot be read is no reason to
// call the function ready.
Result<FunctionState> read_state(const std::string& name, const json::Value& function);

// Whether the reading says an update of the function is still being applied.
bool is_updating(const FunctionState& state);

inline constexpr std::uint64_t DEFAULT_WAIT_SECONDS = 180;
inline constexpr std::uint64_t MAX_WAIT_SECONDS = 3600;

// The pause before the next reading, after one of `previous_ms`
// (0 before the first).
std::uint64_t next_delay_ms(std::uint64_t previous_ms);

struct WaitClock {
  std::function<std::uint64_t()> now_ms;
  std::function<void(std::uint64_t ms)> sleep_ms;
};

// Reads the function's document again (GetFunction).
using FunctionRead = std::function<Result<json::Value>()>;
// Told of every reading that is not yet ready, with the time waited so far.
using WaitReport = std::function<void(const FunctionState& state, std::uint64_t waited_ms)>;

// Returns once the function is ready. A failed function, a reading that
// fails, or the limit passed is a failure naming the function; the one of
// the limit ends with `after_limit` when it is given (what else is left to
// do once the function is ready).
Result<> wait_until_ready(const std::string& name, const json::Value& first, std::uint64_t limit_seconds,
                          const FunctionRead& read, const WaitClock& clock, const WaitReport& report,
                          const std::string& after_limit = "");

// Returns the first reading whose last update is no longer in progress,
// `first` itself when it is not: the service refuses an update while
// another one is applied. The outcome of that update (successful or
// failed) is the caller's to judge. The limit passed is a failure saying
// that nothing was sent.
Result<json::Value> wait_for_update(const std::string& name, const json::Value& first, std::uint64_t limit_seconds,
                                    const FunctionRead& read, const WaitClock& clock, const WaitReport& report);

// "state Pending, last update InProgress": how a waiting function is shown.
std::string state_words(const FunctionState& state);

}  // namespace fc
