#include "openapi/endpoints.hpp"

#include "core/sys/env.hpp"
#include "core/text/near.hpp"
#include "core/text/text.hpp"
#include "https/url.hpp"
#include "openapi/products.hpp"

namespace openapi {

namespace {

// The override exists to point the tool at a local endpoint; it must stay a
// bare host (with an optional port) so it cannot smuggle a path, user info
// or a second host into the URL.
bool is_host(std::string_view domain) { return https::split_authority(domain).has_value(); }

}  // namespace

const std::vector<std::string_view> PUBLIC_REGIONS = {
    "cn-hangzhou",    "cn-shanghai",    "cn-qingdao",     "cn-beijing",     "cn-zhangjiakou", "cn-huhehaote",
    "cn-wulanchabu",  "cn-shenzhen",    "cn-heyuan",      "cn-guangzhou",   "cn-chengdu",     "cn-hongkong",
    "ap-northeast-1", "ap-northeast-2", "ap-southeast-1", "ap-southeast-3", "ap-southeast-5", "ap-southeast-6",
    "ap-southeast-7", "us-east-1",      "us-west-1",      "eu-central-1",   "eu-west-1",      "me-east-1",
};

std::string unknown_region_hint(std::string_view host, std::string_view region) {
  if (region.empty()) return "";
  for (const auto known : PUBLIC_REGIONS) {
    if (known == region) return "";
  }
  // Only a region the host is made of can be why its name does not resolve.
  bool in_host = false;
  for (std::size_t start = 0; start <= host.size();) {
    std::size_t dot = host.find('.', start);
    if (dot == std::string_view::npos) dot = host.size();
    in_host = in_host || host.substr(start, dot - start) == region;
    start = dot + 1;
  }
  if (!in_host) return "";
  const auto closest = text::closest_word(region, PUBLIC_REGIONS);
  return " \xE2\x80\x94 region " + text::quoted(region) + " is not a region this tool knows; the closest is " +
         std::string(*closest);
}

bool is_region(std::string_view region) {
  if (region.empty() || region.front() == '-' || region.back() == '-') return false;
  char previous = 0;
  for (char c : region) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c == '-' && previous != '-');
    if (!ok) return false;
    previous = c;
  }
  return true;
}

bool is_account_id(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

Expected<std::string, std::string> endpoint_under(std::string_view domain, std::string_view product,
                                                  std::string_view region,
                                                  const std::optional<std::string>& account_id) {
  const Product* p = find_product(product);
  if (!p && !is_product_name(product)) return unexpected(not_a_product_name(product));
  // A product outside the table answers at its regional endpoint, the
  // pattern most of the provider's products follow.
  const Scope scope = p ? p->scope : Scope::Regional;
  const std::string label = p ? std::string(p->label) : host_label(product);
  // The commands check region and account id where they read them; this is
  // the last line before either becomes part of a host name.
  if (scope != Scope::Global && !is_region(region)) {
    return unexpected("region " + text::quoted(region) + " is not a region name");
  }
  if (scope == Scope::PerAccount && account_id && !is_account_id(*account_id)) {
    return unexpected("account id " + text::quoted(*account_id) + " is not all digits");
  }
  const std::string tail = label + "." + std::string(domain);
  switch (scope) {
    case Scope::Global: return tail;
    case Scope::Regional: return label + "." + std::string(region) + "." + std::string(domain);
    case Scope::PerAccount:
      if (!account_id) return unexpected(label + " endpoints need the account id");
      return *account_id + "." + std::string(region) + "." + tail;
  }
  return tail;
}

Expected<std::string, std::string> api_domain() {
  auto domain = sys::env_text("VELMO_ALICLOUD_API_DOMAIN");
  if (!domain || domain->empty()) return std::string(DEFAULT_API_DOMAIN);
  if (!is_host(*domain)) {
    return unexpected("VELMO_ALICLOUD_API_DOMAIN " + text::quoted(*domain) + " is not a host name");
  }
  return std::move(*domain);
}

Expected<std::string, std::string> endpoint_for(std::string_view product, std::string_view region,
                                                const std::optional<std::string>& account_id) {
  TRY_ASSIGN(const std::string domain, api_domain());
  return endpoint_under(domain, product, region, account_id);
}

Expected<std::string, std::string> product_name(std::string_view product) {
  const Product* p = find_product(product);
  if (!p) return unexpected("unknown product " + text::quoted(product) + " \xE2\x80\x94 known: " + known_products());
  return std::string(p->name);
}

std::string version_for(std::string_view product) {
  const Product* p = find_product(product);
  return p ? std::string(p->version) : std::string();
}

}  // namespace openapi
