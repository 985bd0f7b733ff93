#pragma once
// One invocation of a function: what it may carry, the headers it is sent
// with, and what its answer's head says. Nothing here sends or prints.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "openapi/request.hpp"

namespace fc {

// The most bytes of event the service takes: a synchronous invocation
// 32 MB, an asynchronous one 128 KB (it is queued).
inline constexpr std::size_t MAX_SYNC_EVENT = 32 * 1024 * 1024;
inline constexpr std::size_t MAX_ASYNC_EVENT = 128 * 1024;
inline constexpr std::size_t MAX_TASK_ID = 128;

// The answer's headers an invocation reads (lower case).
inline constexpr std::string_view ERROR_TYPE_HEADER = "x-fc-error-type";
inline constexpr std::string_view LOG_RESULT_HEADER = "x-fc-log-result";
inline constexpr std::string_view REQUEST_ID_HEADER = "x-fc-request-id";

// A letter or "_" first, then letters, digits, "_" and "-", at most
// MAX_TASK_ID characters.
bool is_task_id(std::string_view id);
std::string bad_task_id(std::string_view id);

struct Invocation {
  bool async = false;
  bool log_tail = false;
  std::optional<std::string> task_id;    // with async only
  std::optional<std::string> qualifier;  // checked with is_qualifier
};

// InvokeFunction of the function `name` (checked) carrying `event`: the
// path, the qualifier as a query parameter, the x-fc-* headers, the event
// as application/octet-stream, and the answer's headers to read.
openapi::Request invoke_request(const std::string& name, const Invocation& invocation, std::string event);

// The value of header `name` among the answer's, if it came.
std::optional<std::string> header_of(const std::vector<std::pair<std::string, std::string>>& headers,
                                     std::string_view name);

// Base64 (standard alphabet, padding optional) as bytes; nothing for text
// that is not Base64.
std::optional<std::string> base64_decoded(std::string_view text);

}  // namespace fc
