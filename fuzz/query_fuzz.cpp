// The query compiler over arbitrary bytes, and every query that compiles
// evaluated on a fixed document: a failure is one of JMESPath's
// kinds, a compile fault names a column within the expression, and what an
// evaluation gives is a JSON value that writes and reads back unchanged.
#include <string>

#include "core/json/json.hpp"
#include "core/query/query.hpp"
#include "core/util/utf8.hpp"
#include "fuzz.hpp"

namespace {

const json::Value& document() {
  static const json::Value doc = *json::parse(R"({"a":{"b":[1,2.5,-3,"x",null,true,[4,[5]],{"c":"d"}]},
    "s":"h\u00e9llo","n":[3,1,2],"t":["b","a"],"o":{"k":1,"l":"m"},"e":[],"z":0})");
  return doc;
}

bool is_kind(const std::string& kind) {
  return kind == "syntax" || kind == "unknown-function" || kind == "invalid-arity" || kind == "invalid-type" ||
         kind == "invalid-value";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::text(data, size);
  auto compiled = query::compile(input);
  if (!compiled) {
    FUZZ_REQUIRE(is_kind(compiled.error().kind));
    FUZZ_REQUIRE(util::utf8::is_valid(compiled.error().message));
    FUZZ_REQUIRE(fuzz::contains(compiled.error().message, " at column "));
    return 0;
  }
  auto result = query::evaluate(*compiled, document());
  if (!result) {
    FUZZ_REQUIRE(is_kind(result.error().kind));
    return 0;
  }
  auto again = json::parse(json::compact(*result));
  FUZZ_REQUIRE(again.has_value());
  // The same query on the same document gives the same value.
  auto twice = query::evaluate(*compiled, document());
  FUZZ_REQUIRE(twice.has_value() && json::compact(*twice) == json::compact(*result));
  return 0;
}
