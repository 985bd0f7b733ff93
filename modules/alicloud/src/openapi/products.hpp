#pragma once
// Every product the tool knows by name: its API version and where its
// endpoint lives. The commands, the STS exchanges, the account-id lookup and
// the messages that list the products all read this table, so a version or
// a host pattern is written down once.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace openapi {

// Where a product's endpoint is: one host for the world, one per region, or
// one per account and region.
enum class Scope { Global, Regional, PerAccount };

struct Product {
  std::string_view name;   // the word `call` takes, lower-case
  std::string_view label;  // the first label of its host ("business" for bss)
  Scope scope;
  std::string_view version;  // the API version its requests carry by default
};

inline constexpr Product PRODUCTS[] = {
    {"sts", "sts", Scope::Global, "2015-04-01"},        {"fc", "fc", Scope::PerAccount, "2023-03-30"},
    {"cr", "cr", Scope::Regional, "2016-06-07"},        {"cdn", "cdn", Scope::Global, "2018-05-10"},
    {"alidns", "alidns", Scope::Global, "2015-01-09"},  {"eventbridge", "eventbridge", Scope::Regional, "2020-04-01"},
    {"bss", "business", Scope::Regional, "2017-12-14"},
};

// The products the tool's own commands speak to.
inline constexpr const Product& STS = PRODUCTS[0];
inline constexpr const Product& FC = PRODUCTS[1];
inline constexpr const Product& CDN = PRODUCTS[3];

// A known product by name, compared without regard to ASCII case; null for
// any other name.
const Product* find_product(std::string_view name);

// "sts, fc, cr, cdn, alidns, eventbridge, bss": the names in table order.
std::string known_products();

// A name that can stand as the first label of a host: ASCII letters, digits
// and "-", not empty, not beginning or ending with "-".
bool is_product_name(std::string_view name);

// The usage fault for a name that is not, with the known ones listed.
std::string not_a_product_name(std::string_view name);

// The name in lower case (ASCII), as it stands in a host.
std::string host_label(std::string_view name);

// The regions a product is offered in, in the order of the provider's
// region list: what --all-regions runs in. Empty for a product with one
// endpoint for the world, and for one whose list is not kept here.
std::span<const std::string_view> offered_regions(const Product& product);

}  // namespace openapi
