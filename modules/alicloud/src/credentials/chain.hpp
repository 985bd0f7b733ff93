#pragma once
// ChainableRamRoleArn profiles stand on another profile's credentials
// (source_profile), which may itself be chained.
#include <string>
#include <string_view>
#include <vector>

#include "core/util/expected.hpp"
#include "openapi/profiles.hpp"

namespace credentials {

inline constexpr std::string_view CHAINED_MODE = "ChainableRamRoleArn";

// The profile `name` (which must exist) followed by each source profile in
// turn, ending with the first that is not chained. A source profile that is
// missing or unnamed is a fault naming it; so is a loop, naming every profile
// on it in order.
Expected<std::vector<const openapi::ProfileFields*>, std::string> chain_of(const openapi::ProfileSet& set,
                                                                           std::string_view name);

}  // namespace credentials
