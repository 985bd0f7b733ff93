#include "openapi/endpoints.hpp"

#include "https/url.hpp"
#include "sys/env.hpp"
#include "text/text.hpp"

namespace openapi {

namespace {

enum class Scope { Global, Regional, PerAccount };

struct Product {
  std::string_view name;
  std::string_view label;
  Scope scope;
  std::string_view version;
};

constexpr Product PRODUCTS[] = {
    {"sts", "sts", Scope::Global, "2015-04-01"},
    {"fc", "fc", Scope::PerAccount, "2023-03-30"},
    {"cr", "cr", Scope::Regional, "2016-06-07"},
    {"cdn", "cdn", Scope::Global, "2018-05-10"},
    {"alidns", "alidns", Scope::Global, "2015-01-09"},
    {"eventbridge", "eventbridge", Scope::Regional, "2020-04-01"},
    {"bss", "business", Scope::Regional, "2017-12-14"},
};

// Product names are codes, not words of a language: "STS" is "sts".
const Product* find(std::string_view name) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const auto& p : PRODUCTS) {
    if (p.name.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) same = lower(name[i]) == p.name[i];
    if (same) return &p;
  }
  return nullptr;
}

std::string unknown_product(std::string_view product) {
  return "unknown product " + text::quoted(product) + " \xE2\x80\x94 known: sts, fc, cr, cdn, alidns, eventbridge, bss";
}

// The override exists to point the tool at a local endpoint; it must stay a
// bare host (with an optional port) so it cannot smuggle a path, user info
// or a second host into the URL.
bool is_host(std::string_view domain) { return https::split_authority(domain).has_value(); }

}  // namespace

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
  const Product* p = find(product);
  if (!p) return unexpected(unknown_product(product));
  // The commands check region and account id where they read them; this is
  // the last line before either becomes part of a host name.
  if (p->scope != Scope::Global && !is_region(region)) {
    return unexpected("region " + text::quoted(region) + " is not a region name");
  }
  if (p->scope == Scope::PerAccount && account_id && !is_account_id(*account_id)) {
    return unexpected("account id " + text::quoted(*account_id) + " is not all digits");
  }
  const std::string tail = std::string(p->label) + "." + std::string(domain);
  switch (p->scope) {
    case Scope::Global: return tail;
    case Scope::Regional: return std::string(p->label) + "." + std::string(region) + "." + std::string(domain);
    case Scope::PerAccount:
      if (!account_id) return unexpected(std::string("fc endpoints need the account id"));
      return *account_id + "." + std::string(region) + "." + tail;
  }
  return tail;
}

Expected<std::string, std::string> endpoint_for(std::string_view product, std::string_view region,
                                                const std::optional<std::string>& account_id) {
  auto domain = sys::env_text("VELMO_ALICLOUD_API_DOMAIN");
  if (!domain || domain->empty()) return endpoint_under(DEFAULT_API_DOMAIN, product, region, account_id);
  if (!is_host(*domain)) {
    return unexpected("VELMO_ALICLOUD_API_DOMAIN " + text::quoted(*domain) + " is not a host name");
  }
  return endpoint_under(*domain, product, region, account_id);
}

Expected<std::string, std::string> product_name(std::string_view product) {
  const Product* p = find(product);
  if (!p) return unexpected(unknown_product(product));
  return std::string(p->name);
}

std::string version_for(std::string_view product) {
  const Product* p = find(product);
  return p ? std::string(p->version) : std::string();
}

}  // namespace openapi
