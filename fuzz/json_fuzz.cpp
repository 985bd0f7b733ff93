// The JSON reader over arbitrary bytes: both readings agree, faults are
// described without quoting the input, and what was read survives writing
// and reading again unchanged.
#include "core/json/json.hpp"
#include "core/util/utf8.hpp"
#include "fuzz.hpp"

namespace {

std::string pointer_token(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

void check_pointers(const json::Value& root) {
  FUZZ_REQUIRE(json::pointer(root, "") == &root);
  if (root.is_object()) {
    for (auto it = root.begin(); it != root.end(); ++it) {
      FUZZ_REQUIRE(json::pointer(root, "/" + pointer_token(it.key())) == &*it);
    }
  } else if (root.is_array()) {
    for (std::size_t i = 0; i < root.size(); ++i) {
      FUZZ_REQUIRE(json::pointer(root, "/" + std::to_string(i)) == &root[i]);
      FUZZ_REQUIRE(json::pointer(root, "/0" + std::to_string(i)) == nullptr);
    }
    FUZZ_REQUIRE(json::pointer(root, "/" + std::to_string(root.size())) == nullptr);
  } else {
    FUZZ_REQUIRE(json::pointer(root, "/0") == nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::text(data, size);
  auto tree = json::parse_tree(input);
  auto value = json::parse(input);
  FUZZ_REQUIRE(tree.has_value() == value.has_value());
  if (!value) {
    FUZZ_REQUIRE(tree.error() == value.error());
    FUZZ_REQUIRE(fuzz::printable_ascii(value.error()));
    FUZZ_REQUIRE(fuzz::contains(value.error(), " at line "));
    return 0;
  }
  FUZZ_REQUIRE(json::to_value(*tree) == *value);

  const std::string compact = json::compact(*value);
  FUZZ_REQUIRE(util::utf8::is_valid(compact));
  FUZZ_REQUIRE(compact.find('\n') == std::string::npos);
  auto again = json::parse(compact);
  FUZZ_REQUIRE(again.has_value());
  FUZZ_REQUIRE(*again == *value);
  FUZZ_REQUIRE(json::compact(*again) == compact);

  const std::string pretty = json::pretty(*value);
  auto from_pretty = json::parse(pretty);
  FUZZ_REQUIRE(from_pretty.has_value());
  FUZZ_REQUIRE(*from_pretty == *value);

  check_pointers(*value);
  // Any text as a pointer: found or not, never out of the tree.
  (void)json::pointer(*value, input);
  return 0;
}
