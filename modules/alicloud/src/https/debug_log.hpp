#pragma once
// What the HTTPS layer's diagnostic records may say. Header values that can
// carry a credential are replaced by "[redacted]"; bodies and TLS records are
// described by their size only.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/logging/log.hpp"

namespace https {

enum class DebugKind { Text, HeaderIn, HeaderOut, DataIn, DataOut, TlsIn, TlsOut };

struct DebugRecord {
  logging::Level level;
  std::string message;
};

// True for header names whose values must never be logged.
bool is_sensitive_header(std::string_view name);

// One header line with a sensitive value replaced.
std::string redact_header_line(std::string_view line);

// The text with a URL's user information ("user:password@") replaced by
// "[redacted]", also in the proxy strings libcurl quotes without a scheme.
std::string redact_userinfo(std::string_view line);

// The log records for one piece of the transfer's diagnostic stream.
std::vector<DebugRecord> debug_records(DebugKind kind, std::string_view bytes);

}  // namespace https
