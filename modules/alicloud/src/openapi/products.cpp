#include "openapi/products.hpp"

#include "core/text/text.hpp"

namespace openapi {

namespace {
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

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
