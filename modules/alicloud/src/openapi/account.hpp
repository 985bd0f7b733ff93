#pragma once
// The caller's account id, from STS GetCallerIdentity.
#include <string>

#include "core/util/fail.hpp"
#include "openapi/profiles.hpp"

namespace openapi {

// Signs and sends one request of its own; looked up anew on every call.
Result<std::string> account_id(const Credentials& credentials);

}  // namespace openapi
