#pragma once
// The accounts file's findings, shown by the commands that report on the
// file: warnings on standard error, so the reports on standard output and
// the exit status stay what they are.
#include <string>
#include <vector>

namespace commands {

void report_findings(const std::vector<std::string>& findings);

}  // namespace commands
