#include "openapi/products.hpp"

#include "core/text/text.hpp"

namespace openapi {

namespace {
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

namespace {
// Function Compute 3.0's public regions (its endpoint list; Sydney is
// closed), in the provider's region order.
constexpr std::string_view FC_REGIONS[] = {
    "cn-hangzhou",    "cn-shanghai",    "cn-qingdao",     "cn-beijing",     "cn-zhangjiakou",
    "cn-huhehaote",   "cn-wulanchabu",  "cn-shenzhen",    "cn-chengdu",     "cn-hongkong",
    "ap-northeast-1", "ap-northeast-2", "ap-southeast-1", "ap-southeast-3", "ap-southeast-5",
    "ap-southeast-7", "us-east-1",      "us-west-1",      "eu-central-1",   "eu-west-1",
};
// EventBridge's public regions (its SDK's endpoint map, without the
// finance clouds), in the provider's region order.
constexpr std::string_view EVENTBRIDGE_REGIONS[] = {
    "cn-hangzhou",    "cn-shanghai",    "cn-qingdao",     "cn-beijing",     "cn-zhangjiakou", "cn-huhehaote",
    "cn-wulanchabu",  "cn-shenzhen",    "cn-heyuan",      "cn-guangzhou",   "cn-chengdu",     "cn-hongkong",
    "ap-northeast-1", "ap-northeast-2", "ap-southeast-1", "ap-southeast-3", "ap-southeast-5", "ap-southeast-6",
    "ap-southeast-7", "us-east-1",      "us-west-1",      "eu-central-1",   "eu-west-1",
};
}  // namespace

std::span<const std::string_view> offered_regions(const Product& product) {
  if (product.name == FC.name) return FC_REGIONS;
  if (product.name == "eventbridge") return EVENTBRIDGE_REGIONS;
  return {};
}

std::string host_label(std::string_view name) {
  std::string out(name);
  for (auto& c : out) c = lower(c);
  return out;
}

const Product* find_product(std::string_view name) {
  const std::string label = host_label(name);
  for (const auto& p : PRODUCTS) {
    if (p.name == label) return &p;
  }
  return nullptr;
}

std::string known_products() {
  std::string out;
  for (const auto& p : PRODUCTS) {
    if (!out.empty()) out += ", ";
    out += p.name;
  }
  return out;
}

bool is_product_name(std::string_view name) {
  if (name.empty() || name.front() == '-' || name.back() == '-') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string not_a_product_name(std::string_view name) {
  return "product " + text::quoted(name) +
         " is not a product name \xE2\x80\x94 letters, digits and \"-\" (known: " + known_products() + ")";
}

}  // namespace openapi
