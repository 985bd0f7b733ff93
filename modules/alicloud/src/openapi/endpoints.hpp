#pragma once
// Product endpoints and default API versions.
#include <optional>
#include <string>
#include <string_view>

#include "core/util/expected.hpp"

namespace openapi {

constexpr std::string_view DEFAULT_API_DOMAIN = "aliyuncs.com";

// The endpoint host of `product` under the API domain: "aliyuncs.com", or
// the value of VELMO_ALICLOUD_API_DOMAIN when that is set and not empty. A
// region (regional products) or an account id (fc) that fails the checks
// below is an error, never part of a host.
Expected<std::string, std::string> endpoint_for(std::string_view product, std::string_view region,
                                                const std::optional<std::string>& account_id);

// The same under a given API domain.
Expected<std::string, std::string> endpoint_under(std::string_view domain, std::string_view product,
                                                  std::string_view region,
                                                  const std::optional<std::string>& account_id);

// Lower-case letters, digits and single hyphens, neither first nor last:
// what may stand for a region inside a host name.
bool is_region(std::string_view region);

// One or more ASCII digits.
bool is_account_id(std::string_view id);

// The product's name as the table spells it (ASCII case ignored: "STS" is
// "sts"), or "unknown product \"x\" — known: sts, fc, …".
Expected<std::string, std::string> product_name(std::string_view product);

// The default OpenAPI version; empty for an unknown product.
std::string version_for(std::string_view product);

}  // namespace openapi
