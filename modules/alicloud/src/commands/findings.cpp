#include "commands/findings.hpp"

#include "core/logging/log.hpp"

namespace commands {

void report_findings(const std::vector<std::string>& findings) {
  for (const auto& finding : findings) logging::log(logging::Level::Warn, "accounts", finding);
}

}  // namespace commands
