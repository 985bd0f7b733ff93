#pragma once
// The time words of `fc logs`: --since DURATION|TIME and --until TIME, read
// against a given "now" so that equal words give equal windows, and the
// local time a record is shown in.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/expected.hpp"

namespace logs {

// How far back the records go when --since is not given.
inline constexpr std::uint64_t DEFAULT_SINCE_SECONDS = 10 * 60;

// "90s", "10m", "2h", "1d", "1w", or several run together ("1h30m"): the
// seconds they add up to. Nothing for any other text.
std::optional<std::uint64_t> duration_seconds(std::string_view text);

// A time: "2026-12-17" (that day's start, local time), "2026-12-17T09:30",
// "2026-12-17T09:30:15" (a space may stand for the "T"), each optionally
// followed by "Z" or an offset "+08:00" / "-0500"; without one it is local
// time. Seconds since 1970; nothing for any other text.
std::optional<std::uint64_t> time_seconds(std::string_view text);

// The window [from, to) in seconds since 1970 that --since and --until name
// at `now`: --since is a duration back from now or a time, --until a time
// (that second included), by default the last DEFAULT_SINCE_SECONDS up to
// now. The text of a usage fault otherwise.
struct Window {
  std::uint64_t from = 0;
  std::uint64_t to = 0;  // not included
};
Expected<Window, std::string> window_at(std::uint64_t now, const std::optional<std::string>& since,
                                        const std::optional<std::string>& until);

// "2026-12-17T09:30:15+08:00": the time in the local time zone, ISO 8601.
std::string local_time_text(std::uint64_t seconds);

}  // namespace logs
