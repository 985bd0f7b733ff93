#include "logs/times.hpp"

#include <cstdio>
#include <ctime>

#include "core/text/text.hpp"

namespace logs {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number of exactly `count` digits at `pos`, or nothing.
std::optional<int> digits_at(std::string_view text, std::size_t pos, std::size_t count) {
  if (pos + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (!is_digit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Days since 1970-01-01 of a civil date (the era method, years from March).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yoe = static_cast<unsigned>(year - era * 400);
  const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int month_days(int year, int month) {
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : DAYS[month - 1];
}

}  // namespace

std::optional<std::uint64_t> duration_seconds(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t total = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::uint64_t number = 0;
    const std::size_t start = pos;
    while (pos < text.size() && is_digit(text[pos])) {
      if (number > 100'000'000) return std::nullopt;  // past any log's retention
      number = number * 10 + static_cast<std::uint64_t>(text[pos] - '0');
      ++pos;
    }
    if (pos == start || pos == text.size()) return std::nullopt;
    std::uint64_t unit = 0;
    switch (text[pos]) {
      case 's': unit = 1; break;
      case 'm': unit = 60; break;
      case 'h': unit = 3600; break;
      case 'd': unit = 86400; break;
      case 'w': unit = 7 * 86400; break;
      default: return std::nullopt;
    }
    ++pos;
    total += number * unit;
  }
  return total;
}

std::optional<std::uint64_t> time_seconds(std::string_view text) {
  const auto year = digits_at(text, 0, 4);
  const auto month = digits_at(text, 5, 2);
  const auto day = digits_at(text, 8, 2);
  if (!year || !month || !day || text[4] != '-' || text[7] != '-') return std::nullopt;
  if (*year < 1970 || *month < 1 || *month > 12 || *day < 1 || *day > month_days(*year, *month)) return std::nullopt;
  int hour = 0, minute = 0, second = 0;
  std::size_t pos = 10;
  if (pos < text.size() && (text[pos] == 'T' || text[pos] == ' ')) {
    const auto h = digits_at(text, pos + 1, 2);
    const auto m = digits_at(text, pos + 4, 2);
    if (!h || !m || text[pos + 3] != ':' || *h > 23 || *m > 59) return std::nullopt;
    hour = *h;
    minute = *m;
    pos += 6;
    if (pos < text.size() && text[pos] == ':') {
      const auto s = digits_at(text, pos + 1, 2);
      if (!s || *s > 59) return std::nullopt;
      second = *s;
      pos += 3;
    }
  }
  const std::int64_t civil =
      days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) * 86400 + hour * 3600 +
      minute * 60 + second;
  const std::string_view zone = text.substr(pos);
  std::int64_t seconds = 0;
  if (zone.empty()) {
    // Local time, as the user's clock shows it.
    std::tm local{};
    local.tm_year = *year - 1900;
    local.tm_mon = *month - 1;
    local.tm_mday = *day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    seconds = static_cast<std::int64_t>(t);
  } else if (zone == "Z" || zone == "z") {
    seconds = civil;
  } else {
    if (zone[0] != '+' && zone[0] != '-') return std::nullopt;
    const auto zh = digits_at(zone, 1, 2);
    std::optional<int> zm;
    if (zone.size() == 6 && zone[3] == ':') zm = digits_at(zone, 4, 2);
    if (zone.size() == 5) zm = digits_at(zone, 3, 2);
    if (!zh || !zm || *zh > 23 || *zm > 59) return std::nullopt;
    const std::int64_t offset = *zh * 3600 + *zm * 60;
    seconds = zone[0] == '+' ? civil - offset : civil + offset;
  }
  if (seconds < 0) return std::nullopt;
  return static_cast<std::uint64_t>(seconds);
}

Expected<Window, std::string> window_at(std::uint64_t now, const std::optional<std::string>& since,
                                        const std::optional<std::string>& until) {
  Window out;
  out.to = now + 1;
  if (until) {
    const auto at = time_seconds(*until);
    if (!at) {
      return unexpected("--until wants a time such as 2026-12-17T09:30:00Z or 2026-12-17 09:30, got " +
                        text::quoted(*until));
    }
    out.to = *at + 1;
  }
  out.from = now > DEFAULT_SINCE_SECONDS ? now - DEFAULT_SINCE_SECONDS : 0;
  if (since) {
    if (const auto back = duration_seconds(*since)) {
      out.from = now > *back ? now - *back : 0;
    } else if (const auto at = time_seconds(*since)) {
      out.from = *at;
    } else {
      return unexpected("--since wants a duration such as 30m, 2h or 1d, or a time such as 2026-12-17T09:30:00Z, got " +
                        text::quoted(*since));
    }
  }
  if (out.from >= out.to) return unexpected(std::string("--since names a time after --until (or after now)"));
  return out;
}

std::string local_time_text(std::uint64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (!::localtime_r(&t, &local)) return std::to_string(seconds);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
  const long offset = local.tm_gmtoff;
  // No zone lies a day or more from UTC.
  const int magnitude = static_cast<int>((offset < 0 ? -offset : offset) % 86400);
  char zone[32];
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', magnitude / 3600, magnitude % 3600 / 60);
  return std::string(buf) + zone;
}

}  // namespace logs
