#include "https/progress.hpp"

#include <cstdio>

namespace https {

namespace {
std::string mib(std::uint64_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return buf;
}
}  // namespace

int progress_percent(std::uint64_t sent, std::uint64_t total) {
  if (total == 0 || sent >= total) return 100;
  return static_cast<int>(sent * 100 / total);
}

std::string progress_line(std::uint64_t sent, std::uint64_t total) {
  if (sent > total) sent = total;
  return "\ruploading " + mib(sent) + " of " + mib(total) + " MiB (" + std::to_string(progress_percent(sent, total)) +
         "%)";
}

std::string progress_clear(std::uint64_t total) {
  // The widest line this upload can show.
  return progress_blank(progress_line(total, total).size());
}

std::string progress_blank(std::size_t width) {
  if (width == 0) return "";
  return "\r" + std::string(width - 1, ' ') + "\r";
}

std::string progress_line_with_rate(std::uint64_t sent, std::uint64_t total, std::uint64_t elapsed_ms,
                                    std::size_t width) {
  if (sent > total) sent = total;
  std::string line = progress_line(sent, total);
  if (elapsed_ms > 0 && sent > 0) {
    const double per_second = static_cast<double>(sent) * 1000.0 / static_cast<double>(elapsed_ms);
    line += ", " + mib(static_cast<std::uint64_t>(per_second)) + " MiB/s, " +
            std::to_string(static_cast<std::uint64_t>(static_cast<double>(total - sent) / per_second + 0.5)) +
            " s left";
  }
  if (line.size() < width) line.append(width - line.size(), ' ');
  return line;
}

}  // namespace https
