#pragma once
// Product endpoints and default API versions, from the product table.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/expected.hpp"

namespace openapi {

constexpr std::string_view DEFAULT_API_DOMAIN = "aliyuncs.com";

// The endpoint host of `product` under the API domain: "aliyuncs.com", or
// the value of VELMO_ALICLOUD_API_DOMAIN when that is set and not empty. A
// region (regional products) or an account id (fc) that fails the checks
// below is an error, never part of a host.
Expected<std::string, std::string> endpoint_for(std::string_view product, std::string_view region,
                                                const std::optional<std::string>& account_id);

// "aliyuncs.com", or VELMO_ALICLOUD_API_DOMAIN when that is set, not empty
// and a bare host with an optional port.
Expected<std::string, std::string> api_domain();

// The same under a given API domain. A product outside the table is taken
// to be regional, at "<product in lower case>.<region>.<domain>"; a name that
// cannot be a host label is an error.
Expected<std::string, std::string> endpoint_under(std::string_view domain, std::string_view product,
                                                  std::string_view region,
                                                  const std::optional<std::string>& account_id);

// The public regions of the provider's region list (Region IDs), in the
// order it gives them: the regions the tool knows by name.
extern const std::vector<std::string_view> PUBLIC_REGIONS;

// What to add to the failure of a request whose host name `host` did not
// resolve: when `region` is one of the host's labels and not a public
// region, " — region "ap-southeast-9" is not a region this tool knows; the
// closest is ap-southeast-1"; otherwise nothing.
std::string unknown_region_hint(std::string_view host, std::string_view region);

// Lower-case letters, digits and single hyphens, neither first nor last:
// what may stand for a region inside a host name.
bool is_region(std::string_view region);

// One or more ASCII digits.
bool is_account_id(std::string_view id);

// The product's name as the table spells it (ASCII case ignored: "STS" is
// "sts"), or "unknown product \"x\" — known: sts, fc, …".
Expected<std::string, std::string> product_name(std::string_view product);

// The default OpenAPI version of a product in the table (any ASCII case);
// empty for another name.
std::string version_for(std::string_view product);

}  // namespace openapi
