#pragma once
// The one-line upload progress shown on a terminal for large bodies.
#include <cstddef>
#include <cstdint>
#include <string>

namespace https {

inline constexpr std::size_t PROGRESS_MIN_BODY = 8u * 1024 * 1024;

// Whole percent of the upload done, 0 to 100.
int progress_percent(std::uint64_t sent, std::uint64_t total);

// "\ruploading 12.5 of 70.0 MiB (17%)": rewrites the line in place.
std::string progress_line(std::uint64_t sent, std::uint64_t total);

// Blanks out what progress_line wrote.
std::string progress_clear(std::uint64_t total);

// Blanks out a line `width` long, its leading "\r" counted, between two
// returns.
std::string progress_blank(std::size_t width);

// The same with the rate so far and the time the rest takes at that rate,
// once `elapsed_ms` says anything: "\ruploading 12.5 of 70.0 MiB (17%),
// 8.3 MiB/s, 7 s left". Shorter lines are padded to `width` so that the
// line they replace leaves nothing behind.
std::string progress_line_with_rate(std::uint64_t sent, std::uint64_t total, std::uint64_t elapsed_ms,
                                    std::size_t width = 0);

}  // namespace https
