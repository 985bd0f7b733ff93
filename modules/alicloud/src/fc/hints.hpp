#pragma once
// The way forward a failed Function Compute step ends with.
#include <string>
#include <string_view>

#include "core/util/fail.hpp"

namespace fc {

// A CreateFunction refused because the function exists (HTTP 409) ends
// with the way forward, "use `fc update NAME`"; any other failure is
// returned as it is.
Fail with_update_hint(Fail fail, std::string_view name);

// An archive refused as too large to send inline ends with the way out,
// "upload the archive to OSS and deploy it with --oss BUCKET/OBJECT"; any
// other failure is returned as it is.
Fail with_oss_hint(Fail fail);

// A CreateFunction or UpdateFunction refused because the log project or
// store named by --log does not exist (HTTP 400, "project 'P' does not
// exist", "logstore 'S' does not exist") is told as such, with the way
// forward; any other failure is returned as it is.
Fail with_log_target_hint(Fail fail, std::string_view project, std::string_view logstore, std::string_view region);

// How a missing trigger is repaired: "`fc update NAME …` attaches the HTTP
// trigger once the function is ready".
std::string trigger_advice(const std::string& name);

}  // namespace fc
