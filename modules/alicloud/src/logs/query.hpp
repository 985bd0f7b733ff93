#pragma once
// The search statements of `fc logs`. A function's own output lies in its
// log store under the topic "FCLogs:<name>" with the invocation's requestId;
// a failed invocation is the one whose request metrics record carries
// hasFunctionError: true. Every word put into a statement has been checked
// first (check_request_id, check_grep), so none can change its meaning.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace logs {

struct Filters {
  std::optional<std::string> request_id;  // --request-id
  std::optional<std::string> grep;        // --grep: a phrase the message holds
  bool failed = false;                    // --failed
};

// The most failed invocations whose records one statement asks for: the
// service takes at most 30 conditions in a statement.
inline constexpr std::size_t MAX_FAILED_INVOCATIONS = 20;

// The usage fault of a request id that is not letters, digits and "-"
// (1 to 128 of them), or nothing.
std::optional<std::string> check_request_id(std::string_view id);

// The usage fault of a --grep text that is empty, holds a double quote, a
// backslash or a control character, or nothing.
std::optional<std::string> check_grep(std::string_view text);

// The records the function printed, with the filters; with `invocations`,
// only those of these request ids (the failed ones).
std::string records_query(std::string_view function, const Filters& filters,
                          const std::vector<std::string>& invocations = {});

// The request metrics records of the function's failed invocations (with
// --request-id, of that one alone).
std::string failed_invocations_query(std::string_view function, const Filters& filters);

}  // namespace logs
