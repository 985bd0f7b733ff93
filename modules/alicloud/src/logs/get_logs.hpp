#pragma once
// GetLogs: the records of one search statement in a time window, newest
// first, a page of at most 100 at a time. An answer whose x-log-progress is
// not "Complete" is asked again, a bounded number of times.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/util/expected.hpp"
#include "core/util/fail.hpp"
#include "https/client.hpp"
#include "logs/times.hpp"
#include "openapi/profiles.hpp"

namespace logs {

// Where a function's records are kept (its logConfig).
struct Store {
  std::string project;
  std::string logstore;
};

// The fault of a project name that cannot be a host label or a log store
// name that cannot be a path segment, or nothing.
std::optional<std::string> check_store(const Store& store);

// "<project>.<region>.log.<API domain>".
Expected<std::string, std::string> host_of(std::string_view project, std::string_view region);

inline constexpr std::size_t PAGE_LINES = 100;
// How often one page is asked for while its answer says it is incomplete.
inline constexpr unsigned MAX_ASKS = 5;
inline constexpr std::chrono::milliseconds ASK_AGAIN_AFTER{500};

// One page asked for: the statement, the window, the page's size and where
// it starts among the newest records.
struct PageAsk {
  std::string query;
  Window window;
  std::size_t line = PAGE_LINES;
  std::size_t offset = 0;
};

// The parameters of GetLogs for a page, newest records first.
std::vector<std::pair<std::string, std::string>> page_parameters(const PageAsk& ask);

using Exchange = std::function<Expected<https::Response, std::string>(const PageAsk&)>;
using Pause = std::function<void(std::chrono::milliseconds)>;

struct Page {
  std::vector<json::Value> records;  // objects, as the answer gave them
  bool complete = true;
};

// An answer read: its records and whether x-log-progress called it
// complete (no such header: complete). An error status fails with the
// service's errorCode and errorMessage.
Result<Page> read_page(const Expected<https::Response, std::string>& outcome);

struct Found {
  std::vector<json::Value> records;  // oldest first
  // False when a page stayed incomplete after MAX_ASKS: records may lack.
  bool complete = true;
};

// The newest `limit` records of the statement in the window, oldest first,
// page after page.
Result<Found> newest_records(const Exchange& exchange, const Pause& pause, const std::string& query,
                             const Window& window, std::size_t limit);

// The exchange with the log service: each page signed and sent to `host`.
Exchange service_exchange(const openapi::Credentials& credentials, std::string host, std::string logstore);

// The record's __time__ (seconds since 1970), 0 when it has none.
std::uint64_t record_time(const json::Value& record);

}  // namespace logs
