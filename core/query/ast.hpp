#pragma once
// The compiled form of an expression, shared by the parser and the
// evaluator and seen by no one else.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/query/query.hpp"

namespace query {

enum class Kind {
  Current,           // @, and the implied right side of a projection
  Field,             // name
  Subexpression,     // children: left, right
  Index,             // index
  Slice,             // start, stop, step
  Projection,        // children: left, right; over an array
  ValueProjection,   // children: left, right; over an object's values
  FilterProjection,  // children: left, right, condition
  Flatten,           // children: the array to flatten
  Pipe,              // children: left, right
  Or,
  And,
  Not,
  Compare,    // op; children: left, right
  Literal,    // literal
  MultiList,  // children
  MultiHash,  // keys, children
  Function,   // builtin; children: the arguments
  Reference,  // &expression; children: the expression
};

enum class Op { Eq, Ne, Lt, Le, Gt, Ge };

struct Builtin;

struct Node {
  Kind kind = Kind::Current;
  std::string name;
  json::Value literal;
  std::int64_t index = 0;
  std::optional<std::int64_t> start, stop, step;
  Op op = Op::Eq;
  std::vector<Node> children;
  std::vector<std::string> keys;
  const Builtin* builtin = nullptr;
};

// A built-in function as the parser checks its calls: how many arguments
// it takes, at least that many when variadic.
struct Builtin {
  std::string_view name;
  std::size_t arity;
  bool variadic;
  int id;
};

const Builtin* find_builtin(std::string_view name);

}  // namespace query
